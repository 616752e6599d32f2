// webstub: stand-in of the product's web service over HTTPS on 127.0.0.1.
//
//   webstub --tls-dir build/testca [--port N] [--ready-file F] [--mode ENDPOINT=MODE]...
//           [--scan-after N] [--upservice-dir DIR [--upservice-show] [--upservice-restart]]
//           [--servicecode N] [--startup FILE] [--downlist FILE] [--app-installer FILE] [--offer-update]
//           [--test-controls]
//
// The first line on standard output (and the --ready-file) is {"url": ..., "port": ..., ...}.
// Control requests (/_stub/..., /_control/...), only with --test-controls, are described in
// docs/DEVELOPING.md. A terminate signal ends it in order.

#include "WebStub.h"

#include "config/AppConstants.h"
#include "standin/StandinMain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

// Reads the whole file at path and parses it as JSON. On failure it returns nullopt and leaves a
// message in *error, which must not be null because it is dereferenced here. The path may also
// name a Qt resource, which is how run() gets its built-in templates.
static std::optional<JsonValue> readJson(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + f.errorString();
        return std::nullopt;
    }
    std::optional<JsonValue> v = JsonValue::parse(f.readAll(), error);
    // The parser's message doesn't name the file. The path goes in front because the caller reads
    // two files and prints one shared error string.
    if (!v)
        *error = path + QStringLiteral(": ") + *error;
    return v;
}

// Does all the work apart from ending by signal, so that the application, server and stub are
// destroyed before main() takes that last step. Returns 2 when a setup step fails, otherwise the
// exit code of the event loop.
static int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    standin::quitOnTerminateSignals();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in of the ZelvaroAI web service."));
    parser.addHelpOption();
    standin::addCommonOptions(parser);
    parser.addOption({QStringLiteral("ready-file"), QStringLiteral("Also write the first line into this file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("mode"), QStringLiteral("ENDPOINT=MODE (repeatable); endpoints: %1 or *; modes: ok, refuse, refuse-silent, garbage, html502, stall, code0, code1, empty, status500, notoken, nologinurl, oversize.")
                                                  .arg(WebStub::endpointNames().join(QStringLiteral(", "))),
                      QStringLiteral("endpoint=mode")});
    parser.addOption({QStringLiteral("scan-after"), QStringLiteral("Polls of a QR code before the scan is simulated (0: only by request)."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("upservice-dir"), QStringLiteral("Offer the files below this folder as a service hot update."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("upservice-show"), QStringLiteral("Ask the client to run the hot update.")});
    parser.addOption({QStringLiteral("upservice-restart"), QStringLiteral("Ask the client to restart after the hot update.")});
    parser.addOption({QStringLiteral("servicecode"), QStringLiteral("Service version code of the offer."), QStringLiteral("n"), QStringLiteral("1400")});
    parser.addOption({QStringLiteral("startup"), QStringLiteral("Start-up data template (JSON)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("downlist"), QStringLiteral("Download list (JSON array)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("app-installer"), QStringLiteral("Serve this file as the installer of the update offer (default: a script that does nothing)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("offer-update"), QStringLiteral("Set the update offer's show, so that the client offers it at start.")});
    parser.addOption({QStringLiteral("config"), QStringLiteral("Constants file (default: ZELVARO_CONFIG or beside the client)."), QStringLiteral("file")});
    // Ends the process itself on --help or an unknown option, so neither the rest of run() nor the
    // end of main() is reached in those cases.
    parser.process(app);

    QString error;
    const bool loaded = parser.isSet(QStringLiteral("config")) ? AppConstants::loadFrom(parser.value(QStringLiteral("config")), &error)
                                                               : AppConstants::load(&error);
    if (!loaded) {
        std::fprintf(stderr, "webstub: %s\n", qPrintable(error));
        return 2;
    }

    WebStub::Options opt;
    // Without --startup or --downlist, the templates compiled in as resources go through the same
    // reader, so defaults and user files are parsed alike.
    const std::optional<JsonValue> startup =
        readJson(parser.isSet(QStringLiteral("startup")) ? parser.value(QStringLiteral("startup")) : QStringLiteral(":/webstub/startup.json"), &error);
    const std::optional<JsonValue> downlist =
        readJson(parser.isSet(QStringLiteral("downlist")) ? parser.value(QStringLiteral("downlist")) : QStringLiteral(":/webstub/downlist.json"), &error);
    if (!startup || !downlist) {
        std::fprintf(stderr, "webstub: %s\n", qPrintable(error));
        return 2;
    }
    opt.startup = *startup;
    opt.downlist = *downlist;
    opt.scanAfterPolls = parser.value(QStringLiteral("scan-after")).toInt();
    opt.upserviceDir = parser.value(QStringLiteral("upservice-dir"));
    opt.upserviceShow = parser.isSet(QStringLiteral("upservice-show"));
    opt.upserviceRestart = parser.isSet(QStringLiteral("upservice-restart"));
    opt.servicecode = parser.value(QStringLiteral("servicecode")).toLongLong();
    // The installer is read into memory once, so changing the file later doesn't alter the bytes
    // held in the options. Without this option appInstaller keeps its default.
    if (parser.isSet(QStringLiteral("app-installer"))) {
        QFile installer(parser.value(QStringLiteral("app-installer")));
        if (!installer.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "webstub: cannot read %s\n", qPrintable(installer.fileName()));
            return 2;
        }
        opt.appInstaller = installer.readAll();
    }
    // find() gives a pointer into opt.startup, so the insert edits the template in place. This has
    // to happen before opt is handed to the stub below. A template with no appUpdate entry is left
    // as it is.
    if (parser.isSet(QStringLiteral("offer-update"))) {
        if (JsonValue *offer = opt.startup.find(QStringLiteral("appUpdate")))
            offer->insert(QStringLiteral("show"), true);
    }

    // The stub is built on the server, so the server is declared first. Locals are destroyed in
    // reverse order, which means the stub goes before the server it refers to.
    standin::HttpServer server;
    WebStub stub(server, opt);
    // Settings are applied in command-line order, before the server is started.
    for (const QString &setting : parser.values(QStringLiteral("mode"))) {
        WebStub::Mode mode;
        const int eq = setting.indexOf(QLatin1Char('='));
        // Splits at the first equals sign: "*=stall" gives eq 1, endpoint "*" and mode "stall".
        // The order of the tests matters, since setMode() may use mode only after parseMode() has
        // accepted the text. An unknown mode or a refused endpoint ends the start.
        if (eq < 0 || !WebStub::parseMode(setting.mid(eq + 1), &mode) || !stub.setMode(setting.left(eq), mode)) {
            std::fprintf(stderr, "webstub: bad --mode %s\n", qPrintable(setting));
            return 2;
        }
    }
    if (!standin::startFromOptions(parser, server, &error)) {
        std::fprintf(stderr, "webstub: %s\n", qPrintable(error));
        return 2;
    }
    // Comes after the successful start because the line reports the URL and port of the running
    // server.
    standin::printReady(server);
    if (parser.isSet(QStringLiteral("ready-file"))) {
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a script
        // polling for this path never reads a half-written line.
        QSaveFile f(parser.value(QStringLiteral("ready-file")));
        const QJsonObject o{{QStringLiteral("url"), server.baseUrl().toString()},
                            {QStringLiteral("port"), server.serverPort()},
                            {QStringLiteral("scheme"), server.isTls() ? QStringLiteral("https") : QStringLiteral("http")}};
        // The tests run in order and stop at the first failure. write() returns -1 on error, and
        // without commit() nothing would appear at the path.
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n') < 0 || !f.commit()) {
            std::fprintf(stderr, "webstub: cannot write %s\n", qPrintable(f.fileName()));
            return 2;
        }
    }
    // Runs when the event loop is about to end, while both captured locals still exist. The stub
    // is told first, then the server is shut down.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        stub.stopping();
        server.shutdown();
    });
    return app.exec();
}

int main(int argc, char **argv)
{
    // By the time this returns, everything run() created has been destroyed, so the call below
    // comes after the orderly shutdown. The exit code is kept for the case where that call
    // returns.
    const int rc = run(argc, argv);
    standin::endBySignal();
    return rc;
}
