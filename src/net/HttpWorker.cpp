/*
 * Performs one POST on the worker's own thread and reduces whatever happens to a single signal.
 * run() asks precheck, encodes the fields as a form or as JSON and sends them through a
 * net::Session. It then either words the failure or wraps status and parsed body into a result
 * that answerReader may rewrite before it is emitted. The inputs are constant or set before
 * start(), so run() reads them without locks.
 */
#include "net/HttpWorker.h"

#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpSession.h"

#include <QStringDecoder>
#include <QUrl>

static const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; zelvaro PC Tools Vers:1000) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/103.0.0.0 Safari/537.36";

const QList<QPair<QByteArray, QByteArray>> &headers()
{
    static const QList<QPair<QByteArray, QByteArray>> h{{"User-Agent", kUserAgent}};
    return h;
}

QByteArray formBody(const JsonValue &fields)
{
    wire::Form form;
    for (const JsonValue::Member &m : fields.members()) {
        const JsonValue &v = m.second;
        // Null leaves the QVariant invalid, which drops the field, and bool keeps its own type so
        // that it is spelled as a word: a = 1, b = null, c = true gives a=1&c=True.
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
    // An address without a port shows the scheme's default, 443 for https and otherwise 80.
    return QStringLiteral("%1(host='%2', port=%3): ")
        .arg(tls ? QStringLiteral("HTTPSConnectionPool") : QStringLiteral("HTTPConnectionPool"), u.host())
        .arg(u.port(tls ? 443 : 80));
}

static QString secondsText(int ms)
{
    // 30000 gives "30", without a decimal point; 1500 goes through floatText as 1.5.
    return ms % 1000 == 0 ? QString::number(ms / 1000) : json::floatText(ms / 1000.0);
}

// Body text in the character set the answer declares (UTF-8 when it declares none or an unknown one).
static QString bodyText(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        // Only the comparison ignores case. For text/html; Charset="ISO-8859-1" the eight
        // characters of "charset=" are cut off and the quotes removed; if the parameter is
        // repeated, the last one wins.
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
    // Set before each emit in the guarded block, so an exception from a directly connected
    // receiver cannot lead to a second signal after it.
    bool reported = false;
    runGuarded([this, &reported] {
        trace(QStringLiteral("开始请求|timeout|") + (timeout ? secondsText(*timeout) : QStringLiteral("None")) + QLatin1Char(' ') + url);
        if (precheck) {
            if (const std::optional<QString> refusal = precheck()) {
                reported = true;
                Q_EMIT error(*refusal);
                return;
            }
        }

        net::Request request;
        request.method = "POST";
        request.url = QUrl(url);
        // A copy, so the Content-Type set below stays out of the shared list.
        request.headers = headers();
        request.reach = reach;
        request.timeoutMs = timeout;
        if (_isjson) {
            net::setHeader(request.headers, "Content-Type", "application/json");
            request.body = data.dumpUtf8();
        } else {
            net::setHeader(request.headers, "Content-Type", "application/x-www-form-urlencoded");
            request.body = formBody(data);
        }
        // Built inside run() because its QNetworkAccessManager must belong to this thread, while
        // the worker object itself lives on the thread that created it.
        net::Session session;
        const net::Answer answer = session.send(request);

        if (!answer.answered()) {
            using Outcome = net::Answer::Outcome;
            const QString prefix = connectionPoolPrefix(url);
            QString text;
            switch (answer.outcome) {
            case Outcome::TimedOut:
                // timeout can be dereferenced here: the session reports TimedOut only when a
                // time-out was set.
                text = prefix + QStringLiteral("Read timed out. (read timeout=%1)").arg(secondsText(*timeout));
                break;
            case Outcome::Failed:
                // Only the path is shown, which keeps the query out of the text.
                text = prefix + QStringLiteral("Max retries exceeded with url: %1 (Caused by %2)").arg(QUrl(url).path(), answer.error);
                break;
            case Outcome::Broken:
                text = prefix + QStringLiteral("Connection aborted. (%1)").arg(answer.error);
                break;
            default: // too large, refused
                text = answer.error;
                break;
            }
            reported = true;
            Q_EMIT error(text);
            return;
        }

        JsonValue value;
        if (answer.body.isEmpty()) {
            value = QString(QLatin1String(""));
        } else if (std::optional<JsonValue> parsed = JsonValue::parse(answer.body)) {
            value = *parsed;
        } else {
            value = bodyText(answer.body, answer.header("Content-Type"));
        }
        JsonValue result = JsonValue::object({{QStringLiteral("status"), qint64(answer.status)},
                                              {QStringLiteral("data"), value}});
        // Runs before the emit because a queued signal carries a copy; changes made later would
        // not reach the receivers.
        if (answerReader)
            answerReader(result);
        reported = true;
        Q_EMIT finished(result);
    });
    // A failure inside the exchange still ends the request for its caller.
    if (!reported)
        Q_EMIT error(connectionPoolPrefix(url) + QStringLiteral("request failed"));
}
