/*
 * Performs a streamed HTTP/1.1 GET over a blocking socket. BulkGet::get creates an Exchange, whose
 * open connects, sends the request and follows redirects until a final answer sets the body
 * framing. readBody then hands out the body piece by piece until that framing says it is complete.
 * Cancellation travels back as false or -1, while failures are thrown as Stop and turned into a
 * Result in get. Lines and body share m_pending, so bytes read too far while looking for a line
 * end are not lost.
 */
#include "net/BulkGet.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSslSocket>

#include <cstring>
#include <memory>

namespace net {

namespace {

constexpr int kFlushMs = 100;
constexpr int kMaxHeaderLine = 64 * 1024;
constexpr int kMaxHeaders = 200;

// Thrown by Exchange::fail and caught in BulkGet::get. Exceptions from the caller's callbacks are
// of other types and so pass that catch.
struct Stop
{
    BulkGet::Failure failure;
    QString text;
};

// One exchange (with its redirects) over a blocking socket on the calling thread.
class Exchange
{
public:
    Exchange(const BulkGet::Request &request, const std::function<bool()> &cancelled)
        : m_request(request), m_cancelled(cancelled)
    {
        m_idle.start();
    }

    // Connects, sends the GET and reads the status line and headers of the final answer,
    // following redirects. False when cancelled.
    bool open(BulkHead *head);
    // Up to len body bytes into buf (0: the body is complete); -1 when cancelled. What has
    // arrived is handed over once no data came for kFlushMs.
    qint64 readBody(char *buf, qint64 len);

private:
    bool connectTo(const QUrl &url);
    bool waitReadable(); // false: cancelled
    qint64 readSome(char *buf, qint64 len);
    QByteArray readLine();
    bool cancelledNow();
    [[noreturn]] static void fail(BulkGet::Failure failure, const QString &what) { throw Stop{failure, what}; }

    BulkGet::Request m_request;
    std::function<bool()> m_cancelled;
    std::unique_ptr<QSslSocket> m_sock;
    // Filled by readLine and emptied first by readSome, since these bytes came before whatever the
    // socket still holds.
    QByteArray m_pending; // bytes read past the header
    QElapsedTimer m_idle;
    // Stays true once set. It tells an empty line from readLine's empty result on cancellation, so
    // callers test it after readLine.
    bool m_cancelledSeen = false;
    enum { Length, Chunked, UntilClose } m_framing = UntilClose;
    qint64 m_left = 0; // Length: body bytes left; Chunked: bytes left in the current chunk
    bool m_done = false;
};

bool Exchange::cancelledNow()
{
    if (m_cancelled && m_cancelled())
        m_cancelledSeen = true;
    return m_cancelledSeen;
}

// Opens a new socket for each hop, as every request asks the server to close the connection.
bool Exchange::connectTo(const QUrl &url)
{
    installNetworkDefaults();
    m_sock = std::make_unique<QSslSocket>();
    m_sock->setProxy(QNetworkProxy::NoProxy);
    // Bounds what Qt buffers: when the reader falls behind, the socket stops taking data and TCP
    // slows the sender.
    m_sock->setReadBufferSize(256 * 1024);
    // Drops what is left of a redirect answer, which would otherwise be read as the start of the
    // next status line.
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
        // For https a TCP connection is not enough: the handshake must be done, so that its errors
        // are reported as Connect failures.
        const bool ready = tls ? m_sock->isEncrypted() : m_sock->state() == QAbstractSocket::ConnectedState;
        if (ready)
            break;
        if (m_sock->state() == QAbstractSocket::UnconnectedState) {
            // A handshake error names the actual cause, such as a bad certificate, so it is
            // preferred to the socket's general text.
            const QList<QSslError> errors = m_sock->sslHandshakeErrors();
            fail(BulkGet::Failure::Connect, errors.isEmpty() ? m_sock->errorString() : errors.first().errorString());
        }
        if (t.elapsed() > m_request.timeoutMs)
            fail(BulkGet::Failure::TimedOut, QStringLiteral("connection timed out"));
        if (tls && m_sock->state() == QAbstractSocket::ConnectedState)
            m_sock->waitForEncrypted(100);
        else
            m_sock->waitForConnected(100);
    }
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Time spent connecting does not count against the first wait for data.
    m_idle.restart();
    return true;
}

bool Exchange::waitReadable()
{
    // Available bytes are tested before the state, so data that arrived ahead of the peer's close
    // is still read. The time-out runs from the last restart of m_idle, not from this call.
    while (m_sock->bytesAvailable() == 0) {
        if (cancelledNow())
            return false;
        if (m_sock->state() != QAbstractSocket::ConnectedState)
            fail(BulkGet::Failure::Closed, QStringLiteral("connection closed"));
        if (m_idle.elapsed() > m_request.timeoutMs)
            fail(BulkGet::Failure::TimedOut, QStringLiteral("read timed out"));
        m_sock->waitForReadyRead(100);
    }
    m_idle.restart();
    return true;
}

// Returns -1 for cancellation alone; a socket error throws. It may return fewer bytes than asked
// for, as pending bytes and socket bytes are not joined in one call.
qint64 Exchange::readSome(char *buf, qint64 len)
{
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
        fail(BulkGet::Failure::Closed, m_sock->errorString());
    return n;
}

// Collects bytes up to the next newline and keeps the rest in m_pending. With "HTTP/1.1 200
// OK\r\nA: b" pending, it returns "HTTP/1.1 200 OK" and leaves "A: b".
QByteArray Exchange::readLine()
{
    QByteArray line;
    for (;;) {
        if (m_pending.isEmpty()) {
            if (!waitReadable())
                return QByteArray(); // cancelled: the caller checks m_cancelledSeen
            m_pending = m_sock->read(qMax<qint64>(1, m_sock->bytesAvailable()));
        }
        const qsizetype nl = m_pending.indexOf('\n');
        if (nl >= 0) {
            line += m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            return line.endsWith('\r') ? line.chopped(1) : line;
        }
        line += m_pending;
        m_pending.clear();
        if (line.size() > kMaxHeaderLine)
            fail(BulkGet::Failure::Protocol, QStringLiteral("header line too long"));
    }
}

bool Exchange::open(BulkHead *head)
{
    QUrl url = m_request.url;
    // Checked before any connection is made; later hops are checked by redirectRefusal.
    if (const QString why = refusal(url, m_request.reach); !why.isEmpty())
        fail(BulkGet::Failure::Refused, why);
    for (int redirects = 0;; ++redirects) {
        if (!connectTo(url))
            return false;
        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/'))
            target.prepend('/');
        QByteArray req = "GET " + target + " HTTP/1.1\r\n";
        req += "Host: " + url.host(QUrl::FullyEncoded).toLatin1() + (url.port() < 0 ? QByteArray() : ':' + QByteArray::number(url.port())) + "\r\n";
        for (const auto &h : m_request.headers)
            req += h.first + ": " + h.second + "\r\n";
        // Identity keeps the body equal to the file's bytes, so that lengths, ranges and digests
        // match. Closing the connection also lets an answer without a length end with it.
        req += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
        if (m_sock->write(req) != req.size())
            fail(BulkGet::Failure::Connect, m_sock->errorString());
        // With TLS, data can have left the plain buffer and still wait as ciphertext, so both
        // counts must reach zero.
        while (m_sock->bytesToWrite() > 0 || m_sock->encryptedBytesToWrite() > 0) {
            if (m_sock->state() != QAbstractSocket::ConnectedState)
                fail(BulkGet::Failure::Closed, QStringLiteral("connection closed"));
            if (cancelledNow())
                return false;
            m_sock->waitForBytesWritten(100);
        }

        // Status line and headers; interim 1xx answers are skipped.
        BulkHead h;
        for (;;) {
            const QByteArray status = readLine();
            if (m_cancelledSeen)
                return false;
            const QList<QByteArray> parts = status.split(' ');
            bool ok = false;
            // value(1) is empty when the line has no second word, toInt then fails, and the answer
            // is refused as a bad status line.
            h.status = parts.value(1).toInt(&ok);
            if (!status.startsWith("HTTP/1.") || !ok)
                fail(BulkGet::Failure::Protocol, QStringLiteral("bad status line"));
            // An interim answer's headers must not mix with those of the final one.
            h.headers.clear();
            for (;;) {
                const QByteArray line = readLine();
                // Must precede the test for an empty line, or a cancelled read would pass for the
                // end of the headers.
                if (m_cancelledSeen)
                    return false;
                if (line.isEmpty())
                    break;
                const qsizetype colon = line.indexOf(':');
                // A line without a colon, or with nothing before it, is skipped rather than
                // refused.
                if (colon > 0)
                    h.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (h.headers.size() > kMaxHeaders)
                    fail(BulkGet::Failure::Protocol, QStringLiteral("too many headers"));
            }
            if (h.status >= 200)
                break;
        }
        // The head is handed out on every hop, so when a later redirect is refused or fails, the
        // result still shows the last answer received.
        h.url = url;
        *head = h;
        const QByteArray location = h.header("Location");
        // A 3xx answer without Location is final, and its body is read like that of another
        // answer.
        if (h.status >= 300 && h.status < 400 && h.status != 304 && !location.isEmpty()) {
            // Tested before following, so at most kMaxRedirects redirects are followed, which
            // makes one request more than that.
            if (redirects >= kMaxRedirects)
                fail(BulkGet::Failure::Refused, QStringLiteral("too many redirects"));
            const QUrl next = url.resolved(QUrl::fromEncoded(location));
            if (const QString why = redirectRefusal(url, next, m_request.reach); !why.isEmpty())
                fail(BulkGet::Failure::Refused, why);
            url = next;
            continue;
        }
        // Chunked coding wins over a Content-Length sent along with it, as the length would not
        // match the framed bytes.
        if (h.header("Transfer-Encoding").toLower().contains("chunked")) {
            m_framing = Chunked;
            m_left = 0;
        } else if (!h.header("Content-Length").isEmpty()) {
            bool ok = false;
            m_framing = Length;
            m_left = h.header("Content-Length").toLongLong(&ok);
            if (!ok || m_left < 0)
                fail(BulkGet::Failure::Protocol, QStringLiteral("bad Content-Length"));
        } else {
            m_framing = UntilClose;
        }
        // A body of length zero is complete at once; readBody then returns 0 without waiting on
        // the socket.
        m_done = m_framing == Length && m_left == 0;
        return true;
    }
}

// Gathers up to len bytes, going across chunk borders. For a positive len, 0 is returned only once
// m_done is set; a pause or an early close after some bytes returns those bytes first.
qint64 Exchange::readBody(char *buf, qint64 len)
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
            // The size is hexadecimal and may carry extensions: "1a;x=y" gives 26 bytes.
            m_left = sizeLine.split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || m_left < 0)
                fail(BulkGet::Failure::Protocol, QStringLiteral("bad chunk size"));
            if (m_left == 0) {
                // Trailers are read and dropped up to the empty line. Cancellation ends this loop
                // too, hence the test after it.
                while (!readLine().isEmpty()) { // trailers
                }
                if (m_cancelledSeen)
                    return -1;
                m_done = true;
                break;
            }
        }
        if (m_pending.isEmpty() && m_sock->bytesAvailable() == 0) {
            if (have > 0 && sinceData.elapsed() >= kFlushMs)
                break;
            if (m_sock->state() != QAbstractSocket::ConnectedState) {
                // Without a length or chunks, the close is the regular end of the body, so it
                // completes the transfer instead of failing it.
                if (m_framing == UntilClose) {
                    m_done = true;
                    break;
                }
                if (have > 0)
                    break; // hand over what came; the next call reports the early end
                fail(BulkGet::Failure::Closed, QStringLiteral("connection closed before the end of the body"));
            }
            if (cancelledNow())
                return -1;
            if (m_idle.elapsed() > m_request.timeoutMs)
                fail(BulkGet::Failure::TimedOut, QStringLiteral("read timed out"));
            // With bytes in hand, it waits only for the rest of the flush period: 40 ms after the
            // last data, 60 ms remain. The minimum of 1 keeps out a negative value, which Qt can
            // take as no time limit.
            m_sock->waitForReadyRead(have > 0 ? qMax(1, kFlushMs - int(sinceData.elapsed())) : 100);
            continue;
        }
        qint64 want = len - have;
        // Never reads past the current chunk or length, so the next chunk's size line is left for
        // readLine.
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
                // Without this, the line end would be read as the next size line, and its empty
                // text would fail as a bad chunk size.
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

BulkGet::Result BulkGet::get(const Request &request, const std::function<bool(const BulkHead &)> &onHead,
                             const std::function<bool(const char *, qint64)> &onChunk,
                             const std::function<bool()> &cancelled, qint64 chunkSize)
{
    Result result;
    try {
        Exchange ex(request, cancelled);
        // onHead may be empty, but onChunk is called untested and must be set if a body can
        // arrive. A cancelled open skips onHead.
        if (!ex.open(&result.head) || (onHead && !onHead(result.head))) {
            result.outcome = Outcome::Stopped;
            return result;
        }
        // One buffer serves all pieces, so onChunk must copy what it keeps. chunkSize must be
        // positive: with 0, the first readBody returns 0 and the transfer counts as completed with
        // no body read.
        QByteArray buf(chunkSize, Qt::Uninitialized);
        for (;;) {
            const qint64 n = ex.readBody(buf.data(), chunkSize);
            if (n < 0 || (n > 0 && !onChunk(buf.constData(), n))) {
                result.outcome = Outcome::Stopped;
                return result;
            }
            if (n == 0) {
                result.outcome = Outcome::Completed;
                return result;
            }
        }
    } catch (const Stop &stop) {
        // The head stays as open last filled it, so a failure within the body still carries the
        // status.
        result.outcome = Outcome::Failed;
        result.failure = stop.failure;
        result.error = stop.text;
        return result;
    }
}

} // namespace net
