/*
 * Fetches data over HTTP GET for the model hub and supplies the pieces a download loop needs
 * around it. HttpClient::get turns Qt's asynchronous reply into a blocking call that passes the
 * head and then the body in chunks to callbacks, and getAll collects those chunks in memory. A
 * call to get sends its request once. RetryCounter only counts failures and works out pauses, so
 * the loop that repeats a request belongs to the caller. ConsoleProgress reports transferred bytes
 * to a log category.
 */
#include "utils/hub/HubHttp.h"

#include "utils/hub/HubError.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <QUuid>

#include <cmath>
#include <exception>

// The progress category starts at warning level while ConsoleProgress logs at info level, so
// progress lines appear only after a logging rule enables them.
Q_LOGGING_CATEGORY(lcHub, "zelvaro.hub", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHubProgress, "zelvaro.hub.progress", QtWarningMsg)

namespace modelhub {

// Header names compare without case. A match keeps its place and its spelling and only gets the
// new value, so setting "range" after "Range" leaves one entry.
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
    return {};
}

QByteArray newRequestId()
{
    // The 16 raw bytes of the UUID give 32 hex digits without dashes or braces.
    return QUuid::createUuid().toRfc4122().toHex();
}

// Works on UTF-8 bytes, not on characters: "a b/é" becomes "a+b%2F%C3%A9".
QString formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        // Plain char may be signed, and a byte such as 0xC3 would then give a negative index into
        // the hex table.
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

// A QNetworkAccessManager may be used only in the thread it lives in, so each thread gets its own
// on first use. QThreadStorage owns it and deletes it when the thread ends.
QNetworkAccessManager *HttpClient::manager()
{
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return managers.localData();
}

static QNetworkRequest makeRequest(const HttpGet &r)
{
    QNetworkRequest req(r.url);
    for (const auto &h : r.headers)
        req.setRawHeader(h.first, h.second);
    if (r.cookies && !r.cookies->isEmpty()) {
        QByteArray cookie;
        for (const QNetworkCookie &c : *r.cookies) {
            if (!cookie.isEmpty())
                cookie += "; ";
            cookie += c.name() + '=' + c.value();
        }
        req.setRawHeader("Cookie", cookie);
    }
    // Redirects are followed up to 30 times, but not from https to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(30);
    // This limits the time without any transferred bytes, not the length of the whole transfer, so
    // a long download that keeps moving is not cut off.
    req.setTransferTimeout(r.timeoutMs);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return req;
}

static HttpHead headOf(QNetworkReply *reply)
{
    HttpHead h;
    h.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // After redirects this is the final address, which can differ from the requested one.
    h.url = reply->url();
    h.headers = reply->rawHeaderPairs();
    return h;
}

// Returns Stopped when onChunk returns false or cancelled returns true. Throws HubError on a
// transport failure and passes on whatever a callback throws. HTTP error statuses do not throw, so
// onHead has to look at the status. onHead and cancelled may be empty, onChunk may not.
HttpClient::Outcome HttpClient::get(const HttpGet &request,
                                    const std::function<void(const HttpHead &)> &onHead,
                                    const std::function<bool(const char *, qint64)> &onChunk,
                                    const std::function<bool()> &cancelled,
                                    qint64 chunkSize)
{
    QNetworkReply *reply = manager()->get(makeRequest(request));
    // A bounded buffer makes Qt stop reading from the socket when the consumer is slow, so memory
    // does not grow with the body. It must hold at least one chunk, because drain waits for a full
    // one.
    reply->setReadBufferSize(2 * chunkSize);

    QEventLoop loop;
    QByteArray buf(chunkSize, Qt::Uninitialized);
    std::exception_ptr error;
    bool headSeen = false;
    bool stopped = false;
    bool ended = false;

    // Several signals call this, but onHead runs only once, as soon as a status is known. An
    // exception is stored rather than thrown, since it must not pass through Qt's event loop, and
    // get rethrows it after cleaning up.
    auto ensureHead = [&] {
        if (headSeen || error)
            return;
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        headSeen = true;
        try {
            if (onHead)
                onHead(headOf(reply));
        } catch (...) {
            error = std::current_exception();
        }
    };
    // Without final, only full chunks are handed over. With 300 KiB waiting and chunks of 256 KiB,
    // one chunk goes out and 44 KiB stay until more arrives or a final call takes them.
    auto drain = [&](bool final) {
        while (!stopped && !error) {
            const qint64 avail = reply->bytesAvailable();
            if (avail <= 0 || (avail < chunkSize && !final))
                break;
            const qint64 n = reply->read(buf.data(), qMin(avail, chunkSize));
            if (n <= 0)
                break;
            try {
                if (!onChunk(buf.constData(), n))
                    stopped = true;
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (stopped || error)
            loop.quit();
    };

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        ensureHead();
        if (error) {
            loop.quit();
            return;
        }
        drain(false);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        ended = true;
        ensureHead();
        if (!error)
            drain(true); // bytes that arrived before a failure are good bytes of their range
        loop.quit();
    });
    QTimer poll;
    // Cancelling is checked by timer, so it also works while no data comes in. This slot is
    // connected before the draining one and therefore runs first, which keeps a cancelled request
    // from delivering another chunk on that tick.
    if (cancelled) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancelled()) {
                stopped = true;
                loop.quit();
            }
        });
    }
    // Data that trickles in (a slow or stalled peer) is handed over at least every 100 ms.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!stopped && headSeen && !error)
            drain(true);
    });
    poll.start(100);
    // A reply that has already finished sends no further signal to end the loop, so its data is
    // drained directly. User input is held back while the loop runs, so clicks can't start other
    // work in the middle of a request.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    else {
        ended = true;
        ensureHead();
        if (!error)
            drain(true); // bytes that arrived before a failure are good bytes of their range
    }
    poll.stop();
    // abort() emits finished at once, which would run the handlers above again. The error is also
    // read before it, because abort() replaces it with a cancel error.
    QObject::disconnect(reply, nullptr, &loop, nullptr);

    const QNetworkReply::NetworkError netError = reply->error();
    const QString netText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!ended)
        reply->abort();
    delete reply;

    // A callback's exception outranks a stop, and a stop outranks a network error that may have
    // come along with it.
    if (error)
        std::rethrow_exception(error);
    if (stopped)
        return Outcome::Stopped;
    // An HTTP error status was already shown to onHead; anything else is a transport failure.
    if (netError != QNetworkReply::NoError && status < 400)
        throw HubError(HubError::Request, QStringLiteral("GET %1 failed: %2").arg(request.url.toString(), netText));
    // A 404 ends here too: Qt reports it as a network error, but its status is not below 400.
    return Outcome::Completed;
}

// An error page is returned like any other body, so callers should check head->status. The head is
// filled in only when the call succeeds.
QByteArray HttpClient::getAll(const HttpGet &request, HttpHead *head, const std::function<bool()> &cancelled)
{
    constexpr qint64 kMax = 64 * 1024 * 1024;
    QByteArray body;
    HttpHead h;
    const Outcome o = get(
        request, [&](const HttpHead &hh) { h = hh; },
        [&](const char *data, qint64 n) {
            // Checked before appending, so the body never grows past 64 MiB. The exception travels
            // out through get.
            if (body.size() + n > kMax)
                throw HubError(HubError::Request, QStringLiteral("answer of %1 is too large").arg(request.url.toString()));
            body.append(data, n);
            return true;
        },
        cancelled, 256 * 1024);
    // The chunk callback above always returns true, so only cancelled can have stopped the
    // request.
    if (o == Outcome::Stopped)
        throw HubError::cancelled(QStringLiteral("request"));
    if (head)
        *head = h;
    return body;
}

// The first failure is retried without a pause, then the pause doubles up to 120 seconds. With a
// backoff of 1 the pauses are 0, 2, 4 and 8 seconds, and the eighth failure reaches the cap.
int RetryCounter::pauseMs(int failures, double backoffSeconds)
{
    if (failures <= 1)
        return 0;
    const double s = backoffSeconds * std::pow(2.0, failures - 1);
    return int(qMin(s, 120.0) * 1000);
}

// Returns the pause in milliseconds before the next try. With a total of 3, the fourth failure
// throws. The query part of the address is left out of the message.
int RetryCounter::increment(const QByteArray &method, const QUrl &url, const QString &error)
{
    ++m_failures;
    if (m_failures > m_total)
        throw HubError(HubError::RetriesExhausted,
                       QStringLiteral("Max retries exceeded with %1 url: %2 (Caused by %3)")
                           .arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery), error));
    return pauseMs(m_failures, m_backoff);
}

// Returns true if cancelled and false once the time is up. Even a pause of 0 asks cancelled once.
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
        // Sleeping in slices keeps the reaction to a cancel within about 100 ms: a pause of 250 ms
        // sleeps for 100, 100 and 50.
        QThread::msleep(quint64(qMin<qint64>(left, 100)));
    }
}

QString humanBytes(qint64 n)
{
    static const char *units[] = {"B", "kB", "MB", "GB", "TB"};
    double v = double(n);
    int u = 0;
    // Units step by 1024 and stop at TB: 1536 gives "1.50kB", 512 gives "512B".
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

// May be called from several threads at once. The compare-and-swap lets only one of them report
// when a second has passed, and the others just add their bytes.
void ConsoleProgress::update(qint64 n)
{
    m_value.fetch_add(n);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 last = m_lastReport.load();
    if (now - last >= 1000 && m_lastReport.compare_exchange_strong(last, now))
        report(false);
}

void ConsoleProgress::close()
{
    // The exchange makes a repeated close() silent.
    if (!m_closed.exchange(true))
        report(true);
}

void ConsoleProgress::report(bool final)
{
    const qint64 v = m_value.load();
    // An unknown total of 0 shows 0% instead of dividing by zero, and the cap holds at 100 if more
    // bytes arrive than announced.
    const int pct = m_total > 0 ? int(qMin<qint64>(100, v * 100 / m_total)) : 0;
    qCInfo(lcHubProgress, "%s: %3d%% %s/%s%s", qPrintable(m_description), pct, qPrintable(humanBytes(v)),
           qPrintable(humanBytes(m_total)), final ? " done" : "");
}

} // namespace modelhub
