#pragma once

// The sqlite3 command-line program, for looking at a task database from outside the client and
// for holding its write lock from another process.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

namespace sqlitetool {

// Runs `sqlite3 <db> <args...>` and returns its standard output ("" on failure).
inline QString run(const QString &db, const QStringList &args, QString *errorOutput = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), QStringList{db} + args);
    if (!p.waitForFinished(10000))
        return QString();
    if (errorOutput)
        *errorOutput = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs SQL on its own connection of this process; false with the message on failure.
inline bool exec(const QString &db, const QString &sql, QString *error = nullptr)
{
    sqlite3 *conn = nullptr;
    bool ok = sqlite3_open(db.toUtf8().constData(), &conn) == SQLITE_OK;
    char *message = nullptr;
    if (ok)
        ok = sqlite3_exec(conn, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(conn));
    sqlite3_free(message);
    sqlite3_close(conn);
    return ok;
}

// True while another connection holds the write lock of `db`.
inline bool writeLocked(const QString &db)
{
    sqlite3 *conn = nullptr;
    sqlite3_open(db.toUtf8().constData(), &conn);
    const int rc = sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
    return rc == SQLITE_BUSY;
}

// A sqlite3 process that takes the write lock of `db` and holds it for `holdMs` (until release()
// when negative). Construction returns once the lock is held.
class LockHolder
{
public:
    LockHolder(const QString &db, int holdMs) : m_db(db)
    {
        m_process.start(QStringLiteral("sqlite3"), {db});
        m_process.waitForStarted();
        QString script = QStringLiteral("BEGIN IMMEDIATE;\nUPDATE long_videos SET title=title WHERE 0;\n");
        if (holdMs >= 0)
            script += QStringLiteral(".system sleep %1\nCOMMIT;\n").arg(holdMs / 1000.0, 0, 'f', 3);
        m_process.write(script.toUtf8());
        m_process.waitForBytesWritten(5000);
        if (holdMs >= 0)
            m_process.closeWriteChannel();
        QElapsedTimer waited;
        waited.start();
        while (!writeLocked(db) && waited.elapsed() < 5000)
            QThread::msleep(5);
        held.start();
    }
    ~LockHolder() { release(); }

    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (m_process.isWritable()) {
            m_process.write("COMMIT;\n.quit\n");
            m_process.waitForBytesWritten(5000);
        }
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    bool finished() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(0); }

    QElapsedTimer held; // since the lock was taken

private:
    QString m_db;
    QProcess m_process;
};

} // namespace sqlitetool
