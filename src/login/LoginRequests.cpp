/*
 * Sends the web requests of the QR login on worker threads and reports their results by signal.
 * The threads share login::exchange, which does one blocking request and gives up when the calling
 * thread is interrupted. One thread fetches the code's data with up to two attempts, one fetches
 * the picture the same way, and one polls until it is stopped or interrupted. Parameters are plain
 * members, so they must be set before a thread starts. Each destructor interrupts its thread and
 * waits for it.
 */
#include "login/LoginRequests.h"

#include "config/AppGlobal.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpSession.h"
#include "net/HttpWorker.h"

#include <QElapsedTimer>
#include <QUrl>

#include <chrono>

namespace login {

QString timeText()
{
    using namespace std::chrono;
    // For example, 1734460000123000 microseconds become 1734460000.123. A double holds present-day
    // microsecond counts exactly, so only the division rounds.
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return json::floatText(double(us) / 1e6);
}

HeaderList makeHeaders(const QString &brand, const QString &t)
{
    const QString agent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64; %1 PC Tools Vers:%2) "
                                         "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/103.0.0.0 Safari/537.36")
                              .arg(brand, t);
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")},
            {QByteArrayLiteral("User-Agent"), agent.toUtf8()}};
}

// Made when the program starts, like the login module's other settings.
static const HeaderList s_pollHeaders = makeHeaders(QStringLiteral("Orvane"), timeText());

const HeaderList &OrvaneloginHeaders()
{
    return s_pollHeaders;
}

// Blocks the calling thread until an answer, a failure or a cancellation. An HTTP error status is
// an answer here, not a failure, so callers must check status themselves. owner may be null, and
// then nothing cancels the request.
Exchange exchange(const QByteArray &method, const QString &url, const QByteArray &body, const HeaderList &headers,
                  int timeoutMs, const QThread *owner)
{
    Exchange result;
    // refusal gives a reason, empty when the address may be used. The test comes first, so a
    // refused address never reaches the session.
    if (!net::refusal(QUrl(url), net::Reach::NoDowngrade).isEmpty()) {
        result.failed = true;
        result.error = QStringLiteral("Invalid URL '%1'").arg(url);
        return result;
    }
    net::Request request;
    request.method = method;
    request.url = QUrl(url);
    request.headers = headers;
    request.body = body;
    request.timeoutMs = timeoutMs;
    net::Session session;
    const net::Answer answer = session.send(request, [owner] { return owner && owner->isInterruptionRequested(); });
    switch (answer.outcome) {
    case net::Answer::Outcome::Answered:
        result.status = answer.status;
        result.body = answer.body;
        break;
    case net::Answer::Outcome::Cancelled:
        result.failed = true;
        result.error = QStringLiteral("stopped");
        break;
    default:
        result.failed = true;
        result.error = answer.error;
        break;
    }
    return result;
}

QByteArray loginFormBody(JsonValue fields)
{
    fields.remove(QStringLiteral("token"));
    return formBody(fields);
}

int pollInterval()
{
    return intervalFromEnv("ZELVARO_LOGIN_POLL_MS", 1000);
}

int acceptDelay()
{
    return intervalFromEnv("ZELVARO_LOGIN_ACCEPT_MS", 1500);
}

// Sleeps `ms`, waking early when the thread is asked to stop or `keepGoing` turns false.
static void pause(int ms, const QThread *owner, const std::atomic_bool *keepGoing = nullptr)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !owner->isInterruptionRequested() && (!keepGoing || keepGoing->load()))
        QThread::msleep(qMin<qint64>(20, ms - t.elapsed()));
}

} // namespace login

// ---- RequestThread -------------------------------------------------------------------------

RequestThread::RequestThread(QObject *parent)
    : QThread(parent), headers(login::makeHeaders(QStringLiteral("OrvaneAI"), login::timeText()))
{
}

RequestThread::~RequestThread()
{
    // The interruption makes an exchange under way return as cancelled, which keeps the wait
    // short. Without the wait, Qt would abort the program for destroying a running QThread.
    requestInterruption();
    wait();
}

void RequestThread::set_params(const QString &u, const JsonValue &p)
{
    url = u;
    params = p;
}

QString RequestThread::http_post(const QString &u, JsonValue data, QString *error)
{
    const login::Exchange ex = login::exchange("POST", u, login::loginFormBody(data), headers, webTimeoutMs(), this);
    if (ex.failed) {
        *error = ex.error;
        trace(QStringLiteral("接口请求错误:"), ex.error);
        return QString();
    }
    trace(QStringLiteral("请求URL："), u);
    // A counted answer has a non-empty body and so a non-null string, which lets run tell success
    // from failure by isNull alone.
    if (ex.status == 200 && !ex.body.isEmpty())
        return QString::fromUtf8(ex.body);
    *error = QStringLiteral("HTTP %1").arg(ex.status);
    return QString();
}

void RequestThread::run()
{
    runGuarded([this] {
        QString error;
        // The second attempt follows at once after any failure, a status other than 200 included.
        // A run interrupted before its first attempt still emits ajax_status, false with an empty
        // text.
        for (int errorcount = 0; errorcount < 2 && !isInterruptionRequested(); ++errorcount) {
            const QString text = http_post(url, params, &error);
            if (!text.isNull()) {
                Q_EMIT ajax_status(true, text);
                return;
            }
        }
        Q_EMIT ajax_status(false, error);
    });
}

// ---- CheckStatusThread ---------------------------------------------------------------------

CheckStatusThread::CheckStatusThread(int interval, QObject *parent)
    : QThread(parent), check_url(appglobal.host + QStringLiteral("/wechat/check_login_qr")), interval(interval)
{
}

CheckStatusThread::~CheckStatusThread()
{
    running = false;
    requestInterruption();
    wait();
}

// Hides QThread::start, which is not virtual, so call it through this type. Started through a
// QThread pointer after an earlier stop, running would still be false and the loop would end
// before its first poll.
void CheckStatusThread::start()
{
    running = true;
    QThread::start();
}

void CheckStatusThread::stop()
{
    running = false;
}

// Emits nothing after an interruption, false for a transport failure, and true with the body of a
// usable answer.
void CheckStatusThread::check_status()
{
    const login::Exchange ex = login::exchange("POST", check_url, login::loginFormBody(params),
                                               login::OrvaneloginHeaders(), webTimeoutMs(), this);
    if (isInterruptionRequested())
        return;
    if (ex.failed) {
        trace(QStringLiteral("CheckStatusThread接口请求错误:"), ex.error);
        Q_EMIT login_status(false, ex.error);
        return;
    }
    // Any other answer, such as a 502 or an empty body, is passed over in silence, and the loop
    // simply polls again.
    if (ex.status == 200 && !ex.body.isEmpty())
        Q_EMIT login_status(true, QString::fromUtf8(ex.body));
}

void CheckStatusThread::run()
{
    runGuarded([this] {
        // A failed poll does not end the loop; the receiver has to call stop. The pause comes
        // after each poll, so a request of 300 ms with an interval of 1000 gives a poll about
        // every 1300 ms.
        while (running && !isInterruptionRequested()) {
            check_status();
            login::pause(interval, this, &running);
        }
    });
}

// ---- QrPictureThread -----------------------------------------------------------------------

QrPictureThread::QrPictureThread(const QString &url, QObject *parent) : QThread(parent), url(url) {}

QrPictureThread::~QrPictureThread()
{
    requestInterruption();
    wait();
}

void QrPictureThread::run()
{
    runGuarded([this] {
        static const HeaderList agent{
            {QByteArrayLiteral("User-Agent"),
             QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/103.0.0.0 Safari/537.36")}};
        for (int attempt = 0; attempt < 2 && !isInterruptionRequested(); ++attempt) {
            const login::Exchange ex = login::exchange("GET", url, {}, agent, 20000, this);
            if (!ex.failed && !ex.body.isEmpty()) {
                Q_EMIT picture(true, ex.body);
                return;
            }
            trace(QStringLiteral("二维码图片下载失败"), ex.failed ? ex.error : QStringLiteral("empty body"));
        }
        // An interruption comes from the destructor, when nobody waits for the picture any more,
        // so no failure is reported then.
        if (!isInterruptionRequested())
            Q_EMIT picture(false, QByteArray());
    });
}
