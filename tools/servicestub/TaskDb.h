#pragma once

#include "records/VideoSqliteStore.h"

#include <QString>

#include <memory>

// The service's side of the task database the client reads (the client's own store, so both
// write one schema and one `info` form): one creation record per short-video job and one row per
// clip. Failures come back as false with lastError().
class TaskDb
{
public:
    bool open(QString *error);

    bool upsertLong(const QString &id, const QString &title, const QString &path, const QString &time, int status,
                    const QString &picurl, const QString &errmsg, const JsonValue &info);
    bool finishLong(const QString &id, int status, int shortsum, const QString &errmsg);
    bool upsertShort(const QString &id, const QString &cid, const QString &title, const QString &time,
                     const QString &path, const QString &vpath, const QString &picpath, const QString &vpicpath,
                     const JsonValue &info);
    bool deleteShort(const QString &id);
    QString lastError() const { return m_error; }

private:
    template<typename Body>
    bool run(Body body);
    std::unique_ptr<VideoSqliteStore> m_store;
    QString m_error;
};
