/*
 * Turns Qt's asynchronous network calls into one blocking exchange that ends in an Answer. send()
 * checks the address, starts the reply and runs a local event loop in which handlers collect the
 * body, restart the silence timer and judge redirects. The first handler to object records its
 * reason and aborts the reply, which ends the loop; the code after it turns that reason, or Qt's
 * own error, into the outcome. Build and use a session on the same thread, because its manager
 * belongs there.
 */
#include "net/HttpSession.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace net {

Session::Session()
{
    // Runs first so that requests of this manager start from the default TLS configuration with
    // peer verification on.
    installNetworkDefaults();
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_nam->setProxy(QNetworkProxy::NoProxy);
    // Redirects are checked against the request's reach one by one (below).
    m_nam->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

Session::~Session() = default;

// Errors that mean no (complete) answer, as opposed to an HTTP error status with its body.
static bool transportError(QNetworkReply::NetworkError e, const QVariant &status)
{
    // Qt reports these statuses as errors of the protocol or of a proxy: they are answers.
    const int code = status.isValid() ? status.toInt() : 0;
    if ((code == 400 || code == 418) && e == QNetworkReply::ProtocolInvalidOperationError)
        return false;
    if (code == 407 && e == QNetworkReply::ProxyAuthenticationRequiredError)
        return false;
    // Content errors such as 404 and server errors such as 500 lie outside both ranges, so they
    // count as answers and keep their body.
    return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied)
        || (e >= QNetworkReply::ProtocolUnknownError && e <= QNetworkReply::ProtocolFailure);
}

Answer Session::send(const Request &request, const std::function<bool()> &cancelled)
{
    Answer answer;
    if (const QString why = refusal(request.url, request.reach); !why.isEmpty()) {
        answer.outcome = Answer::Outcome::Refused;
        answer.error = why;
        return answer;
    }

    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setMaximumRedirectsAllowed(kMaxRedirects);
    // Nothing carries over from one request to the next.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    std::unique_ptr<QNetworkReply> reply(request.method == "GET"    ? m_nam->get(req)
                                         : request.method == "POST" ? m_nam->post(req, request.body)
                                                                    : m_nam->sendCustomRequest(req, request.method, request.body));
    std::optional<Answer::Outcome> stoppedAs;
    QString stopText;
    // Only the first reason counts. It is stored before abort(), because abort() emits finished
    // during the call and the handlers test stoppedAs.
    auto stop = [&](Answer::Outcome why, const QString &text) {
        if (stoppedAs)
            return;
        stoppedAs = why;
        stopText = text;
        reply->abort();
    };

    // The loop is also the context of the connections; it is destroyed before the reply, so no
    // lambda runs on locals that are gone.
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    if (request.timeoutMs) {
        QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
            stop(Answer::Outcome::TimedOut, QStringLiteral("Read timed out. (read timeout=%1)").arg(*request.timeoutMs / 1000.0));
        });
        idle.start(*request.timeoutMs);
    }
    // Progress restarts the timer, so it limits silence and not the total: with 20000 ms, data
    // every 15 s can go on for minutes.
    auto active = [&] {
        if (request.timeoutMs && !stoppedAs)
            idle.start(*request.timeoutMs);
    };
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &loop, active);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        active();
        bool ok = false;
        // A declared length over the cap ends the request before the body is downloaded; without
        // one, the count in readyRead decides.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > request.maxAnswerBytes)
            stop(Answer::Outcome::TooLarge, tooLargeText(request.maxAnswerBytes));
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        active();
        if (stoppedAs)
            return;
        // With a cap of 100 and 80 bytes held, room is 20: 20 more bytes are taken, 21 stop the
        // request.
        const qint64 room = request.maxAnswerBytes - answer.body.size();
        if (reply->bytesAvailable() > room) {
            stop(Answer::Outcome::TooLarge, tooLargeText(request.maxAnswerBytes));
            return;
        }
        answer.body += reply->readAll();
    });
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl &to) {
        active();
        // The target may be relative, so it is resolved against the current address before the
        // test. Under this policy Qt follows a redirect only after redirectAllowed.
        const QUrl from = reply->url();
        if (const QString why = redirectRefusal(from, from.resolved(to), request.reach); !why.isEmpty())
            stop(Answer::Outcome::Refused, why);
        else
            Q_EMIT reply->redirectAllowed();
    });
    QTimer poll;
    if (cancelled) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancelled())
                stop(Answer::Outcome::Cancelled, QStringLiteral("cancelled"));
        });
        poll.start(50);
    }
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, and exec() would then not
    // return.
    if (!reply->isFinished())
        loop.exec();
    idle.stop();
    poll.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.append({name, value});
    // Status and headers stay for every outcome from here on, but the body is cleared unless the
    // answer is whole, so no caller takes a part for the full text.
    if (stoppedAs) {
        answer.outcome = *stoppedAs;
        answer.error = stopText;
        answer.body.clear();
        return answer;
    }
    const QNetworkReply::NetworkError err = reply->error();
    // A status line, or a close by the remote host, makes the loss Broken; a refused connection or
    // failed lookup is Failed. Redirect errors raised by Qt itself then become Refused.
    if (!status.isValid() || transportError(err, status)) {
        answer.outcome = status.isValid() || err == QNetworkReply::RemoteHostClosedError ? Answer::Outcome::Broken
                                                                                         : Answer::Outcome::Failed;
        if (err == QNetworkReply::InsecureRedirectError || err == QNetworkReply::TooManyRedirectsError)
            answer.outcome = Answer::Outcome::Refused;
        answer.error = reply->errorString();
        answer.body.clear();
        return answer;
    }
    // Bytes that came in after the last readyRead are still in the reply and fall under the same
    // cap.
    if (answer.body.size() + reply->bytesAvailable() > request.maxAnswerBytes) {
        answer.outcome = Answer::Outcome::TooLarge;
        answer.error = tooLargeText(request.maxAnswerBytes);
        answer.body.clear();
        return answer;
    }
    answer.body += reply->readAll();
    answer.outcome = Answer::Outcome::Answered;
    return answer;
}

} // namespace net
