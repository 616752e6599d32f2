#pragma once

#include "standin/HttpServer.h"

#include <QUrl>

#include <atomic>
#include <functional>

class QThread;

namespace standin {

// Runs a stand-in server inside the current process, on a thread of its own with an event loop,
// for tests that cannot start a separate process (e.g. under ThreadSanitizer, which stops
// reporting after a fork). The server still speaks over real sockets on 127.0.0.1.
class ServerThread
{
public:
    ServerThread() = default;
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // setup (routes) runs on the server's thread before it listens; tlsDir as --tls-dir (empty: plain).
    bool start(const std::function<void(HttpServer &)> &setup, const QString &tlsDir, QString *error = nullptr);
    void stop();

    QUrl url() const { return m_url; }
    QString hostAndPort() const { return QStringLiteral("%1:%2").arg(m_url.host()).arg(m_url.port()); }
    // Thread-safe parts of the running server.
    Faults &faults() { return m_server->faults(); }
    RequestLog &requestLog() { return m_server->requestLog(); }

private:
    QThread *m_thread = nullptr;
    HttpServer *m_server = nullptr;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_finished{false};
    QUrl m_url;
};

} // namespace standin
