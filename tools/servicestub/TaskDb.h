#pragma once

#include "wire/WireJson.h"

#include <QString>

struct sqlite3;

// The task database the client reads: <APPDATA>/ZelvaroAI/config/zelvaroai.db, tables
// long_videos and short_videos. The service writes one creation record per short-video job and
// one row per clip.
class TaskDb
{
public:
    TaskDb() = default;
    ~TaskDb();
    TaskDb(const TaskDb &) = delete;
    TaskDb &operator=(const TaskDb &) = delete;

    static QString defaultPath();
    bool open(const QString &path, QString *error);

    bool upsertLong(const QString &id, const QString &title, const QString &path, const QString &time, int status,
                    const QString &picurl, const QString &errmsg, const JsonValue &info);
    bool finishLong(const QString &id, int status, int shortsum, const QString &errmsg);
    bool upsertShort(const QString &id, const QString &cid, const QString &title, const QString &time,
                     const QString &path, const QString &vpath, const QString &picpath, const QString &vpicpath,
                     const JsonValue &info);
    QString lastError() const { return m_error; }

private:
    bool exec(const char *sql);
    sqlite3 *m_db = nullptr;
    QString m_error;
};

// Compact JSON text with characters outside ASCII as they are (the form the client's store writes).
QString compactJson(const JsonValue &v);
