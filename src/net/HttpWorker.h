#pragma once

// One HTTP POST on a thread of its own. The outcome comes back as exactly one signal, emitted on
// the worker's thread; helpers living on the GUI thread receive it queued. The request goes
// through net::Session (net/HttpSession.h) under the layer's rules; an answer larger than
// net::kMaxAnswerBytes is a failure.

#include "net/NetConfig.h"
#include "wire/WireJson.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QThread>

#include <functional>
#include <optional>

// The header every worker sends.
const QList<QPair<QByteArray, QByteArray>> &headers();

// Form body of an ordered field set: text as is, integers in decimal, booleans "True"/"False",
// null fields left out; lists and objects as their JSON text.
QByteArray formBody(const JsonValue &fields);

// "HTTPConnectionPool(host='127.0.0.1', port=51234): " (HTTPS: "HTTPSConnectionPool").
QString connectionPoolPrefix(const QString &url);

class HttpWorker : public QThread
{
    Q_OBJECT
public:
    // `timeoutMs`: for setting up the connection and for each wait for data; nullopt waits for ever.
    HttpWorker(const QString &url, const JsonValue &data = JsonValue(),
               std::optional<int> timeoutMs = std::nullopt, bool isjson = false);

    const QString url;
    const JsonValue data;
    const std::optional<int> timeout;
    const bool _isjson;

    // Where the request may go (default: http or https, no redirect from https to http).
    net::Reach reach = net::Reach::NoDowngrade;
    // Runs on the worker's thread with the result object before `finished` is emitted: decoding
    // of the answer that must not hold up the receiving thread. Set before start().
    std::function<void(JsonValue &result)> answerReader;
    // Runs on the worker's thread before anything is sent: a check that must not hold up the
    // thread that made the request. A text it returns refuses the request, which then ends with
    // `error` and that text. Set before start().
    std::function<std::optional<QString>()> precheck;

Q_SIGNALS:
    // The server answered, whatever the status: {status, data}, data being the body parsed as
    // JSON when it is JSON, else its text. (Distinct from QThread::finished, the end of the thread.)
    void finished(const JsonValue &result);
    // The request failed before an answer was read, or the answer was too large.
    void error(const QString &text);

protected:
    void run() override;
};

using AnswerCallback = std::function<void(const JsonValue &)>;
using FailureCallback = std::function<void(const QString &)>;
