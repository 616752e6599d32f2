#include "Children.h"

#include "platform/Platform.h"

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
} // namespace

void add(qint64 pid)
{
    QMutexLocker lock(&s_mutex);
    if (pid > 0)
        s_pids.insert(pid);
}

void remove(qint64 pid)
{
    QMutexLocker lock(&s_mutex);
    s_pids.remove(pid);
}

void endAll()
{
    QMutexLocker lock(&s_mutex);
    const qint64 self = platform::currentPid();
    for (qint64 pid : std::as_const(s_pids))
        if (platform::isDescendantOf(pid, self)) // still ours, not a later process with its id
            platform::killPid(pid);
    s_pids.clear();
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
    add(child->processId());
    return true;
}

} // namespace stubchildren
