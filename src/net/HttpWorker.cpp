#include "net/HttpWorker.h"

#include "log/Guard.h"
#include "log/Trace.h"
#include "net/NetConfig.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

static const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; zelvaro PC Tools Vers:1000) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/103.0.0.0 Safari/537.36";

const QList<QPair<QByteArray, QByteArray>> &headers()
{
    static const QList<QPair<QByteArray, QByteArray>> h{{"User-Agent", kUserAgent}};
    return h;
}

int intervalFromEnv(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

int webTimeoutMs()
{
    return intervalFromEnv("ZELVARO_WEB_TIMEOUT_MS", 30000);
}

QByteArray formBody(const JsonValue &fields)
{
    wire::Form form;
    for (const JsonValue::Member &m : fields.members()) {
        const JsonValue &v = m.second;
        QVariant value;
        switch (v.type()) {
        case JsonValue::Type::Null:
            break;
        case JsonValue::Type::Bool:
            value = v.toBool();
            break;
        case JsonValue::Type::Int:
            value = v.toInt();
            break;
        case JsonValue::Type::Double:
            value = v.toDouble();
            break;
        case JsonValue::Type::String:
            value = v.toString();
            break;
        case JsonValue::Type::Array:
        case JsonValue::Type::Object:
            value = v.dump();
            break;
        }
        form.append({m.first, value});
    }
    return wire::encodeForm(form);
}

QString connectionPoolPrefix(const QString &url)
{
    const QUrl u(url);
    const bool tls = u.scheme() == QLatin1String("https");
    return QStringLiteral("%1(host='%2', port=%3): ")
        .arg(tls ? QStringLiteral("HTTPSConnectionPool") : QStringLiteral("HTTPConnectionPool"), u.host())
        .arg(u.port(tls ? 443 : 80));
}

static QString secondsText(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : json::floatText(ms / 1000.0);
}

// Body text in the character set the answer declares (UTF-8 when it declares none or an unknown one).
static QString bodyText(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', "");
    }
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder(body);
}

HttpWorker::HttpWorker(const QString &url, const JsonValue &data, std::optional<int> timeoutMs, bool isjson)
    : url(url), data(data), timeout(timeoutMs), _isjson(isjson)
{
}

void HttpWorker::run()
{
    bool reported = false;
    runGuarded([this, &reported] {
        trace(QStringLiteral("开始请求|timeout|") + (timeout ? secondsText(*timeout) : QStringLiteral("None")) + QLatin1Char(' ') + url);

        installNetworkDefaults();
        QNetworkAccessManager nam;
        QNetworkRequest request{QUrl(url)};
        for (const auto &[name, value] : headers())
            request.setRawHeader(name, value);
        QByteArray body;
        if (_isjson) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            body = data.dumpUtf8();
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
            body = formBody(data);
        }

        std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        bool timedOut = false;
        if (timeout) {
            const int ms = *timeout;
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                timedOut = true;
                reply->abort();
            });
            auto restart = [&timer, ms] { timer.start(ms); };
            QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &timer, restart);
            QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &timer, restart);
            QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &timer, restart);
            timer.start(ms);
        }
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        timer.stop();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError err = reply->error();
        const bool transportFailure = (err > QNetworkReply::NoError && err < QNetworkReply::ContentAccessDenied)
                                   || (err >= QNetworkReply::ProtocolUnknownError && err <= QNetworkReply::ProtocolFailure);
        if (timedOut || !status.isValid() || transportFailure) {
            const QString prefix = connectionPoolPrefix(url);
            QString text;
            if (timedOut)
                text = prefix + QStringLiteral("Read timed out. (read timeout=%1)").arg(secondsText(*timeout));
            else if (!status.isValid() && err != QNetworkReply::RemoteHostClosedError)
                text = prefix + QStringLiteral("Max retries exceeded with url: %1 (Caused by %2)")
                                    .arg(QUrl(url).path(), reply->errorString());
            else
                text = prefix + QStringLiteral("Connection aborted. (%1)").arg(reply->errorString());
            reported = true;
            Q_EMIT error(text);
            return;
        }

        const QByteArray raw = reply->readAll();
        JsonValue value;
        if (raw.isEmpty()) {
            value = QString(QLatin1String(""));
        } else if (std::optional<JsonValue> parsed = JsonValue::parse(raw)) {
            value = *parsed;
        } else {
            value = bodyText(raw, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        }
        reported = true;
        Q_EMIT finished(JsonValue::object({{QStringLiteral("status"), qint64(status.toInt())},
                                           {QStringLiteral("data"), value}}));
    });
    // A failure inside the exchange still ends the request for its caller.
    if (!reported)
        Q_EMIT error(connectionPoolPrefix(url) + QStringLiteral("request failed"));
}
