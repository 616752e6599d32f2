#include "TaskDb.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <sqlite3.h>

QString compactJson(const JsonValue &v)
{
    if (v.isObject() || v.isArray()) {
        QString out = v.isObject() ? QStringLiteral("{") : QStringLiteral("[");
        bool first = true;
        if (v.isObject()) {
            for (const JsonValue::Member &m : v.members()) {
                out += (first ? QString() : QStringLiteral(",")) + compactJson(m.first) + QLatin1Char(':') + compactJson(m.second);
                first = false;
            }
        } else {
            for (const JsonValue &item : v.items()) {
                out += (first ? QString() : QStringLiteral(",")) + compactJson(item);
                first = false;
            }
        }
        return out + (v.isObject() ? QStringLiteral("}") : QStringLiteral("]"));
    }
    if (v.isString()) {
        QString s = QStringLiteral("\"");
        for (QChar c : v.toString()) {
            switch (c.unicode()) {
            case '"': s += QStringLiteral("\\\""); break;
            case '\\': s += QStringLiteral("\\\\"); break;
            case '\n': s += QStringLiteral("\\n"); break;
            case '\r': s += QStringLiteral("\\r"); break;
            case '\t': s += QStringLiteral("\\t"); break;
            default:
                if (c.unicode() < 0x20)
                    s += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    s += c;
            }
        }
        return s + QLatin1Char('"');
    }
    return v.dump();
}

QString TaskDb::defaultPath()
{
    const QString dir = qEnvironmentVariable("APPDATA") + QStringLiteral("/ZelvaroAI/config");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/zelvaroai.db");
}

TaskDb::~TaskDb()
{
    if (m_db)
        sqlite3_close(m_db);
}

bool TaskDb::exec(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        m_error = QString::fromUtf8(err ? err : "sqlite error");
        sqlite3_free(err);
        return false;
    }
    return true;
}

bool TaskDb::open(const QString &path, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    const bool ok = exec("PRAGMA journal_mode=WAL;") && exec("PRAGMA foreign_keys=ON;") && exec("PRAGMA synchronous=NORMAL;")
                 && exec("CREATE TABLE IF NOT EXISTS long_videos ("
                         " id TEXT PRIMARY KEY,"
                         " title TEXT NOT NULL DEFAULT '',"
                         " path TEXT NOT NULL,"
                         " time TEXT NOT NULL,"
                         " status INTEGER NOT NULL DEFAULT 1,"
                         " shortsum INTEGER NOT NULL DEFAULT 0,"
                         " errmsg TEXT NOT NULL DEFAULT '',"
                         " picurl TEXT NOT NULL DEFAULT '',"
                         " info TEXT NOT NULL DEFAULT '{}');"
                         "CREATE TABLE IF NOT EXISTS short_videos ("
                         " id TEXT PRIMARY KEY,"
                         " cid TEXT NOT NULL REFERENCES long_videos(id) ON DELETE CASCADE,"
                         " title TEXT NOT NULL DEFAULT '',"
                         " path TEXT NOT NULL,"
                         " vpath TEXT NOT NULL,"
                         " picpath TEXT NOT NULL,"
                         " vpicpath TEXT NOT NULL,"
                         " time TEXT NOT NULL,"
                         " info TEXT NOT NULL DEFAULT '{}');"
                         "CREATE INDEX IF NOT EXISTS idx_short_cid ON short_videos(cid);");
    if (!ok)
        *error = m_error;
    return ok;
}

namespace {
struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
    void bind(int i, const QString &text) { sqlite3_bind_text(stmt, i, text.toUtf8().constData(), -1, SQLITE_TRANSIENT); }
    void bind(int i, int n) { sqlite3_bind_int(stmt, i, n); }
};
}

bool TaskDb::upsertLong(const QString &id, const QString &title, const QString &path, const QString &time, int status,
                        const QString &picurl, const QString &errmsg, const JsonValue &info)
{
    Statement s;
    if (sqlite3_prepare_v2(m_db,
                           "INSERT INTO long_videos (id, title, path, time, status, picurl, errmsg, info) VALUES (?,?,?,?,?,?,?,?) "
                           "ON CONFLICT(id) DO UPDATE SET title=excluded.title, path=excluded.path, time=excluded.time, "
                           "status=excluded.status, picurl=excluded.picurl, errmsg=excluded.errmsg, info=excluded.info",
                           -1, &s.stmt, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    s.bind(1, id);
    s.bind(2, title);
    s.bind(3, path);
    s.bind(4, time);
    s.bind(5, status);
    s.bind(6, picurl);
    s.bind(7, errmsg);
    s.bind(8, compactJson(info.isObject() ? info : JsonValue::object()));
    if (sqlite3_step(s.stmt) != SQLITE_DONE) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    return true;
}

bool TaskDb::finishLong(const QString &id, int status, int shortsum, const QString &errmsg)
{
    Statement s;
    if (sqlite3_prepare_v2(m_db, "UPDATE long_videos SET status=?, shortsum=?, errmsg=? WHERE id=?", -1, &s.stmt, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    s.bind(1, status);
    s.bind(2, shortsum);
    s.bind(3, errmsg);
    s.bind(4, id);
    if (sqlite3_step(s.stmt) != SQLITE_DONE) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    return true;
}

bool TaskDb::upsertShort(const QString &id, const QString &cid, const QString &title, const QString &time,
                         const QString &path, const QString &vpath, const QString &picpath, const QString &vpicpath,
                         const JsonValue &info)
{
    Statement s;
    if (sqlite3_prepare_v2(m_db,
                           "INSERT INTO short_videos (id, cid, title, path, vpath, picpath, vpicpath, time, info) "
                           "VALUES (?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET cid=excluded.cid, title=excluded.title, "
                           "path=excluded.path, vpath=excluded.vpath, picpath=excluded.picpath, vpicpath=excluded.vpicpath, "
                           "time=excluded.time, info=excluded.info",
                           -1, &s.stmt, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    const QString values[] = {id, cid, title, path, vpath, picpath, vpicpath, time};
    for (int i = 0; i < 8; ++i)
        s.bind(i + 1, values[i]);
    s.bind(9, compactJson(info.isObject() ? info : JsonValue::object()));
    if (sqlite3_step(s.stmt) != SQLITE_DONE) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    return true;
}
