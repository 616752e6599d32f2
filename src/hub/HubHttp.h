#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcHub)
Q_DECLARE_LOGGING_CATEGORY(lcHubProgress)

namespace modelhub {

// Request headers in the order they were set (names as given).
using HeaderMap = QList<QPair<QByteArray, QByteArray>>;
using CookieList = QList<QNetworkCookie>;

void setHeader(HeaderMap &headers, const QByteArray &name, const QByteArray &value);
QByteArray headerValue(const HeaderMap &headers, const QByteArray &name);

// 32 lower-case hex digits of a fresh random version-4 UUID.
QByteArray newRequestId();
// Form encoding: letters, digits and "_.-~" stay, a space becomes "+", every other byte of the
// UTF-8 form becomes "%XX" (upper-case hex); "/" too.
QString formEncode(const QString &text);

// Status and headers of a final (not redirected) answer.
struct HttpHead
{
    int status = 0;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
};

struct HttpGet
{
    QUrl url;
    HeaderMap headers;
    std::optional<CookieList> cookies;
    int timeoutMs = 60000; // connecting and every wait for data
};

// Blocking HTTP/1.1 GET on the calling thread over QSslSocket (no event loop, no helper thread):
// certificate verification on, no proxy, redirects followed (at most 30, never from HTTPS to
// HTTP), Content-Length, chunked and close-delimited bodies. One connection per request.
class HttpClient
{
public:
    enum class Outcome { Completed, Stopped };

    // Streams the answer body in chunks of at most chunkSize bytes, straight from the socket to
    // onChunk; a chunk is handed over when full or when no data came for 100 ms. onHead sees the final answer's status and
    // headers before the first chunk and may throw to refuse the answer. onChunk returns false to
    // end the transfer early, and may throw. cancelled, polled every 100 ms while waiting, ends the
    // transfer early too. Network failures throw HubError(Request).
    static Outcome get(const HttpGet &request,
                       const std::function<void(const HttpHead &)> &onHead,
                       const std::function<bool(const char *, qint64)> &onChunk,
                       const std::function<bool()> &cancelled = {},
                       qint64 chunkSize = 1024 * 1024);

    // Whole body of a small answer (at most 64 MiB) with its status; network failures throw.
    static QByteArray getAll(const HttpGet &request, HttpHead *head, const std::function<bool()> &cancelled = {});

};

// The retry counter of one call: `total` retries, pause after the n-th failure 0 for n = 1 and
// backoff * 2^(n-1) seconds otherwise, at most 120 s. The (total + 1)-th failure throws the
// RetriesExhausted error naming the URL and the last failure.
class RetryCounter
{
public:
    explicit RetryCounter(int total = 5, double backoffSeconds = 1.0) : m_total(total), m_backoff(backoffSeconds) {}
    int increment(const QByteArray &method, const QUrl &url, const QString &error);
    int failures() const { return m_failures; }
    static int pauseMs(int failures, double backoffSeconds);

private:
    int m_total;
    double m_backoff;
    int m_failures = 0;
};

// Sleeps for ms, testing cancelled every 100 ms; returns true when cancelled.
bool pauseUnlessCancelled(int ms, const std::function<bool()> &cancelled);

// Console progress of one transfer: unit "B", scaled by 1024. Shared by part workers, so updates
// are atomic; a line goes to the log category zelvaro.hub.progress at most once a second.
class ConsoleProgress
{
public:
    ConsoleProgress(const QString &description, qint64 total, qint64 initial = 0);
    ~ConsoleProgress();
    void update(qint64 n);
    void close();
    qint64 value() const { return m_value.load(); }

private:
    void report(bool final);
    QString m_description;
    qint64 m_total;
    std::atomic<qint64> m_value;
    std::atomic<qint64> m_lastReport{0};
    std::atomic<bool> m_closed{false};
};

QString humanBytes(qint64 n);

} // namespace modelhub
