#pragma once

// A TCP socket listening under a given port that another process holds, as another program's
// service would: a `sleep` that made it between fork and exec. The test process itself keeps no
// descriptor of it, so the only process that holds it is that other one, started after the
// test's own children. `listen(port)` takes 127.0.0.1; an IPv6 address takes IPv6 alone unless
// BothStacks (or mapped: ::ffff:127.0.0.1); AsAnotherUser makes the socket and the process nobody's (as root alone:
// `userRefused()` tells the test to skip).

#include <QProcess>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// A port number free on every address, IPv4 and IPv6, kept from other programs while this lives:
// a socket bound (not listening) to `::` for both stacks, with SO_REUSEADDR, which the test's own
// listeners under that number, with SO_REUSEADDR as Qt's and ForeignListener's have it, may share.
// A number the kernel gives for one address alone (127.0.0.2, `::` IPv6-only) may be another
// program's on 127.0.0.1.
class PortReservation
{
public:
    PortReservation()
    {
        m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1, zero = 0;
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        socklen_t size = sizeof any;
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
            || ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) != 0
            || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&any), &size) != 0)
            return;
        m_port = ntohs(any.sin6_port);
    }
    ~PortReservation()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PortReservation(const PortReservation &) = delete;
    PortReservation &operator=(const PortReservation &) = delete;

    quint16 port() const { return m_port; } // 0 when none could be had

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class ForeignListener
{
public:
    enum Option { BothStacks = 1, SharedPort = 2, AsAnotherUser = 4 };

    ForeignListener() = default;
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;
    ~ForeignListener()
    {
        m_holder.kill();
        m_holder.waitForFinished();
    }

    // Under `port` (0: a free one, which port() then tells).
    bool listen(quint16 port, const char *address = "127.0.0.1", int options = 0)
    {
        sockaddr_storage where{};
        socklen_t length = 0;
        auto *v4 = reinterpret_cast<sockaddr_in *>(&where);
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&where);
        if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            length = sizeof *v4;
        } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            length = sizeof *v6;
        } else {
            return false;
        }
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (options & AsAnotherUser) {
            const passwd *nobody = ::getpwnam("nobody");
            if (::geteuid() != 0 || !nobody) {
                m_userRefused = true;
                return false;
            }
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
        // A mapped IPv4 address is for both stacks by its nature.
        const int v6only = !(options & BothStacks) && !IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr);
        int status[2];
        if (::pipe2(status, O_CLOEXEC) != 0)
            return false;
        // In the child: only system calls, then the exec. It reports {step, errno, port} once it
        // listens or fails; the exec closes the pipe.
        m_holder.setChildProcessModifier([=] {
            const auto report = [&](int step, int port) {
                const int message[3] = {step, errno, port};
                (void)!::write(status[1], message, sizeof message);
            };
            if ((options & AsAnotherUser)
                && (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, gid) != 0 || ::syscall(SYS_setuid, uid) != 0)) {
                report(1, 0);
                ::_exit(127);
            }
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies leaves no listener
            const int one = 1;
            const int fd = ::socket(where.ss_family, SOCK_STREAM, 0);
            if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
                || ((options & SharedPort) && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
                || (where.ss_family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0)
                || ::bind(fd, reinterpret_cast<const sockaddr *>(&where), length) != 0 || ::listen(fd, 8) != 0) {
                report(2, 0);
                ::_exit(127);
            }
            sockaddr_storage bound{};
            socklen_t size = sizeof bound;
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size);
            report(0, ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                        : reinterpret_cast<sockaddr_in *>(&bound)->sin_port));
        });
        m_holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ::close(status[1]);
        int message[3] = {-1, 0, 0};
        ssize_t got;
        do {
            got = ::read(status[0], message, sizeof message);
        } while (got < 0 && errno == EINTR);
        ::close(status[0]);
        m_userRefused = message[0] == 1;
        m_port = quint16(message[2]);
        return got == ssize_t(sizeof message) && message[0] == 0 && m_holder.waitForStarted();
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_holder.processId(); }
    bool userRefused() const { return m_userRefused; }

private:
    QProcess m_holder;
    quint16 m_port = 0;
    bool m_userRefused = false;
};

// Two listeners under one port, `a` started before `b` or after it: a look-up that goes through
// the processes in the order they started meets either first. False when either does not listen
// (`userRefused()` tells when that is for want of another user).
struct ListenerAt
{
    const char *address;
    int options;
};

inline bool listenSideBySide(ForeignListener &a, ListenerAt at, ForeignListener &b, ListenerAt bAt, bool aFirst)
{
    ForeignListener &first = aFirst ? a : b;
    ForeignListener &second = aFirst ? b : a;
    const ListenerAt firstAt = aFirst ? at : bAt;
    const ListenerAt secondAt = aFirst ? bAt : at;
    // A number free on the first address may be another test's server on the second one.
    const PortReservation reserved;
    return reserved.port() && first.listen(reserved.port(), firstAt.address, firstAt.options)
           && second.listen(reserved.port(), secondAt.address, secondAt.options);
}
