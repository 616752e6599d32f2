/*
 * Keeps a register of running child processes and of files still being written, so that an orderly
 * exit can kill the first and delete the second. Work is noted when it starts and taken out when
 * it finishes; endAll clears up whatever is left. One mutex guards the whole register, and the
 * ended flag makes late processes, new files and renames fail instead of slipping past the
 * clean-up.
 */
#include "Children.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <csignal>
#include <utility>

namespace stubchildren {

namespace {
QMutex s_mutex;
QSet<qint64> s_pids;
QHash<QString, QStringList> s_unfinished; // file: the folders made for it
// Set by endAll and not reset: the end is final.
bool s_ended = false;
} // namespace

// Test and insert share one lock, so a process is either in the set before endAll walks it or
// meets the flag and is killed here. Ids of 0 or less are dropped, as a kill call could take them
// for a process group.
void add(qint64 pid)
{
    QMutexLocker lock(&s_mutex);
    if (pid > 0 && s_ended)
        platform::killPid(pid);
    else if (pid > 0)
        s_pids.insert(pid);
}

void remove(qint64 pid)
{
    QMutexLocker lock(&s_mutex);
    s_pids.remove(pid);
}

void addUnfinished(const QStringList &files, const QStringList &folders)
{
    QMutexLocker lock(&s_mutex);
    for (const QString &file : files)
        s_unfinished.insert(file, folders);
}

void removeUnfinished(const QStringList &files)
{
    QMutexLocker lock(&s_mutex);
    for (const QString &file : files)
        s_unfinished.remove(file);
}

bool createUnfinished(const QString &file, const QStringList &folders, QString *error)
{
    QMutexLocker lock(&s_mutex);
    if (s_ended) {
        *error = QStringLiteral("程序正在退出");
        return false;
    }
    if (!platform::createNewFile(file, error))
        return false;
    // Noted under the lock that covered the creation, so endAll can't run in between and leave the
    // file behind.
    s_unfinished.insert(file, folders);
    return true;
}

bool renameUnfinished(const QString &file, const QString &final, QString *error)
{
    QMutexLocker lock(&s_mutex);
    if (s_ended) {
        *error = QStringLiteral("程序正在退出");
        return false;
    }
    if (!platform::renameNoReplace(file, final, error))
        return false;
    // The folders move along to the new name. A failed rename returns earlier and leaves the old
    // entry in place.
    s_unfinished.insert(final, s_unfinished.take(file));
    return true;
}

void endAll()
{
    QMutexLocker lock(&s_mutex);
    s_ended = true;
    const qint64 self = platform::currentPid();
    for (qint64 pid : std::as_const(s_pids))
        if (platform::isDescendantOf(pid, self)) // still ours, not a later process with its id
            platform::killPid(pid);
    s_pids.clear();
    // All files go before the first folder, since rmdir removes only empty ones. Once a folder
    // stays, its parents can't be empty either, hence the break below.
    for (auto it = s_unfinished.cbegin(); it != s_unfinished.cend(); ++it)
        QFile::remove(it.key());
    for (auto it = s_unfinished.cbegin(); it != s_unfinished.cend(); ++it)
        for (const QString &folder : it.value())
            if (!QDir().rmdir(folder))
                break;
    s_unfinished.clear();
}

bool startKeptChild(QObject *parent, QString *error)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    auto *child = new QProcess(parent);
    child->setStandardInputFile(QProcess::nullDevice());
    child->setStandardOutputFile(QProcess::nullDevice());
    child->setStandardErrorFile(QProcess::nullDevice());
    // Ignored signals stay ignored across exec.
    child->setChildProcessModifier([] {
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
            std::signal(signal, SIG_IGN);
    });
    child->start(sleep, {QStringLiteral("600")});
    if (sleep.isEmpty() || !child->waitForStarted()) {
        *error = QStringLiteral("sleep: ") + child->errorString();
        return false;
    }
    // The id is known only once the child has started; before that processId() is 0 and add would
    // ignore it.
    add(child->processId());
    return true;
}

} // namespace stubchildren
