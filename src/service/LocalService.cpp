#include "service/LocalService.h"

#include "config/AppGlobal.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"

#include <atomic>

namespace localservice {

static std::atomic<qint64> s_child{0};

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
    const qint64 child = childPid();
    const qint64 owner = platform::listeningPid(port);
    if (owner <= 0) {
        if (why)
            *why = QStringLiteral("no process of this user listens on port %1").arg(port);
        return false;
    }
    if (child > 0) {
        if (platform::isProcessAlive(child) && platform::isDescendantOf(owner, child))
            return true;
        if (why)
            *why = QStringLiteral("port %1 does not belong to the service started by this client").arg(port);
        return false;
    }
    if (!appglobal.app_is_exe)
        return true; // development: a service started by hand, found among this user's processes
    if (why)
        *why = QStringLiteral("the local service is not running");
    return false;
}

bool peerIsOurs(qint64 peerPid, qint64 peerUid)
{
    const qint64 child = childPid();
    if (child > 0)
        return peerPid > 0 && platform::isDescendantOf(peerPid, child);
    return peerUid >= 0 && peerUid == platform::currentUid();
}

QString pipePath()
{
    return platform::runtimeDir() + QStringLiteral("/ZelvaroAIPipe");
}

} // namespace localservice
