// Stand-in of the public model hub: HTTPS on 127.0.0.1, repository listings with Size and Sha256,
// revisions, dataset file trees with Code, and file downloads with Range answers. Prints one JSON
// line with its address first, e.g. {"url":"https://127.0.0.1:43127","port":43127,...}.
//
//   hubstub --tls-dir build/testca [--models DIR] [--datasets DIR] [--config FILE]
//           [--generate owner/name:path:size[:seed]] [--fault SPEC] [--port N]
//
// DIR holds <owner>/<name>/<files>; FILE is JSON, see docs/DEVELOPING.md. Fault rules (cut after
// N bytes, ignore Range, fixed status, stall) are given with --fault or POST /_control/faults.
#include "HubRepos.h"

#include "standin/Generated.h"
#include "standin/StandinMain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <cstdio>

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("hubstub"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Model hub stand-in."));
    parser.addHelpOption();
    standin::addCommonOptions(parser);
    parser.addOption({QStringLiteral("models"), QStringLiteral("Folder of model repositories <owner>/<name>/..."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("datasets"), QStringLiteral("Folder of dataset repositories <owner>/<name>/..."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("config"), QStringLiteral("JSON file of repositories."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("generate"), QStringLiteral("Generated file of a model repository: owner/name:path:size[:seed] (repeatable)."), QStringLiteral("spec")});
    parser.process(app);

    HubRepos repos;
    QString error;
    bool ok = true;
    for (const QString &d : parser.values(QStringLiteral("models")))
        ok = ok && repos.loadFolder(d, false, &error);
    for (const QString &d : parser.values(QStringLiteral("datasets")))
        ok = ok && repos.loadFolder(d, true, &error);
    for (const QString &c : parser.values(QStringLiteral("config")))
        ok = ok && repos.loadConfig(c, &error);
    for (const QString &g : parser.values(QStringLiteral("generate")))
        ok = ok && repos.addGenerated(g, &error);
    if (!ok) {
        fprintf(stderr, "hubstub: %s\n", qPrintable(error));
        return 2;
    }

    standin::HttpServer server;
    const QString seg = QStringLiteral("([^/]+)");

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/models/%1/%1/revisions").arg(seg)), [&repos](HttpRequest &req) {
        const HubRepo *r = repos.model(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("model"));
        QJsonObject branch{{QStringLiteral("Revision"), r->branch}, {QStringLiteral("CreatedAt"), double(r->createdAt)}};
        QJsonObject map{{QStringLiteral("Branches"), QJsonArray{branch}}, {QStringLiteral("Tags"), r->tags}};
        return HttpResponse::json(envelope(200, QStringLiteral("success"), QJsonObject{{QStringLiteral("RevisionMap"), map}}));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/models/%1/%1/repo/files").arg(seg)), [&repos](HttpRequest &req) {
        const HubRepo *r = repos.model(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("model"));
        if (!r->knowsRevision(req.queryValue(QStringLiteral("Revision"))))
            return notFound(QStringLiteral("revision"));
        return HttpResponse::json(envelope(200, QStringLiteral("success"), QJsonObject{{QStringLiteral("Files"), r->listing()}}));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/models/%1/%1/repo").arg(seg)), [&repos](HttpRequest &req) {
        const HubRepo *r = repos.model(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("model"));
        if (!r->knowsRevision(req.queryValue(QStringLiteral("Revision"))))
            return notFound(QStringLiteral("revision"));
        const HubFile *f = r->file(req.queryValue(QStringLiteral("FilePath")));
        return f ? serveFile(*f) : notFound(QStringLiteral("file"));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/datasets/%1/repo/tree").arg(seg)), [&repos](HttpRequest &req) {
        const HubRepo *r = repos.datasetById(req.arg(1).toInt());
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

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/datasets/%1/%1/repo").arg(seg)), [&repos](HttpRequest &req) {
        const HubRepo *r = repos.dataset(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("dataset"));
        if (!r->knowsRevision(req.queryValue(QStringLiteral("Revision"))))
            return notFound(QStringLiteral("revision"));
        const HubFile *f = r->file(req.queryValue(QStringLiteral("FilePath")));
        return f ? serveFile(*f) : notFound(QStringLiteral("file"));
    });

    server.route("GET", QRegularExpression(QStringLiteral("/api/v1/datasets/%1/%1").arg(seg)), [&repos](HttpRequest &req) {
        const HubRepo *r = repos.dataset(req.arg(1) + QLatin1Char('/') + req.arg(2));
        if (!r)
            return notFound(QStringLiteral("dataset"));
        return HttpResponse::json(envelope(200, QStringLiteral("success"), QJsonObject{{QStringLiteral("Id"), r->datasetId}, {QStringLiteral("Type"), 0}}));
    });

    if (!standin::startFromOptions(parser, server, &error)) {
        fprintf(stderr, "hubstub: %s\n", qPrintable(error));
        return 2;
    }
    standin::printReady(server);
    const int rc = app.exec();
    server.shutdown();
    return rc;
}
