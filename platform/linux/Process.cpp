#include "platform/Platform.h"
#include "platform/Posix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace platform {

qint64 currentPid()
{
    return qint64(::getpid());
}

qint64 startDetached(const QString &program, const QStringList &args, const QString &workingDir,
                     QString *error)
{
    std::vector<std::string> arguments;
    arguments.reserve(size_t(args.size()));
    for (const QString &arg : args)
        arguments.push_back(QFile::encodeName(arg).toStdString());
    std::string reason;
    const long long pid = posix::startDetached(QFile::encodeName(program).toStdString(), arguments,
                                               QFile::encodeName(workingDir).toStdString(), &reason);
    if (pid < 0 && error)
        *error = QString::fromLocal8Bit(reason.c_str());
    return pid;
}

static QString readLink(const QString &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
}

static char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

bool isProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const char state = processState(pid);
    return state != 'Z' && state != 'X';
}

bool waitForPidExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return false;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    return rc > 0;
}

QString processExecutable(qint64 pid)
{
    QString target = readLink(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    return target;
}

static uid_t ownerOf(qint64 pid)
{
    struct stat st {};
    if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &st) != 0)
        return uid_t(-1);
    return st.st_uid;
}

static QList<qint64> allPids()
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

QList<qint64> findProcessesByName(const QString &fileName, const QString &underFolder)
{
    QList<qint64> found;
    QString root;
    if (!underFolder.isEmpty()) {
        root = QFileInfo(underFolder).canonicalFilePath();
        if (root.isEmpty())
            return found;
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
    }
    const uid_t me = ::getuid();
    const qint64 self = currentPid();
    for (qint64 pid : allPids()) {
        if (pid == self || ownerOf(pid) != me)
            continue;
        const QString exe = processExecutable(pid);
        if (exe.isEmpty() || QFileInfo(exe).fileName() != fileName)
            continue;
        if (!root.isEmpty() && !exe.startsWith(root))
            continue;
        if (isProcessAlive(pid))
            found.append(pid);
    }
    return found;
}

void killPid(qint64 pid)
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
}

void terminatePid(qint64 pid)
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
}

// The fields of /proc/<pid>/stat after the command's name: state, ppid, pgrp, session, …
static QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 2).trimmed().split(' ');
}

static qint64 parentOf(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

void leadNewProcessGroup()
{
    ::setpgid(0, 0);
}

void makeFilesPrivate()
{
    ::umask(077);
}

QList<qint64> processGroupMembers(qint64 pgid)
{
    QList<qint64> members;
    if (pgid <= 1)
        return members;
    const uid_t me = ::getuid();
    const qint64 self = currentPid();
    for (qint64 pid : allPids()) {
        if (pid == self || ownerOf(pid) != me)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 2 && fields.at(2).toLongLong() == pgid)
            members.append(pid);
    }
    return members;
}

void killProcessGroup(qint64 pgid)
{
    if (pgid > 1 && pid_t(pgid) != ::getpgrp())
        ::killpg(pid_t(pgid), SIGKILL);
}

quint64 processStartTime(qint64 pid)
{
    if (pid <= 0)
        return 0;
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool isDescendantOf(qint64 pid, qint64 ancestor)
{
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == ancestor)
            return true;
        pid = parentOf(pid);
    }
    return pid == ancestor && ancestor > 0;
}

// A TCP socket listening under the port asked for that a connection to 127.0.0.1 may reach.
struct Listener
{
    quint64 inode = 0;
    uid_t uid = 0;
    bool exact = false; // on 127.0.0.1 itself (or ::ffff:127.0.0.1); else on every address
    bool maybe = false; // on `::`, where nothing told whether it is IPv6-only
};

// Where a socket listens, as IPv4 sees it: 127.0.0.1 (exact), every address (wildcard), or out
// of its reach. An IPv6 socket takes IPv4 only on a mapped address or, unless it is IPv6-only,
// on `::`; one on another IPv6 address never does.
static std::optional<bool> exactOrWildcard(const unsigned char *address, bool ipv6, bool v6only)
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
// socket is IPv6-only, and the device it is bound to); nothing when they cannot be asked. The
// kernel itself leaves out the listeners of other ports.
static std::optional<QList<Listener>> diagnosedListeners(int family, quint16 port)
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
    ask.request.id.idiag_sport = htons(port);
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
                found.append({m->idiag_inode, uid_t(m->idiag_uid), *exact, false});
        }
    }
}

// The same from /proc/net/tcp{,6}, which tell neither whether an IPv6 socket is IPv6-only nor
// its device: every one on `::` counts as reached, and as one that may not be, so that these
// lists may refuse a port but never take a socket for ours that a connection does not reach.
static QList<Listener> listedListeners(quint16 port)
{
    QList<Listener> found;
    // ":PPPP " ends the local address, as the lists write it.
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X ", unsigned(port));
    for (const char *file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const bool ipv6 = std::strcmp(file, "/proc/net/tcp6") == 0;
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        for (qsizetype at = text.indexOf('\n') + 1; at > 0 && at < text.size();) {
            const qsizetype end = text.indexOf('\n', at);
            const QByteArrayView line = QByteArrayView(text).sliced(at, (end < 0 ? text.size() : end) - at);
            at = end < 0 ? text.size() : end + 1;
            // "sl: local remote st ...": look no further at a line whose local port is another.
            const qsizetype local = line.indexOf(':') + 2;
            const qsizetype localEnd = line.indexOf(' ', local);
            if (local < 2 || localEnd < local + 6 || !line.sliced(localEnd - 5, 6).startsWith(QByteArrayView(portText, 6)))
                continue;
            const QList<QByteArray> cols = line.toByteArray().simplified().split(' ');
            if (cols.size() < 10 || cols.at(3) != "0A")
                continue;
            // The address as 32-bit words, each written in the host's byte order.
            const QList<QByteArray> address = cols.at(1).split(':');
            bool ok = address.size() == 2 && address.at(0).size() == (ipv6 ? 32 : 8);
            unsigned char bytes[16];
            for (int word = 0; ok && word < address.at(0).size() / 8; ++word) {
                const quint32 value = address.at(0).mid(word * 8, 8).toUInt(&ok, 16);
                std::memcpy(bytes + 4 * word, &value, 4);
            }
            static const unsigned char zero[16] = {};
            const std::optional<bool> exact = ok ? exactOrWildcard(bytes, ipv6, false) : std::nullopt;
            if (exact)
                found.append({cols.at(9).toULongLong(), uid_t(cols.at(7).toUInt()), *exact, ipv6 && std::memcmp(bytes, zero, 16) == 0});
        }
    }
    return found;
}

// The sockets the kernel may give a connection to 127.0.0.1:`port`: those on 127.0.0.1 itself
// when there are any, else those on every address. Several at once share the port
// (SO_REUSEPORT), and each may get it.
static QList<Listener> reachedListeners(quint16 port)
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

// `root` and the processes below it, from the kernel's lists of each thread's children; where
// the kernel keeps none, from every process's parent.
static QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree{root};
    if (!QFileInfo::exists(QStringLiteral("/proc/%1/task/%1/children").arg(root))) {
        if (!isProcessAlive(root))
            return {};
        QHash<qint64, QList<qint64>> children;
        for (qint64 pid : allPids())
            children[parentOf(pid)].append(pid);
        for (qsizetype i = 0; i < tree.size(); ++i)
            tree += children.value(tree.at(i));
        return tree;
    }
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(tree.at(i));
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!list.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : list.readAll().split(' '))
                if (const qint64 pid = child.trimmed().toLongLong(); pid > 0 && !tree.contains(pid))
                    tree.append(pid);
        }
    }
    return tree;
}

// The socket inodes among the descriptors of `pid` that are in `wanted`.
static QList<quint64> heldSockets(qint64 pid, const QList<quint64> &wanted)
{
    QList<quint64> held;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lld/fd", static_cast<long long>(pid));
    DIR *dir = ::opendir(path);
    if (!dir)
        return held;
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (n <= 9 || std::memcmp(target, "socket:[", 8) != 0)
            continue;
        target[n] = '\0';
        const quint64 inode = std::strtoull(target + 8, nullptr, 10);
        if (wanted.contains(inode) && !held.contains(inode))
            held.append(inode);
    }
    return held;
}

PortListeners portListeners(quint16 port, qint64 root)
{
    PortListeners result;
    const QList<Listener> reached = reachedListeners(port);
    if (reached.isEmpty())
        return result;
    result.unsure = std::all_of(reached.cbegin(), reached.cend(), [](const Listener &l) { return l.maybe; });
    const uid_t me = ::getuid();
    // Another user's socket is not ours, whoever holds it: only this user's are looked for.
    QList<quint64> wanted;
    for (const Listener &l : reached) {
        if (l.uid == me)
            wanted.append(l.inode);
        else
            result.others = true;
    }
    QList<quint64> found;
    if (!wanted.isEmpty()) {
        for (qint64 pid : root > 0 ? processTree(root) : allPids()) {
            if (ownerOf(pid) != me)
                continue;
            const QList<quint64> held = heldSockets(pid, wanted);
            if (held.isEmpty())
                continue;
            result.pids.append(pid);
            for (quint64 inode : held)
                if (!found.contains(inode))
                    found.append(inode);
        }
    }
    if (found.size() < wanted.size())
        result.others = true;
    std::sort(result.pids.begin(), result.pids.end());
    return result;
}

void exitNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

} // namespace platform
