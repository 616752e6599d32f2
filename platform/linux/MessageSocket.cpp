/*
 * Passes whole messages between local processes over Unix sockets of type SOCK_SEQPACKET, which
 * keep message boundaries. MessageServer binds a path and hands out a MessageSocket for each
 * accepted connection; a client gets one through connectTo(). Both hold their descriptor in an
 * atomic that is -1 when closed. shutdown() ends the traffic but keeps the descriptor, while
 * close() gives it up, and for the server also removes the socket file. Each path passes
 * socketPathFits() before it is copied into an address.
 */
#include "platform/Platform.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

static QString errnoText(const char *call, int err)
{
    return QStringLiteral("%1: [%2] %3").arg(QLatin1String(call)).arg(err).arg(QString::fromLocal8Bit(std::strerror(err)));
}

bool socketPathFits(const QString &path, QString *why)
{
    const QByteArray encoded = QFile::encodeName(path);
    // One byte is kept for the terminating zero: with Linux's 108-byte sun_path the limit is 107.
    // It counts encoded bytes, so a Chinese character in UTF-8 takes three.
    constexpr size_t limit = sizeof(sockaddr_un::sun_path) - 1;
    if (encoded.isEmpty()) {
        if (why)
            *why = QStringLiteral("no socket path");
        return false;
    }
    if (size_t(encoded.size()) > limit) {
        if (why)
            *why = QStringLiteral("the socket path is %1 bytes long, and a Unix socket's takes at most %2: %3")
                       .arg(encoded.size())
                       .arg(limit)
                       .arg(path);
        return false;
    }
    return true;
}

static bool socketAddress(const QString &path, sockaddr_un *addr, socklen_t *len, QString *error)
{
    if (!socketPathFits(path, error))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    // Clearing the whole structure also supplies the zero that ends the path, which lstat and
    // unlink rely on later.
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, encoded.constData(), size_t(encoded.size()));
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(encoded.size()) + 1);
    return true;
}

qint64 currentUid()
{
    return qint64(::getuid());
}

// ---- MessageSocket ----

MessageSocket::MessageSocket() = default;

// Takes over the descriptor; the destructor closes it.
MessageSocket::MessageSocket(int fd) : m_fd(fd) {}

MessageSocket::~MessageSocket()
{
    close();
}

bool MessageSocket::isOpen() const
{
    return m_fd.load() >= 0;
}

// Drops any earlier connection first, even if the new one then fails. NotFound means that no
// server is listening at the path, while Failed covers every other error.
MessageSocket::Status MessageSocket::connectTo(const QString &path, QString *error)
{
    close();
    sockaddr_un addr;
    socklen_t len = 0;
    if (!socketAddress(path, &addr, &len, error))
        return Status::Failed;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = errnoText("socket", errno);
        return Status::Failed;
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        // Saved at once, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (error)
            *error = errnoText("connect", err);
        // Refused: a socket file with nobody behind it, such as one left by a killed server.
        return err == ENOENT || err == ECONNREFUSED ? Status::NotFound : Status::Failed;
    }
    m_fd = fd;
    return Status::Ok;
}

MessageSocket::Status MessageSocket::receive(QByteArray *message, int maxSize, QString *error)
{
    const int fd = m_fd.load();
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("recv: socket closed");
        return Status::Closed;
    }
    message->resize(maxSize);
    for (;;) {
        // With MSG_TRUNC the call returns the message's real length even when the buffer is
        // smaller. For a maxSize of 4096 and a message of 5000 bytes n is 5000, and the message is
        // reported as Truncated rather than passed on cut short.
        const ssize_t n = ::recv(fd, message->data(), size_t(maxSize), MSG_TRUNC);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            message->clear();
            if (error)
                *error = errnoText("recv", err);
            return err == ECONNRESET ? Status::Closed : Status::Failed;
        }
        if (n > maxSize) {
            message->clear();
            if (error)
                *error = QStringLiteral("recv: message of %1 bytes exceeds %2").arg(n).arg(maxSize);
            return Status::Truncated;
        }
        message->resize(int(n));
        if (n > 0)
            return Status::Ok;
        // Zero bytes: an empty message, or the end of the connection.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        // A poll without waiting tells the two apart: an ended connection has a hang-up flag set,
        // an empty message on a live one has not. Calling shutdown() on this side ends up here
        // too.
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
            if (error)
                *error = QStringLiteral("recv: connection closed by peer");
            // POLLNVAL means the descriptor itself is no longer open, so it was closed on this
            // side and not by the peer.
            return (p.revents & POLLNVAL) ? Status::Interrupted : Status::Closed;
        }
        return Status::Ok;
    }
}

// A negative timeout blocks until the message is taken. Otherwise the timeout bounds each single
// wait for room, and a retry starts a new one.
bool MessageSocket::send(const QByteArray &message, int timeoutMs, QString *error)
{
    const int fd = m_fd.load();
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("send: socket closed");
        return false;
    }
    for (;;) {
        if (timeoutMs >= 0) {
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, timeoutMs);
            if (r == 0) {
                if (error)
                    *error = QStringLiteral("send: peer does not read");
                return false;
            }
            if (r < 0 && errno == EINTR)
                continue;
        }
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a signal that would
        // end the process. MSG_DONTWAIT keeps the call from blocking past the timeout if the room
        // poll saw is gone again.
        const ssize_t n = ::send(fd, message.constData(), size_t(message.size()),
                                 MSG_NOSIGNAL | (timeoutMs >= 0 ? MSG_DONTWAIT : 0));
        // A packet socket takes a message whole or not at all, so there is no remainder to send.
        if (n >= 0)
            return true;
        const int err = errno;
        if (err == EINTR || (timeoutMs >= 0 && (err == EAGAIN || err == EWOULDBLOCK)))
            continue;
        if (error)
            *error = errnoText("send", err);
        return false;
    }
}

qint64 MessageSocket::peerPid() const
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = m_fd.load();
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    // The kernel gives 0 for a process that has no number in our PID namespace; that becomes -1 as
    // well.
    return cred.pid > 0 ? qint64(cred.pid) : -1;
}

qint64 MessageSocket::peerUid() const
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = m_fd.load();
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return qint64(cred.uid);
}

// Wakes a thread blocked in receive(), which then sees the end of the connection. The descriptor
// stays open, so its number can't be reused under that thread.
void MessageSocket::shutdown()
{
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void MessageSocket::close()
{
    // The exchange lets just one caller get the descriptor, so it is closed once even if two
    // threads call this.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

// ---- MessageServer ----

MessageServer::~MessageServer()
{
    close();
}

bool MessageServer::listen(const QString &path, QString *error)
{
    close();
    sockaddr_un addr;
    socklen_t len = 0;
    if (!socketAddress(path, &addr, &len, error))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = errnoText("socket", errno);
        return false;
    }
    // A socket file left by a process that is gone: only a socket is ever removed.
    struct stat st {};
    // lstat looks at the entry itself, so a link at this path is refused and not followed.
    if (::lstat(addr.sun_path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            ::close(fd);
            if (error)
                *error = QStringLiteral("not a socket: ") + path;
            return false;
        }
        ::unlink(addr.sun_path);
    }
    // bind creates the file with 0777 less the umask, here 0600, so it is never open to others,
    // not even briefly. The umask belongs to the whole process and is put back straight away.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len);
    const int bindErr = errno;
    ::umask(old);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        // umask and close ran in between, so bind's error comes from the saved copy.
        const int err = bound != 0 ? bindErr : errno;
        ::close(fd);
        if (error)
            *error = errnoText(bound != 0 ? "bind" : "listen", err);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

// Blocks until a client connects. A null result with error untouched means the server was already
// closed.
std::unique_ptr<MessageSocket> MessageServer::accept(QString *error)
{
    for (;;) {
        const int fd = m_fd.load();
        if (fd < 0)
            return nullptr;
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
            return std::make_unique<MessageSocket>(c);
        const int err = errno;
        // The client gave up before it was accepted; the server goes on to the next one.
        if (err == EINTR || err == ECONNABORTED)
            continue;
        if (error)
            *error = errnoText("accept", err);
        return nullptr;
    }
}

// Makes a blocked accept() fail and return, while the socket file stays until close().
void MessageServer::shutdown()
{
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void MessageServer::close()
{
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
        if (!m_path.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
    }
}

// Removes the file only if it is a socket that refuses connections, and returns true only if it
// was removed. A path that is missing, or where a server answers, is left alone.
bool removeStaleSocket(const QString &path)
{
    sockaddr_un addr;
    socklen_t len = 0;
    if (!socketAddress(path, &addr, &len, nullptr))
        return false;
    struct stat before {};
    if (::lstat(addr.sun_path, &before) != 0 || !S_ISSOCK(before.st_mode))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a refusal proves that nobody listens; other errors, such as a lack of permission, prove
    // nothing.
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    if (!refused)
        return false;
    // The same file still: not one that a new server has put in its place meanwhile.
    struct stat now {};
    // Device and inode number together identify a file, so a different pair means the path now
    // names another one.
    if (::lstat(addr.sun_path, &now) != 0 || now.st_ino != before.st_ino || now.st_dev != before.st_dev)
        return false;
    return ::unlink(addr.sun_path) == 0;
}

} // namespace platform
