// Stand-in of the public model hub: HTTPS on 127.0.0.1, repository listings with Size and Sha256,
// revisions, dataset file trees with Code, and file downloads with Range answers. Prints one JSON
// line with its address first, e.g. {"url":"https://127.0.0.1:43127","port":43127,...}.
//
//   hubstub --tls-dir build/testca [--models DIR] [--datasets DIR] [--config FILE]
//           [--generate owner/name:path:size[:seed]] [--service-package DOWNLIST [--model-size N]]
//           [--fault SPEC] [--port N] [--test-controls]
//
// DIR holds <owner>/<name>/<files>; FILE is JSON, see docs/DEVELOPING.md. Fault rules (cut after
// N bytes, ignore Range, fixed status, stall) are given with --fault or, with --test-controls
// (tests), POST /_control/faults.
// A terminate signal ends it in order: its temporary folder (the package's archives) goes with it.
#include "HubStub.h"
#include "ServicePackage.h"

#include "standin/StandinMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

static int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("hubstub"));
    standin::quitOnTerminateSignals();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Model hub stand-in."));
    parser.addHelpOption();
    standin::addCommonOptions(parser);
    parser.addOption({QStringLiteral("models"), QStringLiteral("Folder of model repositories <owner>/<name>/..."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("datasets"), QStringLiteral("Folder of dataset repositories <owner>/<name>/..."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("config"), QStringLiteral("JSON file of repositories."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("generate"), QStringLiteral("Generated file of a model repository: owner/name:path:size[:seed] (repeatable)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("service-package"), QStringLiteral("Serve the install package of a download list (the web stand-in's downlist.json)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("model-size"), QStringLiteral("Bytes of the generated file of each model repository of the package (default 64 MiB)."), QStringLiteral("bytes"), QStringLiteral("67108864")});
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
    QTemporaryDir packageDir; // the archives of the package, for the stand-in's life
    if (ok && parser.isSet(QStringLiteral("service-package"))) {
        QFile list(parser.value(QStringLiteral("service-package")));
        QJsonObject config;
        ok = list.open(QIODevice::ReadOnly);
        if (!ok)
            error = QStringLiteral("cannot read %1").arg(list.fileName());
        ok = ok && servicepackage::packageConfig(QJsonDocument::fromJson(list.readAll()).array(), packageDir.path(),
                                                 parser.value(QStringLiteral("model-size")).toLongLong(), &config, &error);
        ok = ok && repos.loadConfig(config, &error);
    }
    if (!ok) {
        fprintf(stderr, "hubstub: %s\n", qPrintable(error));
        return 2;
    }

    standin::HttpServer server;
    installHubRoutes(server, &repos);

    if (!standin::startFromOptions(parser, server, &error)) {
        fprintf(stderr, "hubstub: %s\n", qPrintable(error));
        return 2;
    }
    standin::printReady(server);
    const int rc = app.exec();
    server.shutdown();
    return rc;
}

int main(int argc, char **argv)
{
    const int rc = run(argc, argv);
    standin::endBySignal();
    return rc;
}
