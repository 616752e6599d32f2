#pragma once

// The task database shared with the local service: <APPDATA>/ZelvaroAI/config/zelvaroai.db in WAL
// mode, with the creation records (`long_videos`) and their clips (`short_videos`). Records come
// back as ordered objects of their columns, `info` decoded from its JSON text. Every failure is
// thrown as TaskDbError; no operation returns with a write transaction open.

#include "json/JsonValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

struct sqlite3;

class TaskDbError : public std::runtime_error
{
public:
    explicit TaskDbError(const QString &message, int code = 0);
    // The SQLite result code (extended), 0 for failures outside SQLite.
    int code() const { return m_code; }
    // Another connection held the lock for longer than the busy time-out.
    bool isBusy() const;

private:
    int m_code;
};

// Arguments passed by name, as in store.list_long({.page = 2}).
struct ListLongArgs
{
    QString keyword{};  // null or empty: no filter
    int limit = 20;
    int page = 1;
};

struct ListShortArgs
{
    QString keyword{};
    int limit = 200;    // below 0: all
    int offset = 0;
};

struct LongRow
{
    QString id{}, title{}, path{}, time{};
    int status = 1;
    QString picurl{}, errmsg{};
    JsonValue info{};   // null: "{}"
};

struct LongUpdate
{
    std::optional<QString> title{}, path{};
    std::optional<JsonValue> info{};
    std::optional<int> status{};
    std::optional<QString> time{};
    std::optional<qint64> shortsum{};
    std::optional<QString> errmsg{}, picurl{};
};

struct ShortRow
{
    QString id{}, cid{}, title{}, time{}, path{}, vpath{}, picpath{}, vpicpath{};
    JsonValue info{};
};

struct ShortUpdate
{
    std::optional<QString> cid{}, title{}, path{}, picpath{};
    std::optional<JsonValue> info{};
};

// A creation record with its row number, the key of paging.
struct KeyedRecord
{
    qint64 rowid = 0;
    JsonValue record{};
};

class VideoSqliteStore
{
public:
    static constexpr int kDefaultBusyTimeoutMs = 5000;
    // ZELVARO_DB_BUSY_MS when set (tests shorten the wait), else 5000.
    static int defaultBusyTimeoutMs();

    // <APPDATA>/<app_name>/config/zelvaroai.db; creates the folder. Throws when APPDATA is unset.
    static QString default_db_path(const QString &app_name = QStringLiteral("ZelvaroAI"));
    // The text stored for an `info` value: compact JSON ("," and ":"), characters outside ASCII as
    // themselves, "{}" for an absent or empty value.
    static QString infoText(const JsonValue &info);
    // The tables and the index, created when missing.
    static const char *schemaSql();

    // Opens (creating) the file, sets WAL, foreign keys, NORMAL sync and the busy time-out, and
    // creates the schema. An empty path means default_db_path(). busyTimeoutMs < 0: the default.
    explicit VideoSqliteStore(const QString &db_path = QString(), int busyTimeoutMs = -1);
    ~VideoSqliteStore();
    VideoSqliteStore(const VideoSqliteStore &) = delete;
    VideoSqliteStore &operator=(const VideoSqliteStore &) = delete;

    QString dbPath() const { return m_path; }

    // ---- creation records ----
    std::optional<JsonValue> get_long(const QString &id);
    // Newest first, by page: offset (page - 1) * limit.
    QList<JsonValue> list_long(const ListLongArgs &args = {});
    // Newest first, the records below `rowid` (pass a value above every row for the first page).
    QList<KeyedRecord> list_long_below(qint64 rowid, int limit = 20);
    qint64 count_long_success();
    // Records still in progress (status 1) become failed (3); returns how many.
    int mark_long_success_as_failed();
    // The record `id`, while still in progress, becomes failed with `errmsg` (its job ended
    // without the service finishing it); false when it is not in progress or absent.
    bool mark_long_failed(const QString &id, const QString &errmsg);
    // The record and its clips, in one transaction; returns the records removed (0: no row has
    // this id, also for a row without id).
    int delete_long(const QString &id);
    int delete_long_error();
    void upsert_long(const LongRow &row);
    bool update_long(const QString &id, const LongUpdate &fields);

    // ---- clips ----
    std::optional<JsonValue> get_short(const QString &id);
    // In insertion order.
    QList<JsonValue> list_short_by_cid(const QString &cid, const ListShortArgs &args = {});
    qint64 count_short(const QString &cid);
    int delete_short(const QString &id);
    void upsert_short(const ShortRow &row);
    bool update_short(const QString &id, const ShortUpdate &fields);

    // Closes the connection; later calls throw. A second call does nothing.
    void close();

private:
    class Statement;
    // A statement kept for the next call (reset after each use), with the column names of its
    // result. SQLite prepares a kept statement again when another connection has changed the
    // schema, and its columns may then differ: `reprepared` is the count the names belong to.
    struct Prepared
    {
        struct sqlite3_stmt *stmt = nullptr;
        QStringList names;
        int infoColumn = -1;
        int reprepared = 0;
    };
    sqlite3 *conn() const;
    const Prepared &prepared(const QString &sql);
    static void readColumns(Prepared &p);
    void exec(const char *sql);
    int changes() const;

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QString, Prepared> m_statements;
};
