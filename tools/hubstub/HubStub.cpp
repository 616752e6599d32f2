#include "HubStub.h"

#include "standin/Generated.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

using standin::HttpRequest;
using standin::HttpResponse;

static QJsonObject envelope(int code, const QString &message, const QJsonValue &data)
{
    QJsonObject o;
    o.insert(QStringLiteral("Code"), code);
    o.insert(QStringLiteral("Message"), message);
    o.insert(QStringLiteral("RequestId"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    o.insert(QStringLiteral("Success"), code == 200);
    o.insert(QStringLiteral("Data"), data);
    return o;
}

static HttpResponse notFound(const QString &what)
{
    return HttpResponse::json(envelope(404, what + QStringLiteral(" not found"), QJsonValue()), 404);
}

static HttpResponse serveFile(const HubFile &f)
{
    switch (f.kind) {
    case HubFile::Inline: {
        HttpResponse r = HttpResponse::bytes(f.data);
        r.ranges = true;
        return r;
    }
    case HubFile::Disk:
        return HttpResponse::file(f.source);
    case HubFile::Generated: {
        const quint64 seed = f.seed;
        return HttpResponse::generated(f.size, [seed](qint64 off, char *buf, qint64 len) { standin::fillGenerated(seed, off, buf, len); });
    }
    }
    return HttpResponse::text(500, QStringLiteral("bad file"));
}

void installHubRoutes(standin::HttpServer &server, const HubRepos *repos)
{
    const QString seg = QStringLiteral("([^/]+)");

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/models/%1/%1/revisions").arg(seg)), [repos](HttpRequest &req) {
        const HubRepo *r = repos->model(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("model"));
        QJsonObject branch{{QStringLiteral("Revision"), r->branch}, {QStringLiteral("CreatedAt"), double(r->createdAt)}};
        QJsonObject map{{QStringLiteral("Branches"), QJsonArray{branch}}, {QStringLiteral("Tags"), r->tags}};
        return HttpResponse::json(envelope(200, QStringLiteral("success"), QJsonObject{{QStringLiteral("RevisionMap"), map}}));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/models/%1/%1/repo/files").arg(seg)), [repos](HttpRequest &req) {
        const HubRepo *r = repos->model(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("model"));
        if (!r->knowsRevision(req.queryValue(QStringLiteral("Revision"))))
            return notFound(QStringLiteral("revision"));
        return HttpResponse::json(envelope(200, QStringLiteral("success"), QJsonObject{{QStringLiteral("Files"), r->listing()}}));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/models/%1/%1/repo").arg(seg)), [repos](HttpRequest &req) {
        const HubRepo *r = repos->model(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("model"));
        if (!r->knowsRevision(req.queryValue(QStringLiteral("Revision"))))
            return notFound(QStringLiteral("revision"));
        const HubFile *f = r->file(req.queryValue(QStringLiteral("FilePath")));
        return f ? serveFile(*f) : notFound(QStringLiteral("file"));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/datasets/%1/repo/tree").arg(seg)), [repos](HttpRequest &req) {
        const HubRepo *r = repos->datasetById(req.arg(1).toInt());
        if (!r)
            return notFound(QStringLiteral("dataset"));
        if (r->treeCode != 200)
            return HttpResponse::json(envelope(r->treeCode, r->treeMessage, QJsonValue()));
        if (!r->knowsRevision(req.queryValue(QStringLiteral("Revision"))))
            return HttpResponse::json(envelope(404, QStringLiteral("revision not found"), QJsonValue()));
        const int page = qMax(1, req.queryValue(QStringLiteral("PageNumber"), QStringLiteral("1")).toInt());
        const int size = qBound(1, req.queryValue(QStringLiteral("PageSize"), QStringLiteral("100")).toInt(), 1000);
        const QJsonArray all = r->listing();
        QJsonArray files;
        for (qsizetype i = qsizetype(page - 1) * size; i < all.size() && files.size() < size; ++i)
            files.append(all.at(i));
        return HttpResponse::json(envelope(200, r->treeMessage, QJsonObject{{QStringLiteral("Files"), files}}));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/datasets/%1/%1/repo").arg(seg)), [repos](HttpRequest &req) {
        const HubRepo *r = repos->dataset(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("dataset"));
        if (!r->knowsRevision(req.queryValue(QStringLiteral("Revision"))))
            return notFound(QStringLiteral("revision"));
        const HubFile *f = r->file(req.queryValue(QStringLiteral("FilePath")));
        return f ? serveFile(*f) : notFound(QStringLiteral("file"));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/datasets/%1/%1").arg(seg)), [repos](HttpRequest &req) {
        const HubRepo *r = repos->dataset(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("dataset"));
        return HttpResponse::json(envelope(200, QStringLiteral("success"), QJsonObject{{QStringLiteral("Id"), r->datasetId}, {QStringLiteral("Type"), 0}}));
    });

}
