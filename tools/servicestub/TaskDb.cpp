/*
 * Passes task database writes on to the video record store and turns its exceptions into a false
 * result with an error text.
 */
#include "TaskDb.h"

template<typename Body>
bool TaskDb::run(Body body)
{
    try {
        body();
        return true;
    } catch (const TaskDbError &e) {
        // Other exception types pass through to the caller. A later success doesn't clear m_error,
        // so it is meaningful only right after a false result.
        m_error = QString::fromUtf8(e.what());
        return false;
    }
}

bool TaskDb::open(QString *error)
{
    // The other methods use m_store unchecked, so open() must have succeeded before any of them is
    // called.
    const bool ok = run([this] { m_store = std::make_unique<VideoSqliteStore>(); });
    if (!ok)
        *error = m_error;
    return ok;
}

bool TaskDb::upsertLong(const QString &id, const QString &title, const QString &path, const QString &time, int status,
                        const QString &picurl, const QString &errmsg, const JsonValue &info)
{
    return run([&] { m_store->upsert_long({id, title, path, time, status, picurl, errmsg, info}); });
}

bool TaskDb::finishLong(const QString &id, int status, int shortsum, const QString &errmsg)
{
    // The designated initialisers name just the three values that this update passes on.
    return run([&] { m_store->update_long(id, {.status = status, .shortsum = shortsum, .errmsg = errmsg}); });
}

bool TaskDb::upsertShort(const QString &id, const QString &cid, const QString &title, const QString &time,
                         const QString &path, const QString &vpath, const QString &picpath, const QString &vpicpath,
                         const JsonValue &info)
{
    return run([&] { m_store->upsert_short({id, cid, title, time, path, vpath, picpath, vpicpath, info}); });
}

bool TaskDb::deleteShort(const QString &id)
{
    return run([&] { m_store->delete_short(id); });
}
