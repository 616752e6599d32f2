/*
 * Fetches one HTTPS resource with a hand-written HTTP/1.1 exchange on a blocking QSslSocket.
 * streamGet opens a new Connection for each hop, sends the GET, reads the status line and headers
 * through line(), then either follows a redirect or hands the body to copyChunked or copyBody.
 * Header and body share the buffer `pending`: line() may read beyond the header, and read() gives
 * out those bytes before it touches the socket again. Waiting for data goes through more(), which
 * tells data, a closed connection, a time-out and a cancellation apart.
 */
#include "net/StreamGet.h"

#include "net/NetConfig.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QSslSocket>

#include <memory>

namespace {

// Separate from net::kMaxRedirects. The loop runs hops 0 to 5, so five redirects are followed and
// a sixth ends the request.
constexpr int kMaxRedirects = 5;
// Tested in line() before it reads more, so it bounds how far `pending` grows without a CRLF; the
// last read may carry it past the limit.
constexpr int kMaxHeader = 64 * 1024;

struct Connection
{
    enum class Wait { Data, Closed, TimedOut, Cancelled };

    QSslSocket socket;
    int timeoutMs = 30000;
    StreamCancel cancelled;
    QByteArray pending; // header bytes read past the line asked for

    // Waits in slices, so that a cancellation is seen within a quarter of a second.
    Wait more()
    {
        // A fresh deadline for each call: the limit is on silence, not on the whole transfer, so a
        // slow download that keeps delivering goes on.
        QDeadlineTimer deadline(timeoutMs);
        while (socket.bytesAvailable() == 0) {
            if (cancelled && cancelled())
                return Wait::Cancelled;
            // With 400 ms left this waits 250 ms, then about 150. The floor of 1 matters because a
            // negative argument would make Qt wait without limit.
            if (socket.waitForReadyRead(int(qMin<qint64>(250, qMax<qint64>(1, deadline.remainingTime())))))
                break;
            // Looked at before the connection state, so that bytes which arrived just before a
            // close are delivered first and the close is reported by a later call.
            if (socket.bytesAvailable() > 0)
                break;
            // Only a time-out on a connection that is still up leads to another slice; any other
            // error counts as the end of the connection.
            if (socket.state() != QAbstractSocket::ConnectedState || socket.error() != QAbstractSocket::SocketTimeoutError)
                return Wait::Closed;
            if (deadline.hasExpired())
                return Wait::TimedOut;
        }
        return Wait::Data;
    }
    QString failure(Wait w) const
    {
        switch (w) {
        case Wait::TimedOut:
            // Divided as a real number: 30000 shows as 30, 2500 as 2.5.
            return QStringLiteral("%1 秒内没有收到数据").arg(timeoutMs / 1000.0);
        case Wait::Cancelled:
            return QStringLiteral("已取消");
        default:
            return QStringLiteral("连接在传输中断开");
        }
    }

    // One line ending in CRLF (without it).
    bool line(QByteArray *out, QString *error)
    {
        for (;;) {
            // The whole buffer is searched each time, so a CR and LF that arrive in separate reads
            // are still found as one line end.
            const qsizetype nl = pending.indexOf("\r\n");
            if (nl >= 0) {
                *out = pending.left(nl);
                pending.remove(0, nl + 2);
                return true;
            }
            if (pending.size() > kMaxHeader) {
                *error = QStringLiteral("应答头过长");
                return false;
            }
            const Wait w = more();
            if (w != Wait::Data) {
                *error = failure(w);
                return false;
            }
            pending += socket.readAll();
        }
    }

    // Up to `max` bytes of body: the count, 0 at the end of the connection, -1 after a time-out.
    qint64 read(char *buf, qint64 max, QString *error)
    {
        // Body bytes that came in with the header must go out first, or the body would lose its
        // beginning.
        if (!pending.isEmpty()) {
            const qint64 n = qMin<qint64>(max, pending.size());
            memcpy(buf, pending.constData(), size_t(n));
            pending.remove(0, n);
            return n;
        }
        const Wait w = more();
        if (w == Wait::Data)
            return socket.read(buf, max);
        // Not an error here: whether the end is expected depends on the body's length, which only
        // copyBody knows.
        if (w == Wait::Closed)
            return 0;
        *error = failure(w);
        return -1;
    }
};

// Copies exactly `length` bytes (or, with length < 0, everything until the connection ends).
bool copyBody(Connection &c, qint64 length, const StreamSink &sink, int chunk, QString *error)
{
    std::unique_ptr<char[]> buf(new char[size_t(chunk)]);
    // With a length of 10000 and chunks of 8192, the first read asks for at most 8192 bytes, and
    // if it gets them the next asks for 1808. The cap keeps the reads from running into what
    // follows, such as the CRLF after a chunk. A length of 0 succeeds without reading.
    qint64 left = length;
    while (length < 0 || left > 0) {
        const qint64 n = c.read(buf.get(), length < 0 ? chunk : qMin<qint64>(chunk, left), error);
        if (n < 0)
            return false;
        if (n == 0) {
            if (length < 0)
                return true; // a body without a length ends with the connection
            *error = c.failure(Connection::Wait::Closed);
            return false;
        }
        if (!sink(buf.get(), n)) {
            *error = QStringLiteral("已取消");
            return false;
        }
        left -= n;
    }
    return true;
}

// Undoes the chunked transfer coding: a hexadecimal size line, that many bytes, an empty line, and
// so on until a chunk of size 0. The sink sees the data only, never the framing.
bool copyChunked(Connection &c, const StreamSink &sink, int chunk, QString *error)
{
    for (;;) {
        QByteArray sizeLine;
        if (!c.line(&sizeLine, error))
            return false;
        bool ok = false;
        // Anything after a semicolon is a chunk extension and is dropped: "1a3;x=y" gives 419.
        const qint64 size = sizeLine.split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            *error = QStringLiteral("分块编码无效");
            return false;
        }
        if (size == 0) {
            QByteArray trailer;
            // After the last chunk come optional trailer lines, read and ignored up to the empty
            // line that ends the message.
            do {
                if (!c.line(&trailer, error))
                    return false;
            } while (!trailer.isEmpty());
            return true;
        }
        if (!copyBody(c, size, sink, chunk, error))
            return false;
        QByteArray crlf;
        if (!c.line(&crlf, error) || !crlf.isEmpty()) {
            // A failed read has already set its own text; only a line that should have been empty
            // and was not needs one.
            if (error->isEmpty())
                *error = QStringLiteral("分块编码无效");
            return false;
        }
    }
}

} // namespace

// The sink gets pieces as they arrive, so a result with `ok` false may follow after part of the
// body was delivered; the caller must not take those pieces for a complete file.
StreamGetResult streamGet(const QUrl &start, const StreamSink &sink, int timeoutMs, int chunk, const StreamCancel &cancelled)
{
    StreamGetResult r;
    QUrl url = start;
    installNetworkDefaults();
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        // Inside the loop, so that the target of each redirect passes the same test as the first
        // address.
        if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
            r.error = QStringLiteral("只接受 HTTPS 地址");
            return r;
        }
        // Made anew for each hop: the old socket and any unread bytes in `pending` go with the
        // redirect answer they belong to.
        Connection c;
        c.timeoutMs = timeoutMs;
        c.cancelled = cancelled;
        c.socket.setProxy(QNetworkProxy::NoProxy);
        // At most 1 MiB waits unread in the socket; when the sink is slower than the network, the
        // sender is held back instead of memory filling up.
        c.socket.setReadBufferSize(1 << 20);
        c.socket.connectToHostEncrypted(url.host(), quint16(url.port(443)));
        QDeadlineTimer deadline(timeoutMs);
        while (!c.socket.waitForEncrypted(250)) {
            const QList<QSslError> tls = c.socket.sslHandshakeErrors();
            // Another slice is waited only if the last one merely timed out, no certificate error
            // is recorded and the socket is not unconnected.
            const bool waiting = tls.isEmpty() && c.socket.error() == QAbstractSocket::SocketTimeoutError
                              && c.socket.state() != QAbstractSocket::UnconnectedState;
            if (waiting && cancelled && cancelled()) {
                r.error = c.failure(Connection::Wait::Cancelled);
                return r;
            }
            if (!waiting || deadline.hasExpired()) {
                // A certificate error is named first, as it says more than the socket's general
                // error text.
                r.error = !tls.isEmpty() ? tls.first().errorString()
                                         : (waiting ? c.failure(Connection::Wait::TimedOut) : c.socket.errorString());
                return r;
            }
        }
        // port() is -1 when the address names none, and the Host header then carries the name
        // alone; an explicit 8443 is appended as ":8443".
        const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1()
                              + (url.port() > 0 ? ':' + QByteArray::number(url.port()) : QByteArray());
        const QByteArray target = url.path(QUrl::FullyEncoded).isEmpty() ? QByteArray("/") : url.path(QUrl::FullyEncoded).toLatin1();
        const QByteArray query = url.hasQuery() ? '?' + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray();
        // Asking the server to close after the answer gives a body without a length its end.
        c.socket.write("GET " + target + query + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");

        QByteArray statusLine;
        if (!c.line(&statusLine, &r.error))
            return r;
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        r.status = parts.size() >= 2 && parts.first().startsWith("HTTP/1.") ? parts.at(1).toInt(&ok) : 0;
        // `ok` is still false when the line does not begin as HTTP/1.x, so this one test covers
        // that case and a status that is no number.
        if (!ok) {
            r.status = 0;
            r.error = QStringLiteral("应答无效");
            return r;
        }
        QByteArray location, transfer;
        // -1 means unknown. A Content-Length that is negative or not a number also gives -1, and
        // of repeated headers the last one counts.
        qint64 length = -1;
        for (;;) {
            QByteArray header;
            if (!c.line(&header, &r.error))
                return r;
            if (header.isEmpty())
                break;
            const qsizetype colon = header.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "location")
                location = value;
            else if (name == "transfer-encoding")
                transfer = value.toLower();
            else if (name == "content-length")
                length = value.toLongLong(&ok) >= 0 && ok ? value.toLongLong() : -1;
        }
        // A 304 or a redirect without a Location leads nowhere and falls through to the status
        // error below. A relative Location is resolved against the address of the current hop.
        if (r.status >= 300 && r.status < 400 && !location.isEmpty() && r.status != 304) {
            url = url.resolved(QUrl::fromEncoded(location));
            continue;
        }
        if (r.status < 200 || r.status >= 300) {
            r.error = QStringLiteral("HTTP %1").arg(r.status);
            return r;
        }
        // Chunked coding takes precedence over a Content-Length, which would not describe the
        // framed bytes.
        const bool bodyOk = transfer.contains("chunked") ? copyChunked(c, sink, chunk, &r.error)
                                                         : copyBody(c, length, sink, chunk, &r.error);
        r.ok = bodyOk;
        return r;
    }
    r.error = QStringLiteral("重定向次数过多");
    return r;
}
