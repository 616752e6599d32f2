#pragma once

// A blocking request to the stand-in local service's control endpoints (/_stub/...) at the port it
// published; the answer's JSON value (null when there is none).

#include "json/JsonValue.h"
#include "service/LocalService.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

inline JsonValue serviceControl(const QByteArray &method, const QString &path, const JsonValue &body = JsonValue())
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(localservice::storedPort()).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body.isNull() ? QByteArray() : body.dumpUtf8()));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return JsonValue::parse(reply->readAll()).value_or(JsonValue());
}
