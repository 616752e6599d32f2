#include "service/LocalService.h"

#include "config/AppGlobal.h"
#include "files/Paths.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace localservice {

static std::atomic<qint64> s_child{0};

namespace {

struct ServiceGroup
{
    qint64 leader = 0;
    quint64 started = 0; // the leader's start time: tells it from a later process with its id
};

std::mutex s_groupsMutex;
QList<ServiceGroup> s_groups;

std::optional<ServiceGroup> takeGroup(qint64 leader)
{
    std::lock_guard lock(s_groupsMutex);
    for (qsizetype i = 0; i < s_groups.size(); ++i)
        if (s_groups.at(i).leader == leader)
            return s_groups.takeAt(i);
    return std::nullopt;
}

void end(const ServiceGroup &group)
{
    const quint64 started = platform::processStartTime(group.leader);
    if (started != 0 && started != group.started)
        return; // the id was given to another process: the group had ended
    const QList<qint64> members = platform::processGroupMembers(group.leader);
    if (members.isEmpty())
        return;
    platform::killProcessGroup(group.leader);
    for (qint64 pid : members)
        platform::waitForPidExit(pid, 3000);
}

} // namespace

void addServiceGroup(qint64 leader)
{
    const quint64 started = platform::processStartTime(leader);
    if (leader <= 0 || started == 0)
        return;
    std::lock_guard lock(s_groupsMutex);
    s_groups.append({leader, started});
}

void endServiceGroup(qint64 leader)
{
    if (const std::optional<ServiceGroup> group = takeGroup(leader))
        end(*group);
}

void endServiceGroups()
{
    QList<ServiceGroup> groups;
    {
        std::lock_guard lock(s_groupsMutex);
        groups.swap(s_groups);
    }
    for (const ServiceGroup &group : groups)
        end(group);
}

void setChildPid(qint64 pid)
{
    s_child = pid;
}

void clearChildPid(qint64 pid)
{
    qint64 expected = pid;
    s_child.compare_exchange_strong(expected, 0);
}

qint64 childPid()
{
    return s_child.load();
}

quint16 storedPort()
{
    return appsettings::servicePort();
}

bool portBelongsToChild(quint16 port, QString *why)
{
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const qint64 child = childPid();
    // Only the child's processes are looked at: a check before every request (the ping every
    // 2 s among them) reads their descriptors, not every process's.
    const platform::PortListeners listeners = platform::portListeners(port, child > 0 ? child : 0);
    if (listeners.pids.isEmpty() && !listeners.others)
        return refuse(QStringLiteral("nothing listens on 127.0.0.1 port %1").arg(port));
    if (child > 0) {
        // Every socket a connection may reach is held by the child or one of its own.
        const bool ours = !listeners.others && !listeners.unsure && platform::isProcessAlive(child);
        return ours || refuse(QStringLiteral("port %1 does not belong to the service started by this client").arg(port));
    }
    if (!appglobal.app_is_exe) // development: a service started by hand, found among this user's processes
        return (!listeners.others && !listeners.unsure) || refuse(QStringLiteral("port %1 belongs to another user's program").arg(port));
    return refuse(QStringLiteral("the local service is not running"));
}

bool peerIsOurs(qint64 peerPid, qint64 peerUid)
{
    const qint64 child = childPid();
    if (child > 0)
        return peerPid > 0 && platform::isDescendantOf(peerPid, child);
    return peerUid >= 0 && peerUid == platform::currentUid();
}

namespace {

// The service program has no shared state of the client's: it goes by APPDATA, as the client does.
QString dataFolder()
{
    return appglobal.APPDATA.isEmpty() ? joinPath(platform::appDataDir(), QStringLiteral("ZelvaroAI")) : appglobal.APPDATA;
}

} // namespace

QString pipeName(const QString &dataFolder)
{
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(dataFolder));
    return QStringLiteral("ZelvaroAIPipe-")
         + QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

QString runtimeFolder(QString *why)
{
    const QString data = dataFolder();
    return platform::runtimeDir(data.startsWith(QLatin1Char('/')) ? joinPath(data, QStringLiteral("run")) : QString(),
                                {pipeName(data)}, why);
}

QString pipePath(QString *why)
{
    const QString folder = runtimeFolder(why);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + pipeName(dataFolder());
}

void removeStalePipe()
{
    platform::removeStaleSocket(pipePath());
}

} // namespace localservice
