#pragma once

// What the layers of the model-hub download client share: request headers and ids, the form
// encoding of URL values, the retry policy and counter, and the console progress of a transfer. Requests themselves go through the program's
// HTTP layer (net::Session for the hub's API, net::BulkGet for file bodies).

#include "net/NetConfig.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcHub)
Q_DECLARE_LOGGING_CATEGORY(lcHubProgress)

namespace modelhub {

// Request headers in the order they were set (names as given).
using HeaderMap = net::Headers;
using CookieList = QList<QNetworkCookie>;
using net::headerValue;
using net::setHeader;

// 32 lower-case hex digits of a fresh random version-4 UUID.
QByteArray newRequestId();
// Form encoding: letters, digits and "_.-~" stay, a space becomes "+", every other byte of the
// UTF-8 form becomes "%XX" (upper-case hex); "/" too.
QString formEncode(const QString &text);
// Adds "Cookie" for the cookies (none or empty: nothing).
void addCookies(HeaderMap &headers, const std::optional<CookieList> &cookies);

// How the client retries and waits. The standard policy: five retries of a file transfer (of each
// part), two of an API request, pauses of 0 s after the first failure and 2^(n-1) s after the n-th
// (at most 120 s), 60 s for connecting and for each wait for data. Tests give a policy whose pause
// records the pauses instead of waiting.
struct RetryPolicy
{
    int transferRetries = 5;
    int requestRetries = 2;
    double backoffSeconds = 1.0;
    int timeoutMs = 60000;
    // Waits `ms`; true when `stopped` turned true meanwhile. Empty: sleeps, asking `stopped` every
    // 100 ms.
    std::function<bool(int ms, const std::function<bool()> &stopped)> pause;

    bool wait(int ms, const std::function<bool()> &stopped) const;
    static const RetryPolicy &standard();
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
