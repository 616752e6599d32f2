/*
 * Sends one encrypted request to the local service per post call and brings the outcome back to
 * this object's thread. post reads the port, builds the body through payloadFor and starts an
 * HttpWorker, which ends in _handle_ok or _handle_err. Both take the worker off _workers before
 * they call the caller's function.
 */
#include "net/AsynHttpAjax.h"

#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "service/LocalService.h"

asynHttpAjax::asynHttpAjax(QObject *parent, std::optional<int> timeoutMs) : QObject(parent), timeout(timeoutMs) {}

QString asynHttpAjax::payloadFor(const JsonValue &data)
{
    // Data that is not an object is dropped, and the payload then holds the token alone.
    JsonValue fields = data.isObject() ? data : JsonValue::object();
    fields.insert(QStringLiteral("token"), appglobal.token);
    return QString::fromLatin1(wire::percentEncodeKeepSlash(_aesCrypto->encrypt(fields.dumpUtf8())));
}

void asynHttpAjax::post(const QString &path, const JsonValue &data, AnswerCallback on_ok, FailureCallback on_err)
{
    auto refuse = [&](const QString &why) {
        if (!why.isEmpty())
            trace(QStringLiteral("请求服务端被拒绝"), why);
        if (on_err)
            runGuarded([&] { on_err(QStringLiteral("服务端未启动")); });
    };
    const quint16 port = localservice::storedPort();
    if (port == 0)
        return refuse(QString());
    // Must come before payloadFor, which uses the cipher without testing it.
    if (!_aesCrypto)
        return refuse(QStringLiteral("no device cipher"));

    appglobal.port = port;
    const QString url = host + QLatin1Char(':') + QString::number(port) + path;
    trace(QStringLiteral("请求服务端地址"), url);

    const JsonValue body = JsonValue::object({{QStringLiteral("data"), payloadFor(data)}});
    auto *worker = new HttpWorker(url, body, timeout, true);
    worker->reach = net::Reach::Loopback;
    // Whose the port is, on the worker's thread: where the kernel's socket diagnostics are refused
    // the check reads its lists of every socket, which takes long on a busy machine.
    worker->precheck = [port]() -> std::optional<QString> {
        QString why;
        if (localservice::portBelongsToChild(port, &why))
            return std::nullopt;
        trace(QStringLiteral("请求服务端被拒绝"), why);
        return QStringLiteral("服务端未启动");
    };
    // The worker has no parent: its own thread end deletes it, while _workers only lists the
    // requests still open.
    _workers.append(worker);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &HttpWorker::finished, this,
            [this, worker, on_ok](const JsonValue &result) { _handle_ok(worker, result, on_ok); });
    connect(worker, &HttpWorker::error, this,
            [this, worker, on_err](const QString &text) { _handle_err(worker, text, on_err); });
    worker->start();
}

void asynHttpAjax::_handle_ok(HttpWorker *worker, const JsonValue &result, const AnswerCallback &on_ok)
{
    // Off the list before the callback, so a callback that posts again or looks at _workers no
    // longer finds this request.
    _workers.removeAll(worker);
    if (on_ok)
        runGuarded([&] { on_ok(result); });
}

void asynHttpAjax::_handle_err(HttpWorker *worker, const QString &text, const FailureCallback &on_err)
{
    _workers.removeAll(worker);
    if (on_err)
        runGuarded([&] { on_err(text); });
}
