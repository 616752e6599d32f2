// Stand-in of the public model hub: HTTPS on 127.0.0.1, repository listings with Size and Sha256,
// revisions, dataset file trees with Code, and file downloads with Range answers. Prints one JSON
// line with its address first, e.g. {"url":"https://127.0.0.1:43127","port":43127,...}.
//
//   hubstub --tls-dir build/testca [--models DIR] [--datasets DIR] [--config FILE]
//           [--generate owner/name:path:size[:seed]] [--fault SPEC] [--port N]
//
// DIR holds <owner>/<name>/<files>; FILE is JSON, see docs/DEVELOPING.md. Fault rules (cut after
// N bytes, ignore Range, fixed status, stall) are given with --fault or POST /_control/faults.
#include "HubStub.h"

#include "standin/StandinMain.h"

#include <QCoreApplication>

#include <cstdio>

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
    parser.addOption({QStringLiteral("generate"), QStringLiteral("Generated file of a model repository: owner/name:path:size[:seed] (repeatable)."), QStringLiteral("file")});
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
