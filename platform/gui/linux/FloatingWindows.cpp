/*
 * Talks to sway over its IPC socket to tell how it shows a window of this process, to resize a
 * floating one, and to report where sway puts it. A query opens a SwayIpc for the length of the
 * call, fetches the whole tree and picks the node whose pid and title fit; a resize then sends its
 * command over the same connection. A watch keeps a connection for itself, since events come
 * unasked and would get between a question and its answer. Its events pass from the socket
 * notifier through a byte buffer, are cut into messages and filtered, and reach the callback as
 * rectangles.
 */
#include "platform/gui/PlatformGui.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// sway's IPC: "i3-ipc", the payload's length and the message's type (both 32 bits, the machine's
// order), the payload. sway answers each message with one of the same type.
constexpr char kMagic[] = "i3-ipc";
// The terminating zero is not sent: 7 - 1 = 6 bytes.
constexpr qsizetype kMagicSize = sizeof kMagic - 1;
// 6 bytes of magic and two 32-bit fields make 14.
constexpr qsizetype kHeaderSize = kMagicSize + 8;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kGetTree = 4;
// The top bit marks an event, so its type cannot equal that of an answer to one of the messages
// above.
constexpr std::uint32_t kWindowEvent = 0x80000003;
// The limit for one poll: it starts anew after each piece sent or received, so a long answer may
// take longer in total.
constexpr int kAnswerMs = 1000;
// 64 MiB, the bound both for an answer's body and for event bytes not yet taken.
constexpr qsizetype kAnswerLimit = 64 << 20;

// One blocking connection, closed with the object. It is not copied, as two owners would close the
// same descriptor.
class SwayIpc
{
public:
    // Leaves m_fd at -1 off Wayland, without a usable SWAYSOCK or when connecting fails; ask()
    // then answers null.
    SwayIpc()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return;
        const QByteArray path = qgetenv("SWAYSOCK");
        sockaddr_un address{};
        // Strictly shorter than sun_path, so that a zero from the cleared address still ends the
        // path: 107 bytes at most where the field holds 108.
        if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
            return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            // Keeps the destructor from closing the descriptor a second time.
            m_fd = -1;
        }
    }
    ~SwayIpc()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SwayIpc(const SwayIpc &) = delete;
    SwayIpc &operator=(const SwayIpc &) = delete;

    // sway's answer to the message; null without one.
    QJsonDocument ask(std::uint32_t type, const QByteArray &payload)
    {
        if (m_fd < 0)
            return {};
        QByteArray message(kMagic, kMagicSize);
        const std::uint32_t header[2] = {std::uint32_t(payload.size()), type};
        message.append(reinterpret_cast<const char *>(header), sizeof header);
        message.append(payload);
        if (!sendAll(message))
            return {};
        const QByteArray head = receive(kHeaderSize);
        if (head.size() != kHeaderSize || !head.startsWith(QByteArray(kMagic, kMagicSize)))
            return {};
        std::uint32_t answer[2];
        std::memcpy(answer, head.constData() + kMagicSize, sizeof answer);
        // The length is checked before receive() allocates that much. An event arriving ahead of
        // the answer has another type and also ends the question with null.
        if (answer[1] != type || answer[0] > std::uint32_t(kAnswerLimit))
            return {};
        const QByteArray body = receive(qsizetype(answer[0]));
        return body.size() == qsizetype(answer[0]) ? QJsonDocument::fromJson(body) : QJsonDocument();
    }

    int fd() const { return m_fd; }

    // Reads what has come in without waiting; false once sway has closed the socket.
    bool readAvailable(QByteArray &into)
    {
        char chunk[4096];
        for (;;) {
            // The socket itself blocks, so each call asks not to wait; the loop runs until the
            // socket is drained.
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                into.append(chunk, n);
                if (into.size() > kAnswerLimit)
                    return false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // An empty socket is the normal end and gives true; n == 0 means sway closed it and
            // gives false, as does another error.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    // Takes one whole message off the front of `data`: its type and payload; false while none is whole.
    static bool takeMessage(QByteArray &data, std::uint32_t &type, QByteArray &payload)
    {
        if (data.size() < kHeaderSize)
            return false;
        if (!data.startsWith(QByteArray(kMagic, kMagicSize))) {
            data.clear(); // not sway's: nothing after it can be read either
            return false;
        }
        std::uint32_t header[2];
        std::memcpy(header, data.constData() + kMagicSize, sizeof header);
        // The part that has come stays in `data` for the next read: with a payload length of 100,
        // nothing is taken until 114 bytes are there.
        if (data.size() < kHeaderSize + qsizetype(header[0]))
            return false;
        type = header[1];
        payload = data.mid(kHeaderSize, qsizetype(header[0]));
        data.remove(0, kHeaderSize + qsizetype(header[0]));
        return true;
    }

private:
    // Waits until the socket is ready; false on timeout or error. A hang-up alone passes, because
    // bytes sent before it can still be read, and recv() then reports the end.
    bool wait(short events)
    {
        pollfd p{m_fd, events, 0};
        int ready;
        do
            ready = ::poll(&p, 1, kAnswerMs);
        while (ready < 0 && errno == EINTR);
        return ready > 0 && !(p.revents & (POLLERR | POLLNVAL));
    }
    bool sendAll(const QByteArray &data)
    {
        for (qsizetype sent = 0; sent < data.size();) {
            if (!wait(POLLOUT))
                return false;
            // May take only part of the data, so the loop goes on from `sent`. MSG_NOSIGNAL turns
            // a closed socket into an error instead of a SIGPIPE, which would end the process.
            const ssize_t n = ::send(m_fd, data.constData() + sent, std::size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    // Returns exactly `size` bytes or an empty array, never a part; callers compare the size to
    // tell failure.
    QByteArray receive(qsizetype size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype got = 0; got < size;) {
            if (!wait(POLLIN))
                return {};
            const ssize_t n = ::recv(m_fd, data.data() + got, std::size_t(size - got), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            got += n;
        }
        return data;
    }

    int m_fd = -1;
};

// Whether the node of sway's tree is `window`, a window of this process with its title (which Qt
// gives the compositor followed by the application's display name, where it has one).
bool isWindow(const QJsonObject &node, const QWindow *window)
{
    // Nodes without a pid, such as outputs and workspaces, read as -1, which no process has.
    if (!window || node.value(QLatin1String("pid")).toInteger(-1) != ::getpid())
        return false;
    const QString name = node.value(QLatin1String("name")).toString();
    const QString displayName = QGuiApplication::applicationDisplayName();
    // With the title "Notes" and the display name "App", both "Notes" and "Notes — App" fit.
    return name == window->title()
           || (!displayName.isEmpty() && name == window->title() + QStringLiteral(" \u2014 ") + displayName);
}

// The node of sway's tree that is `window`: the one window of this process with its title.
QJsonObject windowNode(SwayIpc &ipc, const QWindow *window)
{
    if (!window)
        return {};
    QJsonObject found;
    int matches = 0;
    // A std::function, because the lambda calls itself by name for the children.
    const std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
        if (isWindow(node, window)) {
            found = node;
            ++matches;
        }
        // sway lists floating windows apart from the tiled ones, so both lists are walked.
        for (const char *children : {"nodes", "floating_nodes"})
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                walk(child.toObject());
    };
    walk(ipc.ask(kGetTree, {}).object());
    // Two windows with the same title cannot be told apart; no node is given rather than perhaps
    // the wrong one.
    return matches == 1 ? found : QJsonObject();
}

// sway's window events on a connection of their own: where sway now shows `window` when it has
// moved it (to another output or workspace) or floated it.
class FloatingWatch : public QObject
{
public:
    // `context` becomes the parent and ends the watch when it is destroyed. The window may go
    // earlier: m_window is then null and isWindow() matches nothing.
    FloatingWatch(QWindow *window, QObject *context, std::function<void(const QRect &)> moved)
        : QObject(context), m_window(window), m_moved(std::move(moved))
    {
        // ask() reads the subscription's answer before the notifier exists, so read() starts with
        // events. If it fails, the object stays idle.
        if (m_ipc.fd() < 0 || !m_ipc.ask(kSubscribe, QByteArrayLiteral("[\"window\"]")).object().value(QLatin1String("success")).toBool())
            return;
        m_notifier = new QSocketNotifier(m_ipc.fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FloatingWatch::read);
    }

private:
    void read()
    {
        if (!m_ipc.readAvailable(m_data)) {
            // A closed socket stays readable, and the notifier would fire without end.
            m_notifier->setEnabled(false);
            return;
        }
        std::uint32_t type;
        QByteArray payload;
        while (SwayIpc::takeMessage(m_data, type, payload)) {
            if (type != kWindowEvent)
                continue;
            const QJsonObject event = QJsonDocument::fromJson(payload).object();
            const QString change = event.value(QLatin1String("change")).toString();
            const QJsonObject node = event.value(QLatin1String("container")).toObject();
            // The type is the one after the change: a window that has just been tiled, or a tiled
            // one that moved, is passed over.
            if ((change != QLatin1String("move") && change != QLatin1String("floating")) || !isWindow(node, m_window)
                || node.value(QLatin1String("type")).toString() != QLatin1String("floating_con"))
                continue;
            const QJsonObject r = node.value(QLatin1String("rect")).toObject();
            m_moved(QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                          r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt()));
        }
    }

    SwayIpc m_ipc;
    QPointer<QWindow> m_window;
    std::function<void(const QRect &)> m_moved;
    QSocketNotifier *m_notifier = nullptr;
    // Bytes of a message still incomplete, kept from one read() to the next.
    QByteArray m_data;
};

} // namespace

// Unknown also covers a missing connection and a title shared by several windows.
CompositorWindowKind compositorWindowKind(const QWindow *window)
{
    SwayIpc ipc;
    const QString type = windowNode(ipc, window).value(QLatin1String("type")).toString();
    if (type == QLatin1String("floating_con"))
        return CompositorWindowKind::Floating;
    if (type == QLatin1String("con"))
        return CompositorWindowKind::Tiled;
    return CompositorWindowKind::Unknown;
}

// True only if sway reports success for both the resize and the move to the centre.
bool resizeFloatingWindow(const QWindow *window, const QSize &size)
{
    SwayIpc ipc;
    const QJsonObject node = windowNode(ipc, window);
    if (node.value(QLatin1String("type")).toString() != QLatin1String("floating_con") || size.isEmpty())
        return false;
    // The comma keeps the con_id criteria in force for the move; after a semicolon it would apply
    // to the focused window. For id 12 and 800 x 600: "[con_id=12] resize set width 800 px height
    // 600 px, move position center".
    const QByteArray command = QStringLiteral("[con_id=%1] resize set width %2 px height %3 px, move position center")
                                   .arg(node.value(QLatin1String("id")).toInteger())
                                   .arg(size.width())
                                   .arg(size.height())
                                   .toUtf8();
    const QJsonArray results = ipc.ask(kRunCommand, command).array();
    // No answer gives an empty array, which the loop below would let through as success.
    if (results.isEmpty())
        return false;
    for (const QJsonValue &result : results)
        if (!result.toObject().value(QLatin1String("success")).toBool())
            return false;
    return true;
}

// Needs a context, since nothing else would own the watch.
void watchFloatingWindow(QWindow *window, QObject *context, std::function<void(const QRect &)> moved)
{
    if (window && context)
        new FloatingWatch(window, context, std::move(moved));
}

} // namespace platform
