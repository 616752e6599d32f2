/*
 * Keeps one background thread connected to the pipe and turns its packets into signals. listen()
 * repeats connect, peer check, receive, decodePipePacket() and State::deliver(), and pauses before
 * it tries again. The object and its thread share a State: `running` asks the thread to go on,
 * `ended` says that it has let go of the socket. start() has to see `ended` before it launches
 * another thread on the same State, and all waits use the one condition variable `wake`.
 */
#include "service/FrontendListener.h"

#include "config/AppGlobal.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpWorker.h"
#include "platform/Platform.h"
#include "service/LocalService.h"
#include "wire/WireJson.h"

#include <QStringDecoder>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
constexpr int kMaxMessage = 65536;
}

struct FrontendListener::State
{
    // Guards running, ended and owner. The socket is used without it, so requestStop() can shut
    // the socket down while the thread is blocked in receive().
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    // True from the beginning, so the first start() has no thread to wait for.
    bool ended = true;
    FrontendListener *owner = nullptr; // cleared when the listener object goes away
    platform::MessageSocket socket;

    bool isRunning()
    {
        std::lock_guard lock(mutex);
        return running;
    }
    // Waits `ms` unless the listener is stopped meanwhile; false when it was.
    bool pause(int ms)
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping too, so a stop requested earlier makes this
        // return false at once.
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running; });
    }
    // The flag is cleared before the socket is shut down: a receive() that returns because of it
    // then finds isRunning() false and is not taken for a failure.
    void requestStop()
    {
        {
            std::lock_guard lock(mutex);
            running = false;
        }
        socket.shutdown();
        wake.notify_all();
    }
    // Emits with the mutex held, so the destructor, which clears owner under the same mutex,
    // cannot get past that step during an emit. A directly connected slot must therefore not call
    // running(), start() or stop(), which lock it again.
    void deliver(const QJsonObject &message)
    {
        std::lock_guard lock(mutex);
        if (owner && running)
            Q_EMIT owner->message_ing(message);
    }
};

// The listener whose thread runs now (at most one per process).
PipePacket decodePipePacket(const QByteArray &packet)
{
    PipePacket out;
    if (packet.isEmpty())
        return out;
    // Stateless makes a sequence cut off at the packet's end an error instead of keeping it for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(packet);
    if (utf8.hasError()) {
        out.kind = PipePacket::Malformed;
        out.error = QStringLiteral("invalid UTF-8");
        return out;
    }
    // Set before parsing, so listen() can trace the text of a packet that is not JSON.
    out.text = text;
    const std::optional<JsonValue> value = JsonValue::parse(packet, &out.error);
    if (!value) {
        out.kind = PipePacket::Malformed;
        return out;
    }
    if (value->isObject()) { // valid JSON of another kind is no progress message: dropped
        out.kind = PipePacket::Message;
        out.message = value->toQJson().toObject();
    }
    return out;
}

static std::mutex s_activeMutex;
// Weak, so that it does not keep the state of a finished listener alive.
static std::weak_ptr<FrontendListener::State> s_active;

enum class Outcome { Stopped, Closed, BadMessage, Failed };

static void listen(const std::shared_ptr<FrontendListener::State> &st, const QString &pipeName)
{
    const int unit = intervalFromEnv("ZELVARO_PIPE_RETRY_MS", 1000);
    QString unusable;
    if (!platform::socketPathFits(pipeName, &unusable)) {
        // No attempt could ever connect: said once, and the listener waits to be stopped.
        trace(QStringLiteral("无法使用后端管道: ") + unusable);
        appglobal.pipebusState = false;
        // Each full minute returns true and waits again; a stop returns false, the connect loop
        // below is skipped and the thread still reports `ended`.
        while (st->pause(60000)) {
        }
    }
    while (st->isRunning()) {
        trace(QStringLiteral("尝试连接后端管道..."));
        QString error;
        const platform::MessageSocket::Status opened = st->socket.connectTo(pipeName, &error);
        if (opened == platform::MessageSocket::Status::NotFound) {
            trace(QStringLiteral("管道不存在，等待后端启动..."));
            appglobal.pipebusState = false;
            // With a unit of 1000 this waits 1 s and then 2 s, or leaves early when stopped in the
            // first wait.
            if (st->pause(unit))
                st->pause(2 * unit);
            continue;
        }
        if (opened != platform::MessageSocket::Status::Ok) {
            trace(QStringLiteral("连接错误: ") + error);
            appglobal.pipebusState = false;
            st->pause(2 * unit);
            continue;
        }
        if (!localservice::peerIsOurs(st->socket.peerPid(), st->socket.peerUid())) {
            trace(QStringLiteral("连接错误: 管道的另一端不是本程序启动的服务进程"));
            st->socket.close();
            appglobal.pipebusState = false;
            st->pause(2 * unit);
            continue;
        }
        trace(QStringLiteral("已连接后端管道，开始接收消息..."));
        appglobal.pipebusState = true;

        Outcome outcome = Outcome::Stopped;
        QByteArray packet;
        while (st->isRunning()) {
            const platform::MessageSocket::Status got = st->socket.receive(&packet, kMaxMessage, &error);
            // Checked before the status is looked at: after a stop the outcome stays Stopped,
            // whatever receive() returned.
            if (!st->isRunning())
                break;
            if (got == platform::MessageSocket::Status::Closed) {
                outcome = Outcome::Closed;
                break;
            }
            if (got == platform::MessageSocket::Status::Truncated) {
                trace(QStringLiteral("监听错误: ") + error);
                outcome = Outcome::BadMessage;
                break;
            }
            if (got != platform::MessageSocket::Status::Ok) {
                trace(QStringLiteral("连接错误: ") + error);
                outcome = Outcome::Failed;
                break;
            }
            const PipePacket decoded = decodePipePacket(packet);
            if (!decoded.text.isNull())
                trace(QStringLiteral("收到消息: ") + decoded.text);
            if (decoded.kind == PipePacket::Malformed) {
                trace(QStringLiteral("监听错误: ") + decoded.error);
                outcome = Outcome::BadMessage;
                break;
            }
            if (decoded.kind == PipePacket::Message)
                st->deliver(decoded.message);
        }

        switch (outcome) {
        case Outcome::Stopped:
            st->socket.close();
            break;
        case Outcome::Closed:
            trace(QStringLiteral("管道已关闭，尝试重连..."));
            st->pause(unit);
            st->socket.close();
            st->pause(2 * unit);
            break;
        case Outcome::BadMessage:
        case Outcome::Failed:
            st->socket.close();
            appglobal.pipebusState = false;
            st->pause(2 * unit);
            break;
        }
    }
    st->socket.close();
    {
        std::lock_guard lock(st->mutex);
        // Set only after the socket is closed, because a waiting start() may hand the same socket
        // to a new thread as soon as it sees this.
        st->ended = true;
    }
    st->wake.notify_all();
}

QString FrontendListener::defaultPipeName()
{
    return localservice::pipePath();
}

FrontendListener::FrontendListener(QObject *parent, const QString &pipe_name)
    : QObject(parent), pipe_name(pipe_name), m_state(std::make_shared<State>())
{
    m_state->owner = this;
}

FrontendListener::~FrontendListener()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->owner = nullptr;
    }
    m_state->requestStop(); // the thread ends by itself; it holds its own reference to the state
}

// True from start() until a stop is requested, whether or not the pipe is connected.
bool FrontendListener::running() const
{
    return m_state->isRunning();
}

void FrontendListener::start()
{
    if (m_state->isRunning()) {
        trace(QStringLiteral("监听器已在运行"));
        appglobal.pipebusState = true;
        return;
    }
    {
        std::lock_guard lock(s_activeMutex);
        // The other thread is not waited for: deliver() tests `running` under the mutex, so it
        // emits nothing more once requestStop() has cleared it.
        if (std::shared_ptr<State> other = s_active.lock(); other && other != m_state)
            other->requestStop();
        s_active = m_state;
    }
    {
        std::unique_lock lock(m_state->mutex);
        // A stopped thread of this object may still be on its way out; it owns the socket till then.
        m_state->wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_state->ended; });
        if (!m_state->ended)
            return;
        // Both flags change before the thread exists, so its first isRunning() is true and a
        // stop() right after start() waits for it.
        m_state->running = true;
        m_state->ended = false;
    }
    std::thread([st = m_state, name = pipe_name] { runGuarded([&] { listen(st, name); }); }).detach();
    trace(QStringLiteral("前端监听器启动"));
}

// Returns without waiting when no thread was started, since `ended` is then true. The wait
// releases the mutex, which the thread needs to set `ended`.
void FrontendListener::stop()
{
    m_state->requestStop();
    std::unique_lock lock(m_state->mutex);
    m_state->wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_state->ended; });
    lock.unlock();
    trace(QStringLiteral("前端监听器停止"));
}
