#pragma once

#include "standin/Faults.h"
#include "standin/HttpMessage.h"

#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>

class QThread;

namespace standin {

// Requests the server has seen, for tests that check what a client sent. Thread-safe.
class RequestLog
{
public:
    struct Entry
    {
        QByteArray method;
        QByteArray target;
        QString path;
        Headers headers;
        quint64 connectionId = 0;
        int status = 0;
        qint64 bodyBytes = 0; // body bytes actually sent
        int faultRule = 0;
        bool complete = false; // the whole answer went out
    };
    int append(const Entry &e); // returns the entry's index
    void finish(int index, int status, qint64 bodyBytes, bool complete);
    void clear();
    QJsonArray toJson() const;
    QList<Entry> entries() const;

private:
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    int m_base = 0; // index of m_entries[0] (entries before a clear keep their indexes)
    static constexpr int kMaxEntries = 20000;
};

// A small HTTP/1.1 server for the stand-ins: plain or TLS, keep-alive, routing by method and path,
// answers streamed from memory, a file or a generator, single Range requests (206 with
// Content-Range), and fault injection per endpoint (see Faults.h).
//
// Every connection runs on a thread of its own, so handlers are called on connection threads and
// must be thread-safe. A test that starts a stand-in asks for its test controls
// (setTestControls); without them every path under the control prefix or under "/_stub" is an
// ordinary 404, whatever routes exist there. With them, requests whose path starts with the
// control prefix ("/_control" unless changed) are answered by the server itself:
//   GET    /_control/ping            {"ok": true}
//   GET    /_control/requests        the request log as a JSON array
//   DELETE /_control/requests        clears the log (POST /_control/requests/clear too)
//   GET    /_control/faults          the fault rules
//   POST   /_control/faults          adds a rule: JSON {"rule": "..."} or JSON/form fields
//   DELETE /_control/faults          removes every rule (POST /_control/faults/clear too)
//   DELETE /_control/faults/<id>     removes one rule
// Control requests are neither logged nor subject to faults.
class HttpServer : public QTcpServer
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(HttpRequest &)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Exact path, or a prefix when the text ends with "*". Method "*" matches any method.
    void route(const QByteArray &method, const QString &path, Handler handler);
    // Whole-path regular expression (anchored); captures are in HttpRequest::match.
    void route(const QByteArray &method, const QRegularExpression &pattern, Handler handler);
    // Hook that may replace an answer before it is sent (e.g. extra headers); called on
    // connection threads.
    void setResponseHook(std::function<void(const HttpRequest &, HttpResponse &)> hook);

    bool setTls(const QString &certFile, const QString &keyFile, QString *error);
    bool isTls() const { return m_tls; }
    void setControlPrefix(const QString &prefix) { m_controlPrefix = prefix; }
    // Off by default; set before start().
    void setTestControls(bool on) { m_testControls = on; }
    bool testControls() const { return m_testControls; }

    bool start(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    QUrl baseUrl() const; // e.g. https://127.0.0.1:43127

    Faults &faults() { return m_faults; }
    RequestLog &requestLog() { return m_log; }

    // Closes the listening socket, asks every connection to end and waits for them.
    void shutdown();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Route
    {
        enum Kind { Exact, Prefix, Pattern } kind = Exact;
        QByteArray method;
        QString text;
        QRegularExpression pattern;
        Handler handler;
    };
    friend class Connection;
    HttpResponse dispatch(HttpRequest &req);
    HttpResponse control(HttpRequest &req);
    void connectionEnded(QThread *thread);

    QList<Route> m_routes;
    std::function<void(const HttpRequest &, HttpResponse &)> m_hook;
    bool m_tls = false;
    QSslConfiguration m_sslConfig;
    QString m_controlPrefix = QStringLiteral("/_control");
    bool m_testControls = false;
    Faults m_faults;
    RequestLog m_log;
    std::atomic<bool> m_stopping{false};
    std::atomic<quint64> m_nextConnection{1};
    // std primitives, so that tools such as ThreadSanitizer see the connection threads end.
    std::mutex m_threadsMutex;
    std::condition_variable m_threadsDone;
    QSet<QThread *> m_threads;
    int m_active = 0;
};

} // namespace standin
