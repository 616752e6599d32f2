#pragma once

// Runs a function on a thread of its own that the kernel refuses netlink sockets, as a sandbox
// does that filters them: what the socket diagnostics would tell must come from elsewhere there.
// Only that thread is filtered (a seccomp filter without TSYNC), and it ends with the call.
// Nothing where the filter cannot be installed (the test then skips).
// Watch refuses them too, from the thread that installs it on, and says which thread asked.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace withoutnetlink {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// Installs on the calling thread a seccomp filter that answers socket(AF_NETLINK, _, protocol)
// with `action`, for every protocol when `protocol` is negative; what seccomp() returns (the
// listener's descriptor with SECCOMP_FILTER_FLAG_NEW_LISTENER), or -1.
inline long filterNetlinkSockets(unsigned action, int protocol = -1, unsigned flags = 0)
{
    if (kArch == 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    const unsigned char protocolCheck = protocol < 0 ? 0 : 2;
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, static_cast<unsigned char>(3 + protocolCheck)),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, static_cast<unsigned char>(1 + protocolCheck)),
    };
    if (protocolCheck) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(protocol), 0, 1));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
}

// socket(AF_NETLINK, ...) fails with EACCES on the calling thread from now on.
inline bool refuseOnThisThread()
{
    if (filterNetlinkSockets(SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)) != 0)
        return false;
    // The filter holds: a netlink socket is refused.
    const int probe = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe >= 0)
        ::close(probe);
    return probe < 0 && errno == EACCES;
}

template<typename F>
auto run(F &&f) -> std::optional<decltype(f())>
{
    std::optional<decltype(f())> result;
    std::thread([&] {
        if (refuseOnThisThread())
            result = f();
    }).join();
    return result;
}

// From install() on, every request for a socket of the kernel's socket diagnostics
// (socket(AF_NETLINK, _, NETLINK_SOCK_DIAG)) made by the installing thread, by the threads it
// starts afterwards or by the programs they run goes to a watcher thread: it hands `asked` the
// asking thread's id, holds the request while `asked` runs, and then refuses it (EACCES), as a
// sandbox that filters netlink does. The filter stays for the life of those threads; once the
// Watch is gone, their requests fail all the same (ENOSYS).
class Watch
{
public:
    explicit Watch(std::function<void(pid_t tid)> asked) : m_asked(std::move(asked)) {}
    ~Watch()
    {
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool install()
    {
        m_fd = int(filterNetlinkSockets(SECCOMP_RET_USER_NOTIF, NETLINK_SOCK_DIAG, SECCOMP_FILTER_FLAG_NEW_LISTENER));
        if (m_fd < 0)
            return false;
        m_watcher = std::thread([this] { watch(); });
        return true;
    }

private:
    void watch()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN))
                continue;
            seccomp_notif request;
            std::memset(&request, 0, sizeof request);
            if (::ioctl(m_fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
                continue;
            m_asked(pid_t(request.pid));
            seccomp_notif_resp answer;
            std::memset(&answer, 0, sizeof answer);
            answer.id = request.id;
            answer.error = -EACCES;
            ::ioctl(m_fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
        }
    }

    std::function<void(pid_t)> m_asked;
    std::atomic_bool m_stop{false};
    std::thread m_watcher;
    int m_fd = -1;
};

} // namespace withoutnetlink
