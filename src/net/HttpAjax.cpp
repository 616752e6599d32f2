/*
 * Builds signed form requests, hands each to an HttpWorker of its own, and fetches pictures
 * through unsigned GETs. A post merges the cached common parameters with the caller's fields, a
 * fresh time stamp and its signature, then starts the worker. The worker decrypts the envelope
 * before it signals, and the queued handlers take it off the running list and call back under
 * runGuarded. The members have no lock, so posts belong on the thread that owns the object.
 */
#include "net/HttpAjax.h"

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/Digest.h"
#include "device/Devinfo.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpSession.h"
#include "net/getajaxInfo.h"

#include <QDateTime>
#include <QThread>
#include <QUrl>

#include <memory>

// The decimal texts of t and of t XOR the constant enter the digest in a fixed order. With a
// constant of 3, t = 5 gives 6, so the hashed text is piece A, "5", piece B, "6".
QString requestSignature(qint64 t)
{
    const AppConstants &c = appConstants();
    const qint64 derived = t ^ c.signConstant;
    return get_md5(c.signPieceA + QString::number(t) + c.signPieceB + QString::number(derived));
}

HttpAjax::HttpAjax(QObject *parent) : QObject(parent) {}

// Workers still running finish on their own and delete themselves; their outcome goes nowhere.
HttpAjax::~HttpAjax() = default;

// The record is JSON-encoded twice: {"a":1} becomes the literal "{\"a\":1}" before Base64.
// Percent-encoding then leaves pure ASCII, so fromLatin1 loses nothing.
QString HttpAjax::encodeDevinfo(const JsonValue &record)
{
    const QByteArray literal = json::quoteString(record.dump()).toUtf8();
    return QString::fromLatin1(wire::percentEncodeStrict(literal.toBase64()));
}

QString HttpAjax::getSign() const
{
    return requestSignature(time);
}

bool HttpAjax::_get_mp_prames()
{
    const std::optional<JsonValue> record = DeviceInfo.getdevinfo();
    if (!record)
        return false;
    params = JsonValue::object({{QStringLiteral("devinfo"), encodeDevinfo(*record)},
                                {QStringLiteral("deviceId"), appglobal.deviceId},
                                {QStringLiteral("version"), appglobal.version},
                                {QStringLiteral("vercode"), appglobal.vercode},
                                {QStringLiteral("token"), appglobal.token},
                                {QStringLiteral("theme"), appglobal.theme},
                                {QStringLiteral("gpuinfo"), appglobal.gpuinfo},
                                {QStringLiteral("channel"), appglobal.channel},
                                {QStringLiteral("servicecode"), appglobal.servicecode}});
    return true;
}

std::optional<JsonValue> HttpAjax::get_params(const QString &url, const JsonValue &new_params)
{
    JsonValue extra = new_params.isObject() ? new_params : JsonValue::object();
    // getSign() reads time, so it must be set first; t and sign then describe the same second.
    time = QDateTime::currentSecsSinceEpoch();
    sign = getSign();
    extra.insert(QStringLiteral("t"), time);
    extra.insert(QStringLiteral("sign"), sign);
    // params doubles as the cache flag: once filled it is reused, and later changes in appglobal
    // reach requests only after it is emptied.
    if (params.members().isEmpty() && !_get_mp_prames())
        return std::nullopt;

    // The merge works on a copy, which keeps one request's fields and signature out of the cached
    // parameters.
    JsonValue fields = params;
    for (const JsonValue::Member &m : extra.members())
        fields.insert(m.first, m.second);

    if (!appglobal.app_is_exe) {
        // Field names only: values (the token, the signature, keys) never reach the console.
        trace(QStringLiteral("paramsUrl"), (url.isNull() ? QStringLiteral("None") : url)
                                               + QLatin1Char('?') + fields.keys().join(QLatin1Char('&')));
    }
    return fields;
}

// Decrypts the payload of an answer envelope in place, on the request's own thread.
static void decryptEnvelope(JsonValue &result)
{
    JsonValue *body = result.find(QStringLiteral("data"));
    if (body && body->isObject())
        body->insert(QStringLiteral("data"), get_ajax_data(*body));
}

void HttpAjax::post(const QString &url, const JsonValue &data, AnswerCallback on_ok, FailureCallback on_err)
{
    const QString full = appglobal.host + url;
    const std::optional<JsonValue> fields = get_params(full, data);
    if (!fields) {
        reportUncaught(QStringLiteral("DeviceInfoError"), QStringLiteral("无法获取设备信息，请求未发送"));
        return;
    }
    // No parent is given: ~HttpAjax would otherwise delete a thread that is still running, which
    // Qt treats as fatal.
    auto *worker = new HttpWorker(full, *fields, webTimeoutMs(), false);
    worker->answerReader = decryptEnvelope;
    _workers.append(worker);
    // QThread::finished marks the end of the thread; deleting on HttpWorker::finished could
    // destroy it while run() is still active.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With this as context the call is queued to its thread and dropped once the object is gone.
    // The callbacks are captured by value because post() returns before they run.
    connect(worker, &HttpWorker::finished, this,
            [this, worker, on_ok, on_err](const JsonValue &result) { _handle_ok(worker, result, on_ok, on_err); });
    connect(worker, &HttpWorker::error, this,
            [this, worker, on_err](const QString &text) { _handle_err(worker, text, on_err); });
    // Started last, since a fast worker could signal before the connections or answerReader were
    // in place.
    worker->start();
}

// The payload was decrypted on the worker's thread (decryptEnvelope).
void HttpAjax::_handle_ok(HttpWorker *worker, const JsonValue &result, const AnswerCallback &on_ok,
                          const FailureCallback &on_err)
{
    _workers.removeAll(worker);
    if (!on_ok)
        return;
    // The HTTP status plays no part here: an object body goes to on_ok even with status 500, while
    // an HTML error page, being text, goes to on_err.
    const JsonValue &body = result[QStringLiteral("data")];
    if (body.isObject()) {
        runGuarded([&] { on_ok(body); });
    } else if (on_err) {
        const QString text = body.isString() ? body.toString() : body.dump();
        runGuarded([&] { on_err(text); });
    }
}

void HttpAjax::_handle_err(HttpWorker *worker, const QString &text, const FailureCallback &on_err)
{
    _workers.removeAll(worker);
    if (on_err)
        runGuarded([&] { on_err(text); });
}

static net::Request pictureRequest(const QString &url)
{
    net::Request request;
    request.url = QUrl(url);
    request.headers = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                      "Chrome/89.0.4389.82 Safari/537.36"}};
    request.timeoutMs = 20000;
    return request;
}

static std::optional<QByteArray> pictureBody(const net::Answer &answer)
{
    if (answer.answered() && answer.status < 400)
        return answer.body;
    trace(QStringLiteral("下载图片识别"), answer.answered() ? QStringLiteral("HTTP %1").arg(answer.status) : answer.error);
    return std::nullopt;
}

std::optional<QByteArray> HttpAjax::downpiccontent(const QString &url)
{
    const net::Request request = pictureRequest(url);
    net::Answer answer;
    // The GET runs on a thread of its own so that the caller's event loop is not re-entered.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        runGuarded([&] {
            net::Session session;
            answer = session.send(request);
        });
    }));
    // The lambda writes to locals by reference, so wait() must come before answer is read. If the
    // guarded call fails early, answer keeps its default Failed outcome and the result is null.
    thread->start();
    thread->wait();
    return pictureBody(answer);
}

void HttpAjax::downpicAsync(const QString &url, QObject *context, std::function<void(const std::optional<QByteArray> &)> done)
{
    net::sendAsync(pictureRequest(url), context, [done](const net::Answer &answer) {
        const std::optional<QByteArray> body = pictureBody(answer);
        if (done)
            done(body);
    });
}
