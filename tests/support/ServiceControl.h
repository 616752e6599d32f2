#pragma once

// The service stand-in's test controls: its switches for a test, which always include
// `test-controls` (without it every /_stub/... path is an ordinary 404), and blocking requests at
// the port it published: any (serviceRequest: status and body) and to its control endpoints
// (serviceControl, /_stub/...: the answer's JSON value, null when there is none).

#include "json/JsonValue.h"
#include "service/LocalService.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

// `test-controls`, then `modes` (comma-separated), as ZELVARO_SERVICESTUB_MODE takes them.
inline QString serviceModes(const QString &modes = QString())
{
    return QStringLiteral("test-controls") + (modes.isEmpty() ? QString() : QLatin1Char(',') + modes);
}

// ZELVARO_SERVICESTUB_MODE of this process (and so of the services it starts) := serviceModes(modes).
inline void setServiceModes(const QString &modes = QString())
{
    qputenv("ZELVARO_SERVICESTUB_MODE", serviceModes(modes).toUtf8());
}

// An HTTP exchange with the stand-in at the port it published: the status and the body.
struct ServiceAnswer
{
    int status = 0;
    QByteArray body;
};

inline ServiceAnswer serviceRequest(const QByteArray &method, const QString &path, const JsonValue &body = JsonValue())
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(localservice::storedPort()).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body.isNull() ? QByteArray() : body.dumpUtf8()));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

inline JsonValue serviceControl(const QByteArray &method, const QString &path, const JsonValue &body = JsonValue())
{
    return JsonValue::parse(serviceRequest(method, path, body).body).value_or(JsonValue());
}
