#pragma once

// Requests to the local service ZelvaroService on 127.0.0.1, at the port it published in the
// settings store. The body is {"data": payload}, the payload being the caller's fields plus
// `token`, as JSON text, encrypted with `_aesCrypto` and percent-encoded. The answer reaches
// on_ok as {status, data} (any HTTP status); a failure reaches on_err as text. A failure to reach
// the service contains "HTTPConnectionPool".
//
// Without a port, on_err("服务端未启动") runs before post returns and nothing is sent. The token
// is only sent to a port whose listening socket belongs to the service process this client
// started (see localservice::portBelongsToChild), which the request's worker checks before it
// connects; otherwise the request fails with "服务端未启动" and nothing is sent.

#include "net/HttpWorker.h"
#include "wire/WireJson.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class asynHttpAjax : public QObject
{
    Q_OBJECT
public:
    // `timeoutMs`: nullopt waits for the answer as long as the service keeps the connection open.
    explicit asynHttpAjax(QObject *parent = nullptr, std::optional<int> timeoutMs = std::nullopt);

    QList<HttpWorker *> _workers;
    const std::optional<int> timeout;
    const QString host = QStringLiteral("http://127.0.0.1");

    void post(const QString &path, const JsonValue &data = JsonValue::object(), AnswerCallback on_ok = {},
              FailureCallback on_err = {});

    // The encrypted payload text for the caller's fields (with `token` added last, or in place).
    static QString payloadFor(const JsonValue &data);

private:
    void _handle_ok(HttpWorker *worker, const JsonValue &result, const AnswerCallback &on_ok);
    void _handle_err(HttpWorker *worker, const QString &text, const FailureCallback &on_err);
};
