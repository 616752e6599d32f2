/*
 * Small helpers behind hub requests and transfers: a request id, form-encoded text, a Cookie
 * header, the pauses between retries and the progress log. RetryCounter::increment counts a
 * failure and returns a pause in milliseconds but does not sleep; RetryPolicy::wait is what waits.
 * ConsoleProgress keeps its counters in atomics, so several threads can add bytes to one object.
 */
#include "hub/HubCommon.h"

#include "hub/HubError.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <cmath>

// The progress category starts at warning level while report() logs at info level, so progress
// lines appear only once a logging rule enables them.
Q_LOGGING_CATEGORY(lcHub, "zelvaro.hub", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHubProgress, "zelvaro.hub.progress", QtWarningMsg)

namespace modelhub {

QByteArray newRequestId()
{
    return QUuid::createUuid().toRfc4122().toHex();
}

QString formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        // Where char is signed, bytes from 0x80 up are negative and would index hex[] out of
        // range; "é" (C3 A9) becomes "%C3%A9".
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

void addCookies(HeaderMap &headers, const std::optional<CookieList> &cookies)
{
    if (!cookies || cookies->isEmpty())
        return;
    QByteArray cookie;
    for (const QNetworkCookie &c : *cookies)
        cookie += (cookie.isEmpty() ? QByteArray() : QByteArray("; ")) + c.name() + '=' + c.value();
    setHeader(headers, "Cookie", cookie);
}

bool RetryPolicy::wait(int ms, const std::function<bool()> &stopped) const
{
    // A set pause replaces the whole wait, including the polling of stopped.
    if (pause)
        return pause(ms, stopped);
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Asked before the time is checked, so even a wait of 0 ms notices a stop.
        if (stopped && stopped())
            return true;
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return false;
        QThread::msleep(quint64(qMin<qint64>(left, 100)));
    }
}

const RetryPolicy &RetryPolicy::standard()
{
    static const RetryPolicy policy;
    return policy;
}

int RetryCounter::pauseMs(int failures, double backoffSeconds)
{
    if (failures <= 1)
        return 0;
    // With a back-off of 1.0, failure 2 gives 2000 ms and failure 3 gives 4000 ms; failure 8 would
    // give 128 s and is cut to 120000 ms. Capping before the conversion keeps the result within
    // int.
    const double s = backoffSeconds * std::pow(2.0, failures - 1);
    return int(qMin(s, 120.0) * 1000);
}

int RetryCounter::increment(const QByteArray &method, const QUrl &url, const QString &error)
{
    ++m_failures;
    if (m_failures > m_total)
        throw HubError(HubError::RetriesExhausted,
                       QStringLiteral("Max retries exceeded with %1 url: %2 (Caused by %3)")
                           .arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery), error));
    return pauseMs(m_failures, m_backoff);
}

QString humanBytes(qint64 n)
{
    static const char *units[] = {"B", "kB", "MB", "GB", "TB"};
    double v = double(n);
    int u = 0;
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
    // Of several threads that read the same last time, one wins the exchange and reports; the
    // others just leave their bytes counted.
    if (now - last >= 1000 && m_lastReport.compare_exchange_strong(last, now))
        report(false);
}

void ConsoleProgress::close()
{
    if (!m_closed.exchange(true))
        report(true);
}

void ConsoleProgress::report(bool final)
{
    const qint64 v = m_value.load();
    const int pct = m_total > 0 ? int(qMin<qint64>(100, v * 100 / m_total)) : 0;
    qCInfo(lcHubProgress, "%s: %3d%% %s/%s%s", qPrintable(m_description), pct, qPrintable(humanBytes(v)),
           qPrintable(humanBytes(m_total)), final ? " done" : "");
}

} // namespace modelhub
