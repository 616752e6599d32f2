/*
 * Keeps creation records (long_videos) and their clips (short_videos) in one SQLite file and
 * returns rows as ordered JSON objects. The constructor prepares folder, file and connection;
 * after that each query builds a Statement, which takes its prepared sqlite3_stmt from the cache
 * in m_statements, binds values in placeholder order, steps, and resets it when it goes out of
 * scope. Write methods read changes() right after their statement to learn what it did. SQLite
 * errors surface as TaskDbError. Equal SQL texts share one sqlite3_stmt and a full cache is
 * finalized as a whole, so one Statement must end before the next begins.
 */
#include "records/VideoSqliteStore.h"

#include "log/Trace.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Run at each opening; IF NOT EXISTS leaves existing tables as they are, so a column added here
// does not reach a database made before. The text primary keys leave SQLite's implicit rowid in
// place, and the lists below are ordered by it.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS long_videos (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  title TEXT NOT NULL DEFAULT '',\n"
    "  path TEXT NOT NULL,\n"
    "  time TEXT NOT NULL,\n"
    "  status INTEGER NOT NULL DEFAULT 1,\n"
    "  shortsum INTEGER NOT NULL DEFAULT 0,\n"
    "  errmsg TEXT NOT NULL DEFAULT '',\n"
    "  picurl TEXT NOT NULL DEFAULT '',\n"
    "  info TEXT NOT NULL DEFAULT '{}'\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS short_videos (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  cid TEXT NOT NULL REFERENCES long_videos(id) ON DELETE CASCADE,\n"
    "  title TEXT NOT NULL DEFAULT '',\n"
    "  path TEXT NOT NULL,\n"
    "  vpath TEXT NOT NULL,\n"
    "  picpath TEXT NOT NULL,\n"
    "  vpicpath TEXT NOT NULL,\n"
    "  time TEXT NOT NULL,\n"
    "  info TEXT NOT NULL DEFAULT '{}'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_short_cid ON short_videos(cid);\n";

// Without a connection there is no stored message, so the general text for the code is used.
QString sqliteMessage(sqlite3 *db, int rc)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

[[noreturn]] void fail(sqlite3 *db, int rc, const QString &context = QString())
{
    const QString message = sqliteMessage(db, rc);
    throw TaskDbError(context.isEmpty() ? message : context + QStringLiteral(": ") + message,
                      db ? sqlite3_extended_errcode(db) : rc);
}

// Python's json.dumps(ensure_ascii=False, separators=(",", ":")).
void writeCompact(const JsonValue &v, QString &out)
{
    switch (v.type()) {
    case JsonValue::Type::Object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const JsonValue::Member &m : v.members()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            // The key takes the String path, so it is quoted and escaped just like a value.
            writeCompact(JsonValue(m.first), out);
            out += QLatin1Char(':');
            writeCompact(m.second, out);
        }
        out += QLatin1Char('}');
        return;
    }
    case JsonValue::Type::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const JsonValue &item : v.items()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeCompact(item, out);
        }
        out += QLatin1Char(']');
        return;
    }
    case JsonValue::Type::String:
        out += json::quoteString(v.toString(), false);
        return;
    default:
        out += v.dump();
    }
}

// Python's truth test: null, false, 0, "" and empty containers are "absent".
bool isAbsent(const JsonValue &v)
{
    switch (v.type()) {
    case JsonValue::Type::Null: return true;
    case JsonValue::Type::Bool: return !v.toBool();
    case JsonValue::Type::Int: return v.toInt() == 0;
    case JsonValue::Type::Double: return v.toDouble() == 0;
    case JsonValue::Type::String: return v.toString().isEmpty();
    case JsonValue::Type::Array:
    case JsonValue::Type::Object: return v.size() == 0;
    }
    return true;
}

// `info` as stored: text is decoded (empty or unreadable text gives an empty object); anything
// else stays as it is.
JsonValue decodeInfoText(const char *utf8, int size)
{
    if (size <= 0)
        return JsonValue::object();
    // fromRawData borrows SQLite's buffer without copying it. SQLite keeps that buffer only until
    // the statement moves on, so the text is parsed here and now.
    QString error;
    if (std::optional<JsonValue> v = JsonValue::parse(QByteArray::fromRawData(utf8, size), &error))
        return *v;
    trace(QStringLiteral("info 不是有效的 JSON："), error);
    return JsonValue::object();
}

} // namespace

TaskDbError::TaskDbError(const QString &message, int code)
    : std::runtime_error(message.toStdString()), m_code(code)
{
}

// The low byte is the primary code, the rest the extended detail: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY.
bool TaskDbError::isBusy() const
{
    return (m_code & 0xff) == SQLITE_BUSY || (m_code & 0xff) == SQLITE_LOCKED;
}

// One prepared statement: bind, step through all rows, finalize.
class VideoSqliteStore::Statement
{
public:
    Statement(VideoSqliteStore &store, const QString &sql)
        : m_store(store), m_sql(sql), m_prepared(store.prepared(sql)), m_stmt(m_prepared.stmt), m_db(store.m_db)
    {
    }
    // Ends the read or write of this statement; the statement stays prepared for the next call.
    ~Statement()
    {
        // An unfinished SELECT would keep its read open and hold back WAL checkpoints. Clearing
        // the bindings keeps old values from leaking into the next use of the cached statement.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(const JsonValue &v)
    {
        // SQLite numbers placeholders from 1, so the count is raised before use; the calls must
        // follow the order of the question marks.
        const int i = ++m_bound;
        int rc = SQLITE_OK;
        switch (v.type()) {
        case JsonValue::Type::Null: rc = sqlite3_bind_null(m_stmt, i); break;
        case JsonValue::Type::Bool:
        case JsonValue::Type::Int: rc = sqlite3_bind_int64(m_stmt, i, v.isBool() ? v.toBool() : v.toInt()); break;
        case JsonValue::Type::Double: rc = sqlite3_bind_double(m_stmt, i, v.toDouble()); break;
        default: {
            const QByteArray utf8 = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `utf8` is gone
            // before the statement runs.
            rc = sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK)
            fail(m_db, rc);
        return *this;
    }
    Statement &bind(const QString &text) { return bind(JsonValue(text.isNull() ? QString(QLatin1String("")) : text)); }
    Statement &bind(qint64 n) { return bind(JsonValue(n)); }
    Statement &bind(int n) { return bind(JsonValue(n)); }

    // Runs a statement that returns no rows.
    void run()
    {
        // One step carries out a whole INSERT, UPDATE or DELETE.
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            fail(m_db, rc);
    }

    // Each row as an ordered object of its columns from `firstColumn` on, `info` decoded, handed to
    // `take(first column's integer, record)`.
    template<typename Take>
    void eachRow(int firstColumn, Take &&take)
    {
        for (bool first = true;; first = false) {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_DONE)
                return;
            if (rc != SQLITE_ROW)
                fail(m_db, rc);
            // The first step is the one that can prepare the statement anew, so the column names
            // are checked after it and before the first record is built.
            if (first)
                followSchema();
            const QStringList &names = m_prepared.names;
            const int n = int(names.size());
            JsonValue record = JsonValue::object();
            record.reserve(n - firstColumn);
            for (int c = firstColumn; c < n; ++c) {
                // Only text is decoded; an `info` that is NULL, a number or a blob takes the
                // ordinary way through column().
                if (c == m_prepared.infoColumn && sqlite3_column_type(m_stmt, c) == SQLITE_TEXT)
                    record.insert(names.at(c),
                                  decodeInfoText(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c)), sqlite3_column_bytes(m_stmt, c)));
                else
                    record.insert(names.at(c), column(c));
            }
            // Column 0 is passed even when firstColumn leaves it out of the record; that is how
            // list_long_below gets its rowid.
            take(sqlite3_column_int64(m_stmt, 0), std::move(record));
        }
    }

    QList<JsonValue> rows()
    {
        QList<JsonValue> out;
        eachRow(0, [&out](qint64, JsonValue &&record) { out.append(std::move(record)); });
        return out;
    }

    qint64 scalar()
    {
        // Meant for queries such as COUNT(*), which yield exactly one row; no row at all counts as
        // a failure.
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW)
            fail(m_db, rc);
        return sqlite3_column_int64(m_stmt, 0);
    }

private:
    // The first step has prepared the statement again when the schema changed since the names
    // were read (a column added, a table rebuilt in another order): read them again.
    void followSchema()
    {
        // The 0 leaves SQLite's counter running, so it can be compared with the value noted when
        // the names were last read.
        const int reprepared = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (reprepared == m_prepared.reprepared)
            return;
        readColumns(m_prepared);
        m_prepared.reprepared = reprepared;
        // The cache entry is refreshed too, or the next Statement would start from the old names.
        // It is looked up again and compared by pointer, since the entry may have been replaced.
        if (auto kept = m_store.m_statements.find(m_sql); kept != m_store.m_statements.end() && kept->stmt == m_stmt)
            *kept = m_prepared;
    }

    JsonValue column(int c) const
    {
        switch (sqlite3_column_type(m_stmt, c)) {
        case SQLITE_INTEGER: return JsonValue(qint64(sqlite3_column_int64(m_stmt, c)));
        case SQLITE_FLOAT: return JsonValue(sqlite3_column_double(m_stmt, c));
        case SQLITE_NULL: return JsonValue();
        default:
            // Reached by text and blobs alike; the bytes are taken with their explicit length and
            // read as UTF-8.
            return JsonValue(QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(m_stmt, c)),
                                               sqlite3_column_bytes(m_stmt, c)));
        }
    }

    // Members are initialised in this order: m_prepared needs m_sql's text to be looked up in the
    // store, and m_stmt is taken from m_prepared.
    VideoSqliteStore &m_store;
    const QString m_sql;
    Prepared m_prepared; // a copy: the cache may rehash while this runs
    sqlite3_stmt *m_stmt;
    sqlite3 *m_db;
    int m_bound = 0;
};

// ---- file and connection ----

int VideoSqliteStore::defaultBusyTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZELVARO_DB_BUSY_MS", &ok);
    // 0 is accepted and means not to wait for a lock at all; a negative or unreadable value gives
    // the default.
    return ok && ms >= 0 ? ms : kDefaultBusyTimeoutMs;
}

QString VideoSqliteStore::default_db_path(const QString &app_name)
{
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (appdata.isEmpty())
        throw TaskDbError(QStringLiteral("APPDATA is not set: the task database has no folder"));
    // The program's own folders, the user's alone.
    const QString data = QDir(appdata).filePath(app_name);
    const QString folder = QDir(data).filePath(QStringLiteral("config"));
    QString error;
    // The outer folder comes first, as the second lies inside it.
    if (!platform::makePrivateFolder(data, &error) || !platform::makePrivateFolder(folder, &error))
        throw TaskDbError(QStringLiteral("cannot use the folder %1: %2").arg(folder, error));
    return QDir(folder).filePath(QStringLiteral("zelvaroai.db"));
}

// The records are the user's alone: the file is made 0600 before SQLite opens it, since SQLite
// gives its -wal and -shm files the mode of the database; one made before is put right, with them.
static void makeDatabasePrivate(const QString &path)
{
    QFile db(path);
    // An empty file is a valid new database to SQLite, so creating it beforehand does no harm.
    if (!db.exists() && db.open(QIODevice::ReadWrite, platform::privateFilePermissions))
        db.close();
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        const QFileDevice::Permissions now = QFile::permissions(file);
        if (QFile::exists(file) && platform::ownersPart(now) != now)
            QFile::setPermissions(file, platform::ownersPart(now));
    }
}

// The text form of `info` for writing. Anything absent by isAbsent, so also [] or 0, is stored as
// "{}", the same as the column's default; {"a": [1, "b"]} becomes {"a":[1,"b"]}.
QString VideoSqliteStore::infoText(const JsonValue &info)
{
    QString out;
    writeCompact(isAbsent(info) ? JsonValue::object() : info, out);
    return out;
}

const char *VideoSqliteStore::schemaSql()
{
    return kSchema;
}

// Opens or creates the database; an empty path means the default one. SQLITE_OPEN_NOMUTEX leaves
// out SQLite's own locking of the connection, so two threads must not use one store at the same
// time.
VideoSqliteStore::VideoSqliteStore(const QString &db_path, int busyTimeoutMs)
    : m_path(db_path.isEmpty() ? default_db_path() : db_path)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!platform::makeFolders(folder))
        throw TaskDbError(QStringLiteral("cannot create the folder %1").arg(folder));
    makeDatabasePrivate(m_path);
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. Its message must be read
        // before the close, and the close is needed to release it.
        const QString message = sqliteMessage(m_db, rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw TaskDbError(QStringLiteral("cannot open %1: %2").arg(m_path, message), rc);
    }
    try {
        // Set before the first statement, since switching to WAL and creating the tables may
        // already meet a lock held by another connection.
        sqlite3_busy_timeout(m_db, busyTimeoutMs < 0 ? defaultBusyTimeoutMs() : busyTimeoutMs);
        sqlite3_extended_result_codes(m_db, 1);
        exec("PRAGMA journal_mode=WAL;");
        // Holds for this connection only and is not stored in the file; without it ON DELETE
        // CASCADE would do nothing.
        exec("PRAGMA foreign_keys=ON;");
        // In WAL mode this leaves out the sync at each commit: a power cut may lose the latest
        // commits but does not damage the file.
        exec("PRAGMA synchronous=NORMAL;");
        exec(kSchema);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

VideoSqliteStore::~VideoSqliteStore()
{
    close();
}

// May be called more than once. Statements are finalized first, because sqlite3_close_v2 keeps the
// connection alive as long as one remains. Later queries throw through conn().
void VideoSqliteStore::close()
{
    for (const Prepared &p : std::as_const(m_statements))
        sqlite3_finalize(p.stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// Looks up or prepares the statement for a text. The reference is good only until the cache
// changes, which is why Statement keeps a copy.
const VideoSqliteStore::Prepared &VideoSqliteStore::prepared(const QString &sql)
{
    sqlite3 *db = conn();
    if (auto found = m_statements.constFind(sql); found != m_statements.constEnd())
        return *found;
    if (m_statements.size() >= 64) { // texts built from changing field sets: start over
        for (const Prepared &p : std::as_const(m_statements))
            sqlite3_finalize(p.stmt);
        m_statements.clear();
    }
    const QByteArray text = sql.toUtf8();
    Prepared p;
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept for long. On an error
    // p.stmt stays null, so there is nothing to finalize.
    const int rc = sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &p.stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc);
    readColumns(p);
    return *m_statements.insert(sql, p);
}

void VideoSqliteStore::readColumns(Prepared &p)
{
    p.names.clear();
    // -1 matches no column index, so eachRow decodes nothing when the result has no `info`.
    p.infoColumn = -1;
    const int n = sqlite3_column_count(p.stmt);
    for (int c = 0; c < n; ++c) {
        p.names << QString::fromUtf8(sqlite3_column_name(p.stmt, c));
        if (p.names.last() == QLatin1String("info"))
            p.infoColumn = c;
    }
}

sqlite3 *VideoSqliteStore::conn() const
{
    if (!m_db)
        throw TaskDbError(QStringLiteral("Cannot operate on a closed database."), SQLITE_MISUSE);
    return m_db;
}

void VideoSqliteStore::exec(const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(conn(), sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // Copied into a QString before the buffer is freed; sqlite3_free accepts null.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw TaskDbError(text, sqlite3_extended_errcode(m_db));
    }
}

int VideoSqliteStore::changes() const
{
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE, without those removed by a
    // cascade. An UPDATE counts matched rows even if their values stay the same.
    return sqlite3_changes(m_db);
}

namespace {

QString likePattern(const QString &keyword)
{
    // Matches the keyword anywhere in the text: "clip" gives "%clip%". LIKE ignores case for ASCII
    // letters only.
    return QLatin1Char('%') + keyword + QLatin1Char('%');
}

// A write transaction that rolls back unless committed, so that a failure never leaves it open.
class WriteTransaction
{
public:
    explicit WriteTransaction(sqlite3 *db) : m_db(db)
    {
        // IMMEDIATE takes the write lock at once, so a busy database is noticed before anything
        // has changed. If this throws, no transaction is open and no destructor runs.
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(db, rc);
    }
    ~WriteTransaction()
    {
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(m_db, rc);
        // Set only after success: a COMMIT that fails leaves the destructor to roll back.
        m_done = true;
    }

private:
    sqlite3 *m_db;
    bool m_done = false;
};

} // namespace

// ---- creation records ----

std::optional<JsonValue> VideoSqliteStore::get_long(const QString &id)
{
    Statement s(*this, QStringLiteral("SELECT * FROM long_videos WHERE id=?;"));
    const QList<JsonValue> rows = s.bind(id).rows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<JsonValue> VideoSqliteStore::list_long(const ListLongArgs &args)
{
    // Pages count from 1: page 3 with a limit of 20 skips 40 rows, and page 0 is treated as the
    // first. Widening before the multiplication keeps large pages from overflowing an int.
    const qint64 offset = std::max<qint64>(0, qint64(args.page - 1) * args.limit);
    QString sql = QStringLiteral("SELECT * FROM long_videos");
    const bool filtered = !args.keyword.isEmpty();
    if (filtered)
        sql += QStringLiteral(" WHERE (title LIKE ? OR path LIKE ?)");
    sql += QStringLiteral(" ORDER BY rowid DESC LIMIT ? OFFSET ?");
    Statement s(*this, sql);
    // Bound before limit and offset because the WHERE placeholders come first in the text.
    if (filtered)
        s.bind(likePattern(args.keyword)).bind(likePattern(args.keyword));
    return s.bind(args.limit).bind(offset).rows();
}

// Pages by key instead of offset: passing the last key received as the next `rowid` continues
// below it, so records added meanwhile neither shift nor repeat rows.
QList<KeyedRecord> VideoSqliteStore::list_long_below(qint64 rowid, int limit)
{
    Statement s(*this, QStringLiteral("SELECT rowid, * FROM long_videos WHERE rowid < ? ORDER BY rowid DESC LIMIT ?"));
    QList<KeyedRecord> out;
    // Only a hint for memory. SQLite reads a negative limit as none, and a huge one should not
    // allocate in advance, so both are clamped.
    out.reserve(std::clamp(limit, 0, 100));
    s.bind(rowid).bind(limit).eachRow(1, [&out](qint64 key, JsonValue &&record) { out.append({key, std::move(record)}); });
    return out;
}

qint64 VideoSqliteStore::count_long_success()
{
    return Statement(*this, QStringLiteral("SELECT COUNT(*) FROM long_videos WHERE status=2")).scalar();
}

// Moves each record still at status 1 (Creating) to 3 (Failed) and returns how many there were;
// records at 2 are not touched.
int VideoSqliteStore::mark_long_success_as_failed()
{
    Statement(*this, QStringLiteral("UPDATE long_videos SET status=3 WHERE status=1")).run();
    return changes();
}

// The condition status=1 keeps a late failure from overwriting a record that has already finished;
// the result is then false, as for an unknown id.
bool VideoSqliteStore::mark_long_failed(const QString &id, const QString &errmsg)
{
    Statement(*this, QStringLiteral("UPDATE long_videos SET status=3, errmsg=? WHERE id=? AND status=1")).bind(errmsg).bind(id).run();
    return changes() > 0;
}

// Removes a record and its clips in one transaction, so that neither is left without the other if
// a step fails.
int VideoSqliteStore::delete_long(const QString &id)
{
    WriteTransaction tx(conn());
    Statement(*this, QStringLiteral("DELETE FROM long_videos WHERE id=?")).bind(id).run();
    // Read before the next DELETE replaces the count.
    const int records = changes();
    // The cascade normally has removed these already; this also covers a clip table created
    // without it.
    Statement(*this, QStringLiteral("DELETE FROM short_videos WHERE cid=?")).bind(id).run();
    tx.commit();
    return records;
}

int VideoSqliteStore::delete_long_error()
{
    Statement(*this, QStringLiteral("DELETE FROM long_videos WHERE status=3")).run();
    return changes();
}

void VideoSqliteStore::upsert_long(const LongRow &r)
{
    // DO UPDATE keeps the existing row, and so its rowid and place in the lists; a REPLACE would
    // delete it first and take its clips along by cascade. `shortsum` is not listed: a new row
    // starts at 0, an existing one keeps its value.
    Statement s(*this, QStringLiteral(
        "INSERT INTO long_videos (id, title, path, time, status, picurl, errmsg, info) VALUES (?,?,?,?,?,?,?,?) "
        "ON CONFLICT(id) DO UPDATE SET title=excluded.title, path=excluded.path, time=excluded.time, "
        "status=excluded.status, picurl=excluded.picurl, errmsg=excluded.errmsg, info=excluded.info"));
    s.bind(r.id).bind(r.title).bind(r.path).bind(r.time).bind(r.status).bind(r.picurl).bind(r.errmsg)
        .bind(infoText(r.info)).run();
}

namespace {

// The assignments of the fields that are present, in the given order.
struct Assignments
{
    // Kept in step with `values`: the n-th piece holds the placeholder for the n-th value.
    QStringList pieces;
    QList<JsonValue> values;
    void add(const char *column, const std::optional<QString> &v)
    {
        if (v)
            put(column, JsonValue(*v));
    }
    void add(const char *column, const std::optional<int> &v)
    {
        if (v)
            put(column, JsonValue(*v));
    }
    void add(const char *column, const std::optional<qint64> &v)
    {
        if (v)
            put(column, JsonValue(*v));
    }
    void addInfo(const std::optional<JsonValue> &v)
    {
        if (v)
            put("info", JsonValue(VideoSqliteStore::infoText(*v)));
    }
    void put(const char *column, const JsonValue &v)
    {
        pieces << QLatin1String(column) + QStringLiteral("=?");
        values << v;
    }
};

} // namespace

// Changes only the fields that are set: title and status give "SET title=?, status=? WHERE id=?".
// False means that no field was set or no record has this id.
bool VideoSqliteStore::update_long(const QString &id, const LongUpdate &f)
{
    Assignments a;
    a.add("title", f.title);
    a.add("path", f.path);
    a.addInfo(f.info);
    a.add("status", f.status);
    a.add("time", f.time);
    a.add("shortsum", f.shortsum);
    a.add("errmsg", f.errmsg);
    a.add("picurl", f.picurl);
    if (a.pieces.isEmpty())
        return false;
    Statement s(*this, QStringLiteral("UPDATE long_videos SET ") + a.pieces.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id=?"));
    for (const JsonValue &v : a.values)
        s.bind(v);
    // Last, since the placeholder of the WHERE clause follows those of the assignments.
    s.bind(id).run();
    return changes() > 0;
}

// ---- clips ----

std::optional<JsonValue> VideoSqliteStore::get_short(const QString &id)
{
    Statement s(*this, QStringLiteral("SELECT * FROM short_videos WHERE id=?;"));
    const QList<JsonValue> rows = s.bind(id).rows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Clips come in the order they were inserted, oldest first. The offset is taken as given, in rows,
// not computed from a page as in list_long.
QList<JsonValue> VideoSqliteStore::list_short_by_cid(const QString &cid, const ListShortArgs &args)
{
    QString sql = QStringLiteral("SELECT * FROM short_videos WHERE cid=?");
    const bool filtered = !args.keyword.isEmpty();
    if (filtered)
        sql += QStringLiteral(" AND (title LIKE ? OR path LIKE ?)");
    sql += QStringLiteral(" ORDER BY rowid ASC LIMIT ? OFFSET ?");
    Statement s(*this, sql);
    s.bind(cid);
    if (filtered)
        s.bind(likePattern(args.keyword)).bind(likePattern(args.keyword));
    return s.bind(args.limit).bind(args.offset).rows();
}

qint64 VideoSqliteStore::count_short(const QString &cid)
{
    return Statement(*this, QStringLiteral("SELECT COUNT(*) AS c FROM short_videos WHERE cid=?")).bind(cid).scalar();
}

int VideoSqliteStore::delete_short(const QString &id)
{
    Statement(*this, QStringLiteral("DELETE FROM short_videos WHERE id=?")).bind(id).run();
    return changes();
}

// `cid` must name an existing record, or the foreign key makes this throw; the record therefore
// has to be written before its clips. A clip whose id exists is updated in place and keeps its
// position.
void VideoSqliteStore::upsert_short(const ShortRow &r)
{
    Statement s(*this, QStringLiteral(
        "INSERT INTO short_videos (id, cid, title, time, path, vpath, picpath, vpicpath, info) VALUES (?,?,?,?,?,?,?,?,?) "
        "ON CONFLICT(id) DO UPDATE SET cid=excluded.cid, title=excluded.title, time=excluded.time, path=excluded.path, "
        "vpath=excluded.vpath, picpath=excluded.picpath, vpicpath=excluded.vpicpath, info=excluded.info"));
    s.bind(r.id).bind(r.cid).bind(r.title).bind(r.time).bind(r.path).bind(r.vpath).bind(r.picpath).bind(r.vpicpath)
        .bind(infoText(r.info)).run();
}

// Works like update_long on a smaller set of fields: `time`, `vpath` and `vpicpath` can be changed
// only through upsert_short. A new `cid` must belong to an existing record.
bool VideoSqliteStore::update_short(const QString &id, const ShortUpdate &f)
{
    Assignments a;
    a.add("cid", f.cid);
    a.add("title", f.title);
    a.add("path", f.path);
    a.add("picpath", f.picpath);
    a.addInfo(f.info);
    if (a.pieces.isEmpty())
        return false;
    Statement s(*this, QStringLiteral("UPDATE short_videos SET ") + a.pieces.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id=?"));
    for (const JsonValue &v : a.values)
        s.bind(v);
    s.bind(id).run();
    return changes() > 0;
}
