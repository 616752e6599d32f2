/*
 * Serves HTTP requests over plain or TLS sockets, with one blocking thread for each connection.
 * The server object accepts a descriptor and starts a thread, which reads requests in a loop, gets
 * an answer from the control interface, an injected fault or the first fitting route, and streams
 * it back block by block. Ordinary requests enter the shared log before they are answered, and
 * their entry is completed once the body has been sent or given up. The stopping flag is polled in
 * the socket waits, and shutdown relies on that to end the threads before the server's members are
 * destroyed.
 */
#include "standin/HttpServer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace standin {

namespace {

// A head still unfinished beyond this size, or a declared body beyond the next limit, gets no
// error answer: readRequest() returns false and run() closes the connection.
constexpr qint64 kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;
constexpr qint64 kBlock = 256 * 1024;         // body bytes read from a source per write
constexpr qint64 kHighWater = 1024 * 1024;    // unsent bytes kept in the socket at most
constexpr int kIdleMs = 60000;                // keep-alive connections idle longer are closed
constexpr int kIoMs = 30000;                  // a single read or write wait

// `path` is `prefix` or lies below it.
bool underPath(const QString &path, const QString &prefix)
{
    // The added slash keeps siblings apart: for the prefix "/_control", "/_control/ping" is below
    // it but "/_controls" is not.
    return path == prefix || path.startsWith(prefix + QLatin1Char('/'));
}

} // namespace

// ----- request log -----

int RequestLog::append(const Entry &e)
{
    QMutexLocker lock(&m_mutex);
    // When the log is full the oldest entry goes and m_base moves up by one, so the indexes
    // already handed out still point at the same entries.
    if (m_entries.size() >= kMaxEntries) {
        m_entries.removeFirst();
        ++m_base;
    }
    m_entries.append(e);
    // Indexes run on across removals. With m_base 4 and an empty list, the first append returns 4
    // + 1 - 1 = 4.
    return m_base + int(m_entries.size()) - 1;
}

// Fills in the outcome of an entry made by append(). An index whose entry has since been dropped
// or cleared falls below m_base and is ignored, as is the -1 that run() passes for control
// requests.
void RequestLog::finish(int index, int status, qint64 bodyBytes, bool complete)
{
    QMutexLocker lock(&m_mutex);
    const int i = index - m_base;
    if (i < 0 || i >= m_entries.size())
        return;
    m_entries[i].status = status;
    m_entries[i].bodyBytes = bodyBytes;
    m_entries[i].complete = complete;
}

void RequestLog::clear()
{
    QMutexLocker lock(&m_mutex);
    // Moving the base past the cleared entries keeps an answer still being sent from writing its
    // result into a newer entry. With four entries 0 to 3, the base becomes 4, and a late
    // finish(3, ...) computes -1 and returns.
    m_base += int(m_entries.size());
    m_entries.clear();
}

QList<RequestLog::Entry> RequestLog::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QJsonArray RequestLog::toJson() const
{
    QJsonArray a;
    // entries() takes the lock and returns a copy, so the JSON is built without holding up
    // connection threads. Locking here as well would deadlock, since m_mutex is not recursive.
    for (const Entry &e : entries()) {
        QJsonObject o;
        o.insert(QLatin1String("method"), QString::fromLatin1(e.method));
        o.insert(QLatin1String("target"), QString::fromUtf8(e.target));
        o.insert(QLatin1String("path"), e.path);
        o.insert(QLatin1String("headers"), e.headers.toJson());
        // JSON numbers are doubles here, exact for integers up to 2^53.
        o.insert(QLatin1String("connection"), double(e.connectionId));
        o.insert(QLatin1String("status"), e.status);
        o.insert(QLatin1String("bodyBytes"), double(e.bodyBytes));
        o.insert(QLatin1String("fault"), e.faultRule);
        o.insert(QLatin1String("complete"), e.complete);
        a.append(o);
    }
    return a;
}

// ----- one connection, run on its own thread with blocking socket calls -----

class Connection
{
public:
    Connection(HttpServer *server, qintptr fd, quint64 id) : m_server(server), m_fd(fd), m_id(id) {}
    void run();

private:
    bool readRequest(HttpRequest &req, bool *keepAlive);
    bool waitReadable(int ms);
    bool writeRaw(const char *data, qint64 len);
    bool flush();
    bool stall(int ms);
    bool sendResponse(const HttpRequest &req, HttpResponse &resp, const FaultEffect &fault, bool keepAlive, int logIndex);
    bool stopping() const { return m_server->m_stopping.load(); }

    // Not owned. The server must outlive this object, which is why shutdown() waits for the
    // connection threads.
    HttpServer *m_server;
    qintptr m_fd;
    quint64 m_id;
    std::unique_ptr<QTcpSocket> m_sock;
    // Bytes received but not yet consumed. They outlast a single request, because a client may
    // send the next one before the current answer is finished; both readRequest() and stall()
    // append here.
    QByteArray m_in;
};

bool Connection::waitReadable(int ms)
{
    // The wait is cut into slices of at most 200 ms, so a stop request or a lost connection is
    // noticed long before the full time is over.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (stopping() || m_sock->state() != QAbstractSocket::ConnectedState)
            return false;
        if (m_sock->bytesAvailable() > 0)
            return true;
        m_sock->waitForReadyRead(200);
        if (m_sock->bytesAvailable() > 0)
            return true;
    }
    return false;
}

// Takes one request off the front of m_in and reads more from the socket as needed. False covers a
// timeout, a disconnect, a server stop and input it does not accept; run() treats them alike and
// ends the connection.
bool Connection::readRequest(HttpRequest &req, bool *keepAlive)
{
    qsizetype end = -1;
    while ((end = m_in.indexOf("\r\n\r\n")) < 0) {
        if (m_in.size() > kMaxHeaderBytes)
            return false;
        if (!waitReadable(kIdleMs))
            return false;
        m_in += m_sock->readAll();
    }
    const QByteArray head = m_in.left(end);
    // The four bytes of the blank line go too, so m_in now starts with the body.
    m_in.remove(0, end + 4);

    const QList<QByteArray> lines = head.split('\n');
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. The request line must
    // then have exactly three parts separated by single spaces.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3)
        return false;
    req.method = first.at(0).toUpper();
    req.target = first.at(1);
    const QByteArray version = first.at(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped rather than failing the
        // request.
        if (colon <= 0)
            continue;
        req.headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    const qsizetype q = req.target.indexOf('?');
    req.rawPath = q < 0 ? req.target : req.target.left(q);
    req.rawQuery = q < 0 ? QByteArray() : req.target.mid(q + 1);
    // The path is split from the query before decoding, so an encoded "%3F" stays part of the path
    // instead of starting a query.
    req.path = QString::fromUtf8(percentDecode(req.rawPath, false));
    req.query = parseFormEncoded(req.rawQuery);

    // HTTP/1.1 connections stay open unless the client says "close"; with another version they
    // stay open only on "keep-alive".
    const QByteArray connection = req.headers.value("Connection").toLower();
    *keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";

    if (req.headers.value("Transfer-Encoding").toLower().contains("chunked"))
        return false; // not needed by any client of the stand-ins
    bool ok = true;
    // A missing Content-Length means no body. A value that is not a number clears ok and fails the
    // request, because the end of the body could not be found.
    const qint64 length = req.headers.contains("Content-Length") ? req.headers.value("Content-Length").toLongLong(&ok) : 0;
    if (!ok || length < 0 || length > kMaxBodyBytes)
        return false;
    while (m_in.size() < length) {
        if (!waitReadable(kIoMs))
            return false;
        m_in += m_sock->readAll();
    }
    // Only the declared length is taken; anything after it is the start of the next request and
    // stays in m_in.
    req.body = m_in.left(length);
    m_in.remove(0, length);
    return true;
}

// Queues the data, then blocks until no more than kHighWater bytes are unsent. This holds back
// sendResponse() when the client reads slowly, so a large body does not pile up in memory. True
// means queued, not delivered; flush() waits for the rest.
bool Connection::writeRaw(const char *data, qint64 len)
{
    if (m_sock->write(data, len) != len)
        return false;
    auto pending = [this] {
        qint64 n = m_sock->bytesToWrite();
        // With TLS, data leaves the plain buffer when it is encrypted but may still wait in the
        // encrypted one, so both are counted.
        if (auto *ssl = qobject_cast<QSslSocket *>(m_sock.get()))
            n += ssl->encryptedBytesToWrite();
        return n;
    };
    while (pending() > kHighWater) {
        if (stopping() || m_sock->state() != QAbstractSocket::ConnectedState)
            return false;
        // A timeout alone is no failure: a slow client that is still connected gets another round.
        if (!m_sock->waitForBytesWritten(kIoMs) && m_sock->state() != QAbstractSocket::ConnectedState)
            return false;
    }
    return true;
}

// Waits until both the plain and the encrypted buffers are empty, for about kIoMs at most. Returns
// false if data is still unsent then or the connection is gone.
bool Connection::flush()
{
    QDeadlineTimer deadline(kIoMs);
    for (;;) {
        qint64 n = m_sock->bytesToWrite();
        if (auto *ssl = qobject_cast<QSslSocket *>(m_sock.get()))
            n += ssl->encryptedBytesToWrite();
        if (n == 0)
            return true;
        if (deadline.hasExpired() || m_sock->state() != QAbstractSocket::ConnectedState)
            return false;
        m_sock->waitForBytesWritten(200);
    }
}

// Pauses the answer for ms milliseconds, or without limit when ms is negative, until the client
// leaves or the server stops, which both give false. sendResponse() uses it for stall faults and
// for pacing.
bool Connection::stall(int ms)
{
    // What was sent before the pause must reach the client first, or the pause would seem to begin
    // earlier in the body.
    flush();
    QDeadlineTimer deadline(ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(ms));
    while (!deadline.hasExpired()) {
        if (stopping() || m_sock->state() != QAbstractSocket::ConnectedState)
            return false;
        m_sock->waitForReadyRead(100); // also notices the client going away
        if (!m_sock->bytesAvailable() && m_sock->state() != QAbstractSocket::ConnectedState)
            return false;
        // Input arriving during the pause is kept for the next readRequest().
        m_in += m_sock->readAll();
    }
    return true;
}

// Reads a single byte range into inclusive offsets. False means the header is to be ignored and
// the whole body sent; true with *satisfiable false means the range starts past the end, which
// becomes a 416.
static bool parseRange(const QByteArray &header, qint64 size, qint64 *start, qint64 *end, bool *satisfiable)
{
    *satisfiable = true;
    QByteArray h = header.trimmed();
    // Several ranges in one header are not handled, so a comma leads to the full answer.
    if (!h.startsWith("bytes=") || h.contains(','))
        return false;
    h = h.mid(6).trimmed();
    const qsizetype dash = h.indexOf('-');
    if (dash < 0)
        return false;
    const QByteArray a = h.left(dash).trimmed(), b = h.mid(dash + 1).trimmed();
    bool okA = true, okB = true;
    // "bytes=-n" asks for the last n bytes. With size 1000, "-300" gives 700 to 999, and "-5000"
    // is held at 0, giving the whole body.
    if (a.isEmpty()) {
        const qint64 n = b.toLongLong(&okB);
        if (!okB || n <= 0)
            return false;
        *start = qMax<qint64>(0, size - n);
        *end = size - 1;
    } else {
        *start = a.toLongLong(&okA);
        if (!okA || *start < 0)
            return false;
        if (*start >= size) { // also "bytes=<size>-": nothing left to send
            *satisfiable = false;
            return true;
        }
        *end = b.isEmpty() ? size - 1 : b.toLongLong(&okB);
        // The order is checked before the end is clipped to the body. With size 1000, "900-5000"
        // becomes 900 to 999, while "200-100" is refused.
        if (!okB || *end < *start)
            return false;
        *end = qMin(*end, size - 1);
    }
    return true;
}

// Writes the head and then the body, applying the fault on the way. Returns true only if the
// connection may go on to the next request or was going to close anyway; a body that falls short
// gives false, so that the client sees the connection end.
bool Connection::sendResponse(const HttpRequest &req, HttpResponse &resp, const FaultEffect &fault, bool keepAlive, int logIndex)
{
    const qint64 size = resp.body ? resp.body->size() : 0;
    qint64 start = 0, length = size;
    int status = resp.status;
    Headers &h = resp.headers;

    if (resp.ranges) {
        h.set("Accept-Ranges", "bytes");
        const QByteArray range = req.headers.value("Range");
        qint64 a = 0, b = 0;
        bool satisfiable = true;
        // A range counts only for a plain 200, so error answers and injected statuses go out
        // whole.
        if (!range.isEmpty() && !fault.ignoreRange && status == 200 && parseRange(range, size, &a, &b, &satisfiable)) {
            if (!satisfiable) {
                status = 416;
                length = 0;
                h.set("Content-Range", "bytes */" + QByteArray::number(size));
            } else {
                status = 206;
                start = a;
                // Both ends are inclusive: 700 to 999 is 999 - 700 + 1 = 300 bytes.
                length = b - a + 1;
                h.set("Content-Range", "bytes " + QByteArray::number(a) + '-' + QByteArray::number(b) + '/' + QByteArray::number(size));
            }
        }
    }
    // The two ways of marking the body's end exclude each other, so a Content-Length set by a
    // handler is removed for a chunked answer.
    if (fault.chunked) {
        h.remove("Content-Length");
        h.set("Transfer-Encoding", "chunked");
    } else {
        h.set("Content-Length", QByteArray::number(length));
    }
    // This comes after Content-Length is set: a HEAD answer announces the size that GET would
    // have, but sends no body.
    if (req.method == "HEAD")
        length = 0;
    h.set("Connection", keepAlive ? "keep-alive" : "close");
    if (!h.contains("Date"))
        h.set("Date", QDateTime::currentDateTimeUtc().toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1());

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &f : h.list())
        head += f.first + ": " + f.second + "\r\n";
    head += "\r\n";
    if (!writeRaw(head.constData(), head.size()))
        return false;

    qint64 sent = 0;
    // A stallMs of 0 means no stall, so it counts as already done. The loop below also runs for an
    // empty body while a stall is pending.
    bool stalled = fault.stallMs == 0;
    QByteArray block;
    QElapsedTimer clock;
    clock.start();
    while (sent < length || !stalled) {
        // The stall happens once, when exactly stallAfter bytes are out; the block size below is
        // trimmed to stop there. If the body ends before that point, the loop ends without
        // stalling.
        if (!stalled && sent >= fault.stallAfter) {
            stalled = true;
            if (!stall(fault.stallMs)) {
                m_server->m_log.finish(logIndex, status, sent, false);
                return false;
            }
            continue;
        }
        if (sent >= length)
            break;
        qint64 n = qMin(kBlock, length - sent);
        if (fault.cut >= 0)
            n = qMin(n, fault.cut - sent);
        if (!stalled)
            n = qMin(n, fault.stallAfter - sent);
        // At a rate of 1000, pieces are 50 bytes, and the second is due 50 * 1000 / 1000 = 50 ms
        // after the start. Below a rate of 20 the division gives 0, so the minimum of one byte
        // keeps the loop moving.
        if (fault.rate > 0) {
            // Twenty pieces a second; each waits until the rate allows it.
            n = qMin(n, qMax<qint64>(1, fault.rate / 20));
            // The due time is measured from the start of the body rather than from the previous
            // piece, so small delays do not add up.
            const qint64 due = sent * 1000 / fault.rate - clock.elapsed();
            if (due > 0 && !stall(int(due))) {
                m_server->m_log.finish(logIndex, status, sent, false);
                return false;
            }
        }
        // Reached when the cut point is hit: cut - sent is then 0, and the body stays incomplete.
        if (n <= 0)
            break;
        if (block.size() < n)
            block.resize(kBlock);
        const qint64 got = resp.body->read(start + sent, block.data(), n);
        // A failed read and an early end are treated alike. The head has already gone out, so the
        // status can no longer change and only closing the connection can tell the client.
        if (got <= 0)
            break;
        // Each chunk starts with its size in hexadecimal: a full block of 262144 bytes is
        // announced as "40000".
        const QByteArray size = fault.chunked ? QByteArray::number(got, 16) + "\r\n" : QByteArray();
        if ((fault.chunked && !writeRaw(size.constData(), size.size())) || !writeRaw(block.constData(), got)
            || (fault.chunked && !writeRaw("\r\n", 2))) {
            m_server->m_log.finish(logIndex, status, sent, false);
            return false;
        }
        sent += got;
    }
    const bool complete = sent == length;
    // The final empty chunk goes out only after a complete body. Leaving it out after a cut lets
    // the client tell that data is missing.
    if (complete && fault.chunked && req.method != "HEAD" && !writeRaw("0\r\n\r\n", 5)) {
        m_server->m_log.finish(logIndex, status, sent, false);
        return false;
    }
    m_server->m_log.finish(logIndex, status, sent, complete);
    if (!complete) {
        // A cut, or a source that ended early: the client must see the connection end.
        flush();
        return false;
    }
    return flush() || keepAlive == false;
}

// Runs the whole life of the connection: set up the socket, answer requests one after another,
// then close. The socket is created here because a Qt socket must be used on the thread it belongs
// to.
void Connection::run()
{
    if (m_server->m_tls) {
        auto *ssl = new QSslSocket;
        m_sock.reset(ssl);
        if (!ssl->setSocketDescriptor(m_fd))
            return;
        ssl->setSslConfiguration(m_server->m_sslConfig);
        ssl->startServerEncryption();
        if (!ssl->waitForEncrypted(kIoMs)) {
            ssl->abort();
            return;
        }
    } else {
        m_sock.reset(new QTcpSocket);
        if (!m_sock->setSocketDescriptor(m_fd))
            return;
    }
    // Head, chunk sizes and blocks are separate writes; without this option small ones could be
    // held back by the system, which would blur the timing of paced answers.
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    int index = 0;
    while (!stopping()) {
        HttpRequest req;
        bool keepAlive = true;
        if (!readRequest(req, &keepAlive))
            break;
        req.peer = m_sock->peerAddress();
        req.connectionId = m_id;
        req.indexOnConnection = index++;

        // Control requests keep the default fault and a log index of -1, so they neither use up
        // fault rules nor show up in the log they may be reading.
        const bool isControl = m_server->m_testControls && underPath(req.path, m_server->m_controlPrefix);
        FaultEffect fault;
        int logIndex = -1;
        HttpResponse resp;
        if (isControl) {
            resp = m_server->control(req);
        } else {
            fault = m_server->m_faults.take(req.method, req.path, req.target);
            RequestLog::Entry e;
            e.method = req.method;
            e.target = req.target;
            e.path = req.path;
            e.headers = req.headers;
            e.connectionId = m_id;
            e.faultRule = fault.ruleId;
            // Logged before the answer is made, so a request whose handler is still running is
            // already visible, with status 0 and complete false.
            logIndex = m_server->m_log.append(e);
            if (fault.status)
                resp = HttpResponse::text(fault.status, QStringLiteral("injected fault %1").arg(fault.status));
            else
                resp = m_server->dispatch(req);
            // The hook also sees injected error answers, but not control answers.
            if (m_server->m_hook)
                m_server->m_hook(req, resp);
        }
        // Set before sending, so that the head already says "Connection: close".
        if (fault.cut >= 0)
            keepAlive = false;
        if (!sendResponse(req, resp, fault, keepAlive, logIndex) || !keepAlive)
            break;
    }
    if (m_sock->state() == QAbstractSocket::ConnectedState) {
        // Closing gracefully lets data still queued go out; the wait is limited to a second, and
        // abort() then drops whatever remains.
        m_sock->disconnectFromHost();
        if (m_sock->state() != QAbstractSocket::UnconnectedState)
            m_sock->waitForDisconnected(1000);
    }
    m_sock->abort();
}

// ----- server -----

HttpServer::HttpServer(QObject *parent) : QTcpServer(parent) {}

HttpServer::~HttpServer()
{
    // Connection threads use this object's members, so they have to be stopped before those are
    // destroyed.
    shutdown();
}

// Adds a route at the end of the list, where dispatch() tries them in order, so a narrow route
// must come before a wider one. Connection threads read the list without a lock, so add routes
// before start().
void HttpServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    Route r;
    r.method = method.toUpper();
    r.kind = path.endsWith(QLatin1Char('*')) ? Route::Prefix : Route::Exact;
    r.text = r.kind == Route::Prefix ? path.chopped(1) : path;
    r.handler = std::move(handler);
    m_routes.append(r);
}

void HttpServer::route(const QByteArray &method, const QRegularExpression &pattern, Handler handler)
{
    Route r;
    r.method = method.toUpper();
    r.kind = Route::Pattern;
    // Anchoring wraps the expression in a non-capturing group, so the capture numbers used by
    // handlers do not shift. The pattern options have to be passed on separately.
    r.pattern = QRegularExpression(QRegularExpression::anchoredPattern(pattern.pattern()), pattern.patternOptions());
    r.handler = std::move(handler);
    m_routes.append(r);
}

void HttpServer::setResponseHook(std::function<void(const HttpRequest &, HttpResponse &)> hook)
{
    m_hook = std::move(hook);
}

bool HttpServer::setTls(const QString &certFile, const QString &keyFile, QString *error)
{
    QFile cf(certFile), kf(keyFile);
    if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1 or %2").arg(certFile, keyFile);
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
    // The key is read as RSA in PEM form; if it cannot be read that way it is null and refused
    // below.
    const QSslKey key(kf.readAll(), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        if (error)
            *error = QStringLiteral("bad certificate or key");
        return false;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(chain);
    conf.setPrivateKey(key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    // The members change only once everything has loaded, so a failed call leaves the server as it
    // was.
    m_sslConfig = conf;
    m_tls = true;
    return true;
}

bool HttpServer::start(const QHostAddress &address, quint16 port)
{
    return listen(address, port);
}

// Useful only after start(): with port 0 the system picks the port, and serverPort() then returns
// the real one.
QUrl HttpServer::baseUrl() const
{
    QUrl u;
    u.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    u.setHost(serverAddress().toString());
    u.setPort(serverPort());
    return u;
}

// Runs on the server's thread. Just the raw descriptor is handed over, so that the socket object
// itself is created on the connection thread.
void HttpServer::incomingConnection(qintptr descriptor)
{
    if (m_stopping)
        return;
    const quint64 id = m_nextConnection++;
    QThread *t = QThread::create([this, descriptor, id] {
        {
            // The inner block destroys the connection and its socket before the thread is counted
            // as done.
            Connection c(this, descriptor, id);
            c.run();
        }
        // Notifying while holding the lock keeps shutdown() from returning, and the condition
        // variable from being destroyed, before notify_all() has finished.
        std::lock_guard lock(m_threadsMutex);
        --m_active;
        m_threadsDone.notify_all();
    });
    t->setObjectName(QStringLiteral("standin-conn-%1").arg(id));
    {
        std::lock_guard lock(m_threadsMutex);
        // Registered and counted before the thread starts; otherwise a very short connection could
        // lower m_active before it was raised.
        m_threads.insert(t);
        ++m_active;
    }
    connect(t, &QThread::finished, this, [this, t] { connectionEnded(t); });
    t->start();
}

void HttpServer::connectionEnded(QThread *thread)
{
    {
        std::lock_guard lock(m_threadsMutex);
        m_threads.remove(thread);
    }
    thread->deleteLater();
}

void HttpServer::shutdown()
{
    // The flag is set first, so that connections accepted from now on get no thread and running
    // ones see it at their next check.
    m_stopping = true;
    close();
    QList<QThread *> threads;
    {
        std::unique_lock lock(m_threadsMutex);
        m_threadsDone.wait_for(lock, std::chrono::seconds(5), [this] { return m_active == 0; });
        threads = m_threads.values();
        m_threads.clear();
    }
    for (QThread *t : threads) {
        // A thread lowers m_active slightly before it really finishes, so each one is waited for
        // again before its object is deleted.
        t->wait(5000);
        delete t;
    }
}

// Calls the first route that fits both path and method. If a path fits but no method does, the
// answer is 405; if no path fits, it is 404.
HttpResponse HttpServer::dispatch(HttpRequest &req)
{
    // The doors of tests are not there unless a test asked for them.
    if (!m_testControls && (underPath(req.path, m_controlPrefix) || underPath(req.path, QStringLiteral("/_stub"))))
        return HttpResponse::text(404, QStringLiteral("not found"));
    bool pathKnown = false;
    for (const Route &r : m_routes) {
        bool hit = false;
        QRegularExpressionMatch m;
        switch (r.kind) {
        case Route::Exact: hit = req.path == r.text; break;
        case Route::Prefix: hit = req.path.startsWith(r.text); break;
        case Route::Pattern:
            m = r.pattern.match(req.path);
            hit = m.hasMatch();
            break;
        }
        if (!hit)
            continue;
        pathKnown = true;
        // A route for GET also serves HEAD; sendResponse() then leaves out the body. On a wrong
        // method the search goes on, since a later route may have the same path with another
        // method.
        if (r.method != "*" && r.method != req.method && !(req.method == "HEAD" && r.method == "GET"))
            continue;
        // Set only for the chosen route. Exact and prefix routes leave an empty match, so arg()
        // gives empty text in their handlers.
        req.match = m;
        return r.handler(req);
    }
    return pathKnown ? HttpResponse::text(405, QStringLiteral("method not allowed"))
                     : HttpResponse::text(404, QStringLiteral("not found"));
}

// Answers requests under the control prefix, which run() has already checked. A known path with an
// unsupported method drops through to the 404 at the end.
HttpResponse HttpServer::control(HttpRequest &req)
{
    const QString sub = req.path.mid(m_controlPrefix.size());
    if (sub == QLatin1String("/ping"))
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    if (sub == QLatin1String("/requests")) {
        if (req.method == "GET")
            return HttpResponse::json(QJsonDocument(m_log.toJson()));
        if (req.method == "DELETE") {
            m_log.clear();
            return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
    }
    if (sub == QLatin1String("/requests/clear") && req.method == "POST") {
        m_log.clear();
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (sub == QLatin1String("/faults")) {
        if (req.method == "GET")
            return HttpResponse::json(QJsonDocument(m_faults.toJson()));
        if (req.method == "DELETE") {
            m_faults.clear();
            return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        if (req.method == "POST") {
            FaultRule rule;
            QString error;
            const QJsonDocument doc = req.json();
            bool ok;
            if (doc.isObject())
                ok = FaultRule::fromJson(doc.object(), &rule, &error);
            else {
                // A body that is not a JSON object is read as a form, and its fields are passed on
                // as JSON strings. If a field is repeated, the last value wins.
                QJsonObject fields;
                for (const auto &kv : req.form())
                    fields.insert(kv.first, kv.second);
                ok = FaultRule::fromJson(fields, &rule, &error);
            }
            if (!ok)
                return HttpResponse::json(QJsonObject{{QStringLiteral("error"), error}}, 400);
            const int id = m_faults.add(rule);
            return HttpResponse::json(QJsonObject{{QStringLiteral("id"), id}});
        }
    }
    if (sub == QLatin1String("/faults/clear") && req.method == "POST") {
        m_faults.clear();
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (sub.startsWith(QLatin1String("/faults/")) && req.method == "DELETE") {
        bool ok = false;
        // "/faults/" has eight characters, so "/faults/7" leaves "7". Text that is not a number
        // gets the same 404 as an unknown id.
        const int id = sub.mid(8).toInt(&ok);
        if (ok && m_faults.remove(id))
            return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        return HttpResponse::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("no such rule")}}, 404);
    }
    return HttpResponse::text(404, QStringLiteral("unknown control request"));
}

} // namespace standin
