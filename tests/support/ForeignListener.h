#pragma once

// A socket listening on 127.0.0.1:`port` that another process of this user holds, as another
// program's service would: a `sleep` that inherited it. The test process itself keeps no
// descriptor of it, so the only process that holds it is that other one, started after the
// test's own children.

#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class ForeignListener
{
public:
    ForeignListener() = default;
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;
    ~ForeignListener()
    {
        m_holder.kill();
        m_holder.waitForFinished();
    }

    bool listen(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            return false;
        }
        // Kept open across the exec in the child alone.
        m_holder.setChildProcessModifier([fd] { ::fcntl(fd, F_SETFD, 0); });
        m_holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        const bool started = m_holder.waitForStarted();
        ::close(fd);
        return started;
    }

private:
    QProcess m_holder;
};
