/*
 * Runs an HttpServer on a thread of its own and hands its address back to the caller. start()
 * blocks until that thread either listens or has failed, so m_server and m_url are set before it
 * returns true. The server is created, driven and deleted on its thread; stop() only raises a flag
 * there and joins. Both the destructor and start() go through stop(), which leaves the object
 * ready for another start().
 */
#include "standin/ServerThread.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace standin {

ServerThread::~ServerThread()
{
    stop();
}

bool ServerThread::start(const std::function<void(HttpServer &)> &setup, const QString &tlsDir, QString *error)
{
    stop();
    // std primitives (not Qt's) so that ThreadSanitizer sees the hand-over.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    auto release = [&] {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    };
    bool ok = false;
    QString failure;
    // The lambda borrows start()'s locals by reference. After release() it may touch only members
    // and its own locals, because start() may already have returned.
    m_thread = QThread::create([&, this] {
        auto *server = new HttpServer;
        setup(*server);
        if (!tlsDir.isEmpty() && !server->setTls(QDir(tlsDir).filePath(QStringLiteral("server.pem")), QDir(tlsDir).filePath(QStringLiteral("server.key")), &failure)) {
            delete server;
            release();
            return;
        }
        if (!server->start(QHostAddress::LocalHost, 0)) {
            failure = server->errorString();
            delete server;
            release();
            return;
        }
        m_server = server;
        m_url = server->baseUrl();
        ok = true;
        // stop() raises m_quit; a timer of this thread sees it (no cross-thread posting).
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_quit.load())
                loop.quit();
        });
        poll.start(20);
        // Released only once server, address and poll timer are in place; the mutex publishes
        // m_server, m_url and ok to the caller.
        release();
        loop.exec();
        server->shutdown();
        delete server;
        m_finished.store(true); // seen by stop() (QThread::wait() alone is invisible to sanitizers)
    });
    m_thread->setObjectName(QStringLiteral("standin-server"));
    m_thread->start();
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
    if (!ok) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        if (error)
            *error = failure;
    }
    return ok;
}

void ServerThread::stop()
{
    if (!m_thread)
        return;
    m_quit.store(true);
    // The thread notices the flag at its next 20 ms tick, then shuts the server down.
    m_thread->wait();
    while (!m_finished.load())
        QThread::yieldCurrentThread();
    delete m_thread;
    m_thread = nullptr;
    m_server = nullptr;
    // Without this reset, the next server would quit at its first tick.
    m_quit.store(false);
    m_finished.store(false);
}

} // namespace standin
