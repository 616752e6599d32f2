// The port-owner check as it was before it looked only below the service: the reference of
// bench_portcheck. It reads every descriptor of every process to find who holds the listening
// sockets, and asks the kernel for every listening socket of every port.

#include "OldCheck.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oldcheck {

namespace {

QString readLink(const QString &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
}

uid_t ownerOf(qint64 pid)
{
    struct stat st {};
    if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &st) != 0)
        return uid_t(-1);
    return st.st_uid;
}

QList<qint64> allPids()
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

// A TCP socket listening under the port asked for that a connection to 127.0.0.1 may reach.
struct Listener
{
    quint64 inode = 0;
    uid_t uid = 0;
    bool exact = false; // on 127.0.0.1 itself (or ::ffff:127.0.0.1); else on every address
};

// Where a socket listens, as IPv4 sees it: 127.0.0.1 (exact), every address (wildcard), or out
// of its reach. An IPv6 socket takes IPv4 only on a mapped address or, unless it is IPv6-only,
// on `::`; one on another IPv6 address never does.
std::optional<bool> exactOrWildcard(const unsigned char *address, bool ipv6, bool v6only)
{
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static const unsigned char zero[16] = {};
    if (ipv6 && std::memcmp(address, zero, 16) == 0)
        return v6only ? std::nullopt : std::optional<bool>(false);
    if (ipv6 && std::memcmp(address, mapped, 12) != 0)
        return std::nullopt;
    const unsigned char *v4 = ipv6 ? address + 12 : address;
    static const unsigned char loopback[4] = {127, 0, 0, 1};
    if (std::memcmp(v4, loopback, 4) == 0)
        return true;
    if (std::memcmp(v4, zero, 4) == 0)
        return false;
    return std::nullopt;
}

// The listeners of `port` as the kernel's socket diagnostics tell them (with whether an IPv6
// socket is IPv6-only, and the device it is bound to); nothing when they cannot be asked.
std::optional<QList<Listener>> diagnosedListeners(int family, quint16 port)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = quint8(family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1u << 10; // TCP_LISTEN
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) != ssize_t(sizeof ask))
        return std::nullopt;

    // Loopback is interface 1 in every network namespace; a socket bound to another one is not
    // reached from 127.0.0.1.
    constexpr quint32 loopbackDevice = 1;
    QList<Listener> found;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        ssize_t n;
        do {
            n = ::recv(fd, buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return std::nullopt;
        int left = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE)
                return found;
            if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::nullopt;
            const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            if (ntohs(m->id.idiag_sport) != port || (m->id.idiag_if != 0 && m->id.idiag_if != loopbackDevice))
                continue;
            bool v6only = false;
            int attributesLeft = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
            for (auto *a = reinterpret_cast<const rtattr *>(m + 1); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft))
                if (a->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(a) >= 1)
                    v6only = *static_cast<const quint8 *>(RTA_DATA(a)) != 0;
            const std::optional<bool> exact =
                exactOrWildcard(reinterpret_cast<const unsigned char *>(m->id.idiag_src), m->idiag_family == AF_INET6, v6only);
            if (exact)
                found.append({m->idiag_inode, uid_t(m->idiag_uid), *exact});
        }
    }
}

// The same from /proc/net/tcp{,6}, which tell neither whether an IPv6 socket is IPv6-only nor
// its device: every one on `::` counts as reached, which may refuse a port but never takes
// another's socket for ours.
QList<Listener> listedListeners(quint16 port)
{
    QList<Listener> found;
    for (const char *file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const bool ipv6 = std::strcmp(file, "/proc/net/tcp6") == 0;
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine(); // header
        while (!f.atEnd()) {
            const QList<QByteArray> cols = f.readLine().simplified().split(' ');
            if (cols.size() < 10 || cols.at(3) != "0A")
                continue;
            // The address as 32-bit words, each written in the host's byte order.
            const QList<QByteArray> local = cols.at(1).split(':');
            bool ok = false;
            if (local.size() != 2 || local.at(1).toUInt(&ok, 16) != port || !ok || local.at(0).size() != (ipv6 ? 32 : 8))
                continue;
            unsigned char address[16];
            for (int word = 0; ok && word < local.at(0).size() / 8; ++word) {
                const quint32 value = local.at(0).mid(word * 8, 8).toUInt(&ok, 16);
                std::memcpy(address + 4 * word, &value, 4);
            }
            const std::optional<bool> exact = ok ? exactOrWildcard(address, ipv6, false) : std::nullopt;
            if (exact)
                found.append({cols.at(9).toULongLong(), uid_t(cols.at(7).toUInt()), *exact});
        }
    }
    return found;
}

// The sockets the kernel may give a connection to 127.0.0.1:`port`: those on 127.0.0.1 itself
// when there are any, else those on every address. Several at once share the port
// (SO_REUSEPORT), and each may get it.
QList<Listener> reachedListeners(quint16 port)
{
    std::optional<QList<Listener>> listeners = diagnosedListeners(AF_INET, port);
    std::optional<QList<Listener>> v6 = listeners ? diagnosedListeners(AF_INET6, port) : std::nullopt;
    if (v6)
        *listeners += *v6;
    else
        listeners = listedListeners(port);
    const bool anyExact = std::any_of(listeners->cbegin(), listeners->cend(), [](const Listener &l) { return l.exact; });
    listeners->removeIf([anyExact](const Listener &l) { return l.exact != anyExact; });
    return *listeners;
}

platform::PortListeners portListeners(quint16 port)
{
    platform::PortListeners result;
    const QList<Listener> reached = reachedListeners(port);
    if (reached.isEmpty())
        return result;
    QHash<QString, quint64> wanted;
    for (const Listener &l : reached)
        wanted.insert(QStringLiteral("socket:[%1]").arg(l.inode), l.inode);
    QHash<quint64, QList<qint64>> holders;
    for (qint64 pid : allPids()) {
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            const auto it = wanted.constFind(readLink(fdDir + QLatin1Char('/') + fd));
            if (it != wanted.cend() && !holders[*it].contains(pid))
                holders[*it].append(pid);
        }
    }
    const uid_t me = ::getuid();
    for (const Listener &l : reached) {
        const QList<qint64> pids = holders.value(l.inode);
        if (l.uid != me || pids.isEmpty())
            result.others = true;
        for (qint64 pid : pids) {
            if (ownerOf(pid) != me)
                result.others = true;
            else if (!result.pids.contains(pid))
                result.pids.append(pid);
        }
    }
    std::sort(result.pids.begin(), result.pids.end());
    return result;
}

} // namespace

bool portBelongsToChild(quint16 port, qint64 child)
{
    const platform::PortListeners listeners = portListeners(port);
    if (listeners.pids.isEmpty() && !listeners.others)
        return false;
    return !listeners.others && platform::isProcessAlive(child)
           && std::all_of(listeners.pids.cbegin(), listeners.pids.cend(),
                          [child](qint64 pid) { return platform::isDescendantOf(pid, child); });
}

} // namespace oldcheck
