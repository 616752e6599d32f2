#pragma once

// Signed form requests to the product's web service. Each request runs on a worker thread of its
// own, which also parses the answer and decrypts its payload; the answer envelope (with `data`
// decrypted) or the failure text reaches the caller's callback on the GUI thread. Requests end
// with the ordinary failure after webTimeoutMs() without an answer, or when the answer is larger
// than net::kMaxAnswerBytes.

#include "net/HttpWorker.h"
#include "wire/WireJson.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The request signature for time stamp `t`: MD5 of the signing text built from the secret pieces
// of the constants file, `t` and a number derived from `t`. Shared with the web service.
QString requestSignature(qint64 t);

class HttpAjax : public QObject
{
    Q_OBJECT
public:
    explicit HttpAjax(QObject *parent = nullptr);
    ~HttpAjax() override;

    qint64 time = 0;                // `t` of the latest request
    QString sign;                   // `sign` of the latest request
    QList<HttpWorker *> _workers;   // running workers of this instance
    JsonValue params;               // the common request parameters, filled at the first request

    // Posts appglobal.host + `url` with the common parameters, the caller's fields, `t` and `sign`.
    // Exactly one callback runs later on the GUI thread (none when it is absent). When the device
    // record cannot be collected, nothing is sent and the failure goes to the uncaught-error hook.
    void post(const QString &url, const JsonValue &data = JsonValue::object(), AnswerCallback on_ok = {},
              FailureCallback on_err = {});

    // The complete field set of one request, in wire order; nullopt when the device record cannot
    // be collected (nothing is cached then, so the next call tries again).
    std::optional<JsonValue> get_params(const QString &url = QString(), const JsonValue &new_params = JsonValue());
    QString getSign() const;
    bool _get_mp_prames();

    // GET of a picture (20 s time-out, TLS verified); null on any failure or a status of 400 or
    // above. Blocks the calling thread, which processes no events meanwhile.
    static std::optional<QByteArray> downpiccontent(const QString &url);
    // The same GET without blocking: `done` runs later on the thread of `context` (not at all when
    // `context` is gone by then) with the body, or null.
    static void downpicAsync(const QString &url, QObject *context, std::function<void(const std::optional<QByteArray> &)> done);

    // The `devinfo` field for a device record: JSON text, as a JSON string literal, Base64,
    // percent-encoded.
    static QString encodeDevinfo(const JsonValue &record);

private:
    void _handle_ok(HttpWorker *worker, const JsonValue &result, const AnswerCallback &on_ok,
                    const FailureCallback &on_err);
    void _handle_err(HttpWorker *worker, const QString &text, const FailureCallback &on_err);
};
