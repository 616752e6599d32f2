/*
 * Fetches URLs with HTTP GET over a blocking socket and holds the retry, encoding and progress
 * helpers used around such transfers. HttpClient::get creates one Exchange per call: open()
 * connects, sends the request, follows redirects and settles how the body is framed, and
 * readBody() then delivers the body piece by piece. Reading the header can take in the start of
 * the body; those bytes wait in m_pending and must be used before the socket is read again. Waits
 * run in short slices between which the cancel callback is polled, and failures leave as HubError.
 */
#include "hub/HubHttp.h"

#include "hub/HubError.h"
#include "net/NetConfig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QThread>
#include <QUuid>

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

Q_LOGGING_CATEGORY(lcHub, "zelvaro.hub", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHubProgress, "zelvaro.hub.progress", QtWarningMsg)

namespace modelhub {

// Replaces the value of the first header whose name matches without regard to case, keeping its
// place and its spelling; otherwise the header goes to the end.
void setHeader(HeaderMap &headers, const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    headers.append({name, value});
}

QByteArray headerValue(const HeaderMap &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    // A missing header and one with an empty value look the same to the caller.
    return {};
}

QByteArray newRequestId()
{
    // The RFC 4122 form is 16 raw bytes, which gives 32 hex digits without braces or dashes.
    return QUuid::createUuid().toRfc4122().toHex();
}

QString formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        // The cast keeps bytes from 0x80 up positive, so that the shift and mask below give
        // indexes 0 to 15. For example, "a/b c" becomes "a%2Fb+c".
        const uchar c = uchar(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' || c == '~')
            out.append(char(c));
        else if (c == ' ')
            out.append('+');
        else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    return QString::fromLatin1(out);
}

QByteArray HttpHead::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

// One HTTP/1.1 exchange over a blocking socket on the calling thread.
class Exchange
{
public:
    Exchange(const HttpGet &request, const std::function<bool()> &cancelled)
        : m_request(request), m_cancelled(cancelled)
    {
        // The timer has to run before its first elapsed() call; connectTo() restarts it once the
        // connection stands.
        m_idle.start();
    }

    // Connects, sends the GET and reads the status line and headers of the final answer,
    // following redirects. Returns false when cancelled.
    bool open(HttpHead *head);
    // Reads up to len body bytes into buf (0: the body is complete); -1 when cancelled. What has
    // arrived is handed over once no data came for flushMs.
    qint64 readBody(char *buf, qint64 len, int flushMs);

private:
    bool connectTo(const QUrl &url);
    bool waitReadable(); // false: cancelled; throws on time-out or a closed connection
    qint64 readSome(char *buf, qint64 len);
    QByteArray readLine();
    bool cancelledNow();
    [[noreturn]] void fail(const QString &what) const;

    HttpGet m_request;
    std::function<bool()> m_cancelled;
    std::unique_ptr<QSslSocket> m_sock;
    QByteArray m_pending; // bytes read past the header
    QElapsedTimer m_idle;
    // Stays true once set. readLine() returns an empty line both for a blank line and on cancel,
    // so its callers look here to tell the two apart.
    bool m_cancelledSeen = false;
    enum { Length, Chunked, UntilClose } m_framing = UntilClose;
    qint64 m_left = 0; // Length: body bytes left; Chunked: bytes left in the current chunk
    bool m_done = false;
};

void Exchange::fail(const QString &what) const
{
    // The query is cut off, so its values do not show up in the error text.
    throw HubError(HubError::Request, QStringLiteral("GET %1 failed: %2").arg(m_request.url.toString(QUrl::RemoveQuery), what));
}

bool Exchange::cancelledNow()
{
    if (m_cancelled && m_cancelled())
        m_cancelledSeen = true;
    return m_cancelledSeen;
}

// Makes a new socket for each hop of a redirect chain. Returns false on cancel and throws when the
// connection fails.
bool Exchange::connectTo(const QUrl &url)
{
    installNetworkDefaults();
    m_sock = std::make_unique<QSslSocket>();
    m_sock->setProxy(QNetworkProxy::NoProxy);
    // Bounds what Qt buffers for a slow reader; once it is full, TCP flow control holds the sender
    // back.
    m_sock->setReadBufferSize(256 * 1024);
    // Left-over bytes of a redirect answer must not be read as the start of the next answer.
    m_pending.clear();
    const bool tls = url.scheme() == QLatin1String("https");
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls)
        m_sock->connectToHostEncrypted(url.host(), port);
    else
        m_sock->connectToHost(url.host(), port);
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (cancelledNow())
            return false;
        // For HTTPS a TCP connection is not enough: the request may be written only after the
        // handshake is complete.
        const bool ready = tls ? m_sock->isEncrypted() : m_sock->state() == QAbstractSocket::ConnectedState;
        if (ready)
            break;
        if (m_sock->state() == QAbstractSocket::UnconnectedState) {
            // A handshake error names the certificate problem itself, so it is preferred to the
            // socket's general text.
            const QList<QSslError> errors = m_sock->sslHandshakeErrors();
            fail(errors.isEmpty() ? m_sock->errorString() : errors.first().errorString());
        }
        if (t.elapsed() > m_request.timeoutMs)
            fail(QStringLiteral("connection timed out"));
        if (tls && m_sock->state() == QAbstractSocket::ConnectedState)
            m_sock->waitForEncrypted(100);
        else
            m_sock->waitForConnected(100);
    }
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Time spent connecting does not count towards the wait for the answer.
    m_idle.restart();
    return true;
}

bool Exchange::waitReadable()
{
    // Buffered data is tested before the connection state, so bytes that came just before the peer
    // closed are still read.
    while (m_sock->bytesAvailable() == 0) {
        if (cancelledNow())
            return false;
        if (m_sock->state() != QAbstractSocket::ConnectedState)
            fail(QStringLiteral("connection closed"));
        if (m_idle.elapsed() > m_request.timeoutMs)
            fail(QStringLiteral("read timed out"));
        m_sock->waitForReadyRead(100);
    }
    m_idle.restart();
    return true;
}

qint64 Exchange::readSome(char *buf, qint64 len)
{
    // Bytes in m_pending arrived before those in the socket and go first. This path returns at
    // once, possibly with fewer than len bytes.
    if (!m_pending.isEmpty()) {
        const qint64 n = qMin<qint64>(len, m_pending.size());
        memcpy(buf, m_pending.constData(), size_t(n));
        m_pending.remove(0, n);
        return n;
    }
    if (!waitReadable())
        return -1;
    const qint64 n = m_sock->read(buf, len);
    if (n < 0)
        fail(m_sock->errorString());
    return n;
}

QByteArray Exchange::readLine()
{
    QByteArray line;
    for (;;) {
        if (m_pending.isEmpty()) {
            if (!waitReadable())
                return QByteArray(); // cancelled: the caller checks m_cancelledSeen
            // Takes everything that has arrived, often more than one line; what follows the line
            // feed stays in m_pending for the next reader.
            m_pending = m_sock->read(qMax<qint64>(1, m_sock->bytesAvailable()));
        }
        const qsizetype nl = m_pending.indexOf('\n');
        if (nl >= 0) {
            line += m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            // The test runs on the joined line, so "\r\n" is recognised even when its two bytes
            // came in separate reads. A bare "\n" ends a line too.
            return line.endsWith('\r') ? line.chopped(1) : line;
        }
        line += m_pending;
        m_pending.clear();
        // Checked while no line feed has come, so a line without an end cannot fill memory.
        if (line.size() > 64 * 1024)
            fail(QStringLiteral("header line too long"));
    }
}

bool Exchange::open(HttpHead *head)
{
    QUrl url = m_request.url;
    // Each pass is one complete request on its own connection. The scheme test at the top
    // therefore covers redirect targets as well as the first URL.
    for (int redirects = 0;; ++redirects) {
        // HTTPS only, unless the caller itself asked for plain HTTP; never from HTTPS down to HTTP.
        if (url.scheme() != QLatin1String("https") && !(url.scheme() == QLatin1String("http") && m_request.url.scheme() == QLatin1String("http")))
            fail(QStringLiteral("refused address %1").arg(url.toString(QUrl::RemoveQuery)));
        if (!connectTo(url))
            return false;
        // The request line carries just path and query. A URL with no path but the query "?a=1"
        // yields "?a=1", which becomes "/?a=1".
        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/'))
            target.prepend('/');
        QByteArray req = "GET " + target + " HTTP/1.1\r\n";
        req += "Host: " + url.host(QUrl::FullyEncoded).toLatin1() + (url.port() < 0 ? QByteArray() : ':' + QByteArray::number(url.port())) + "\r\n";
        for (const auto &h : m_request.headers)
            req += h.first + ": " + h.second + "\r\n";
        if (m_request.cookies && !m_request.cookies->isEmpty()) {
            QByteArray cookie;
            for (const QNetworkCookie &c : *m_request.cookies)
                cookie += (cookie.isEmpty() ? QByteArray() : QByteArray("; ")) + c.name() + '=' + c.value();
            req += "Cookie: " + cookie + "\r\n";
        }
        // Nothing here decompresses, so the body is asked for unencoded. "Connection: close" has
        // the server end the connection after its answer, which is the end mark of a body sent
        // without a length.
        req += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
        if (m_sock->write(req) != req.size())
            fail(m_sock->errorString());
        // With TLS, bytes can have left the plain buffer and still wait in encrypted form, so both
        // counts must reach zero.
        while (m_sock->bytesToWrite() > 0 || m_sock->encryptedBytesToWrite() > 0) {
            if (m_sock->state() != QAbstractSocket::ConnectedState)
                fail(QStringLiteral("connection closed"));
            if (cancelledNow())
                return false;
            m_sock->waitForBytesWritten(100);
        }

        // Status line and headers; interim 1xx answers are skipped.
        HttpHead h;
        for (;;) {
            const QByteArray status = readLine();
            if (m_cancelledSeen)
                return false;
            // value(1) is empty when the line has no second word, which makes toInt() fail.
            // "HTTP/1.1 206 Partial Content" gives 206.
            const QList<QByteArray> parts = status.split(' ');
            bool ok = false;
            h.status = parts.value(1).toInt(&ok);
            if (!status.startsWith("HTTP/1.") || !ok)
                fail(QStringLiteral("bad status line"));
            // Drops the headers of an interim answer, so they do not mix with those of the final
            // one.
            h.headers.clear();
            for (;;) {
                const QByteArray line = readLine();
                if (m_cancelledSeen)
                    return false;
                if (line.isEmpty())
                    break;
                // Split at the first colon, since a value may hold more of them, as a URL does.
                // Lines without a name before the colon are skipped.
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    h.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (h.headers.size() > 200)
                    fail(QStringLiteral("too many headers"));
            }
            if (h.status >= 200)
                break;
        }
        h.url = url;
        const QByteArray location = h.header("Location");
        // 304 is not a redirect, and a 3xx answer without Location has nowhere to lead; both go to
        // the caller as final answers.
        if (h.status >= 300 && h.status < 400 && h.status != 304 && !location.isEmpty()) {
            // The count starts at 0, so 30 redirects are followed and the 31st fails.
            if (redirects >= 30)
                fail(QStringLiteral("too many redirects"));
            // Location may be relative, so it is resolved against the URL that was just asked.
            url = url.resolved(QUrl::fromEncoded(location));
            continue;
        }
        // Chunked framing takes precedence over Content-Length, as HTTP/1.1 requires. m_left = 0
        // makes readBody() begin with a chunk size line.
        if (h.header("Transfer-Encoding").toLower().contains("chunked")) {
            m_framing = Chunked;
            m_left = 0;
        } else if (!h.header("Content-Length").isEmpty()) {
            bool ok = false;
            m_framing = Length;
            m_left = h.header("Content-Length").toLongLong(&ok);
            if (!ok || m_left < 0)
                fail(QStringLiteral("bad Content-Length"));
        } else {
            m_framing = UntilClose;
        }
        // An answer with Content-Length 0 is complete already; without this readBody() would wait
        // for data that does not come.
        m_done = m_framing == Length && m_left == 0;
        *head = h;
        return true;
    }
}

// Fills buf until it is full, the body ends or the data pauses for flushMs. For len above 0, the
// result 0 comes only with m_done set, so get() can take it as the end of the body.
qint64 Exchange::readBody(char *buf, qint64 len, int flushMs)
{
    qint64 have = 0;
    QElapsedTimer sinceData;
    sinceData.start();
    while (have < len && !m_done) {
        if (m_framing == Chunked && m_left == 0) {
            const QByteArray sizeLine = readLine();
            if (m_cancelledSeen)
                return -1;
            bool ok = false;
            // The size is hexadecimal and may carry an extension after ";": "1a;x=1" means 26
            // bytes.
            m_left = sizeLine.split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || m_left < 0)
                fail(QStringLiteral("bad chunk size"));
            if (m_left == 0) {
                // A cancel also ends this loop with an empty line, hence the flag check after it.
                while (!readLine().isEmpty()) { // trailers
                }
                if (m_cancelledSeen)
                    return -1;
                m_done = true;
                break;
            }
        }
        if (m_pending.isEmpty() && m_sock->bytesAvailable() == 0) {
            if (have > 0 && sinceData.elapsed() >= flushMs)
                break;
            if (m_sock->state() != QAbstractSocket::ConnectedState) {
                // Without a length or chunks, the closing of the connection is the regular end of
                // the body.
                if (m_framing == UntilClose) {
                    m_done = true;
                    break;
                }
                if (have > 0)
                    break; // hand over what came; the next call reports the early end
                fail(QStringLiteral("connection closed before the end of the body"));
            }
            if (cancelledNow())
                return -1;
            if (m_idle.elapsed() > m_request.timeoutMs)
                fail(QStringLiteral("read timed out"));
            // With data in hand it waits just for the rest of the flush time: for flushMs 100 and
            // 40 ms passed, 60 ms. The minimum of 1 avoids a zero or negative wait, as a negative
            // one would mean no time limit in Qt.
            m_sock->waitForReadyRead(have > 0 ? qMax(1, flushMs - int(sinceData.elapsed())) : 100);
            continue;
        }
        qint64 want = len - have;
        // Never reads past the current chunk, since the bytes after it are a line end and the next
        // size line, not body data.
        if (m_framing != UntilClose)
            want = qMin(want, m_left);
        const qint64 n = readSome(buf + have, want);
        if (n < 0)
            return -1;
        if (n > 0) {
            m_idle.restart();
            sinceData.restart();
        }
        have += n;
        if (m_framing != UntilClose) {
            m_left -= n;
            if (m_framing == Chunked && m_left == 0) {
                // If this line end were left in the stream, the next size line would read as empty
                // and fail as a bad chunk size.
                readLine(); // the line end after the chunk's data
                if (m_cancelledSeen)
                    return -1;
            }
            if (m_framing == Length && m_left == 0)
                m_done = true;
        }
    }
    return have;
}

} // namespace

// Does not judge the status: the body of a 404 reaches onChunk like any other, so onHead is the
// place to look at it. onHead may be empty, onChunk may not. Stopped covers both a cancel and an
// onChunk that returned false. An exception from a callback ends the call, and destroying the
// Exchange closes the socket.
HttpClient::Outcome HttpClient::get(const HttpGet &request,
                                    const std::function<void(const HttpHead &)> &onHead,
                                    const std::function<bool(const char *, qint64)> &onChunk,
                                    const std::function<bool()> &cancelled,
                                    qint64 chunkSize)
{
    Exchange ex(request, cancelled);
    HttpHead head;
    if (!ex.open(&head))
        return Outcome::Stopped;
    if (onHead)
        onHead(head);
    // One buffer serves all pieces, so the pointer given to onChunk holds its data only during
    // that call. Just the first n bytes are filled.
    QByteArray buf(chunkSize, Qt::Uninitialized);
    for (;;) {
        // Data that trickles in (a slow or stalled peer) is handed over at least every 100 ms.
        const qint64 n = ex.readBody(buf.data(), chunkSize, 100);
        if (n < 0)
            return Outcome::Stopped;
        if (n == 0)
            return Outcome::Completed;
        if (!onChunk(buf.constData(), n))
            return Outcome::Stopped;
    }
}

// Collects the whole body in memory, whatever the status; callers that care pass head and check
// it. On cancel it throws instead of returning a partial body.
QByteArray HttpClient::getAll(const HttpGet &request, HttpHead *head, const std::function<bool()> &cancelled)
{
    constexpr qint64 kMax = 64 * 1024 * 1024;
    QByteArray body;
    HttpHead h;
    const Outcome o = get(
        request, [&](const HttpHead &hh) { h = hh; },
        [&](const char *data, qint64 n) {
            // Checked before appending, so the collected body never grows beyond 64 MiB.
            if (body.size() + n > kMax)
                throw HubError(HubError::Request, QStringLiteral("answer of %1 is too large").arg(request.url.toString()));
            body.append(data, n);
            return true;
        },
        cancelled, 256 * 1024);
    // The chunk callback above always returns true, so Stopped can only mean a cancel here.
    if (o == Outcome::Stopped)
        throw HubError::cancelled(QStringLiteral("request"));
    if (head)
        *head = h;
    return body;
}

int RetryCounter::pauseMs(int failures, double backoffSeconds)
{
    if (failures <= 1)
        return 0;
    // The doubling starts at the second failure: with a back-off of 1.0 the pauses run 0, 2, 4, 8
    // s and stay at 120 s from the eighth failure on.
    const double s = backoffSeconds * std::pow(2.0, failures - 1);
    return int(qMin(s, 120.0) * 1000);
}

int RetryCounter::increment(const QByteArray &method, const QUrl &url, const QString &error)
{
    ++m_failures;
    // With a total of 2, failures one and two return a pause and the third throws.
    if (m_failures > m_total)
        throw HubError(HubError::RetriesExhausted,
                       QStringLiteral("Max retries exceeded with %1 url: %2 (Caused by %3)")
                           .arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery), error));
    return pauseMs(m_failures, m_backoff);
}

// Returns true when cancelled and false when the full time has passed. Sleeping at most 100 ms at
// a stretch keeps the reaction to a cancel short.
bool pauseUnlessCancelled(int ms, const std::function<bool()> &cancelled)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (cancelled && cancelled())
            return true;
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return false;
        QThread::msleep(quint64(qMin<qint64>(left, 100)));
    }
}

QString humanBytes(qint64 n)
{
    static const char *units[] = {"B", "kB", "MB", "GB", "TB"};
    double v = double(n);
    int u = 0;
    // Stops at TB, so larger amounts just get a larger number: 1536 gives "1.50 kB", while 1023
    // stays "1023 B".
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    return QString::number(v, 'f', u == 0 ? 0 : 2) + QLatin1String(units[u]);
}

ConsoleProgress::ConsoleProgress(const QString &description, qint64 total, qint64 initial)
    : m_description(description), m_total(total), m_value(initial)
{
}

ConsoleProgress::~ConsoleProgress()
{
    // A bar that was not closed (a failed transfer) stays silent.
}

void ConsoleProgress::update(qint64 n)
{
    m_value.fetch_add(n);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 last = m_lastReport.load();
    // m_lastReport starts at 0, so the first update reports at once. After that the exchange lets
    // one thread through per interval.
    if (now - last >= 1000 && m_lastReport.compare_exchange_strong(last, now))
        report(false);
}

void ConsoleProgress::close()
{
    // The exchange lets only the first close() write the final line, even when threads race.
    if (!m_closed.exchange(true))
        report(true);
}

void ConsoleProgress::report(bool final)
{
    const qint64 v = m_value.load();
    // An unknown or zero total shows 0% instead of dividing by zero, and counts above the total
    // stay at 100%.
    const int pct = m_total > 0 ? int(qMin<qint64>(100, v * 100 / m_total)) : 0;
    qCInfo(lcHubProgress, "%s: %3d%% %s/%s%s", qPrintable(m_description), pct, qPrintable(humanBytes(v)),
           qPrintable(humanBytes(m_total)), final ? " done" : "");
}

} // namespace modelhub
