// ZelvaroService: stand-in of the local service program.
//
//   ZelvaroService [--mode m1,m2] [--no-stdin-watch]    the start argument and a newline on stdin
//
// The start argument is the Base64 of the _aesCrypto ciphertext of {token, servicemodel,
// servicecore, ffmpeg_dir, t}; the key is derived from this machine's own device record. It comes
// as the first line on standard input, since every user reads a process's command line: an
// argument on the command line, or no whole line within ZELVARO_SERVICESTUB_ARGUMENT_MS (default
// 10000), ends it at start with code 2. Once it listens on 127.0.0.1 it writes its port into the
// settings value `servicecore`. It serves /v1/ping, /v1/getshort and /v1/getaudio, the progress
// pipe, and the task database rows.
//
// Switches (--mode or ZELVARO_SERVICESTUB_MODE, comma-separated): exit-at-start, exit-after-ping,
// slow-start (port written after ZELVARO_SERVICESTUB_DELAY_MS, default 5000), slow-ping (each
// ping answered that much later), hang (never answers), ignore-term, die-in-job, fail-jobs,
// slow-clips (a short job pauses that long after starting each clip, so that its running state
// lasts), keep-child (starts a child that outlives the program when it is killed), test-controls
// (tests drive it through /_stub/...: job log; held, ending or canned answers; see
// DEVELOPING.md; without it those paths are an ordinary 404).
//
// Ending in order (a terminate signal, the end of standard input), it ends the processes it
// started and removes its pipe's socket; killed, it leaves them behind.

#include "Children.h"
#include "PipeServer.h"
#include "ServiceStub.h"
#include "TaskDb.h"

#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "platform/Platform.h"
#include "service/LocalService.h"
#include "settings/AppSettings.h"
#include "standin/StandinMain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

static int fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "ZelvaroService: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    return 2;
}

int main(int argc, char **argv)
{
    // A split's readings and the listing of its packets each run on a thread of their own.
    platform::limitMemoryArenas();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("mode"), QStringLiteral("Test switches, comma-separated."), QStringLiteral("modes")});
    parser.addOption({QStringLiteral("no-stdin-watch"), QStringLiteral("Keep running when standard input ends.")});
    parser.process(app);

    QSet<QString> modes;
    const QString modeText = parser.isSet(QStringLiteral("mode")) ? parser.value(QStringLiteral("mode"))
                                                                   : qEnvironmentVariable("ZELVARO_SERVICESTUB_MODE");
    for (const QString &m : modeText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        modes.insert(m.trimmed());
    if (modes.contains(QStringLiteral("exit-at-start")))
        return 3;
    PipeServer pipe;
    if (modes.contains(QStringLiteral("ignore-term"))) {
        std::signal(SIGTERM, SIG_IGN);
    } else {
        // Its children and its pipe's socket first; then it ends by the signal, as it would
        // without a handler (the client kills it a second later anyway).
        platform::onTerminateSignals([&pipe](int signal) {
            stubchildren::endAll();
            pipe.close();
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        });
    }

    // Never on the command line: any user reads that, and the argument's key comes from texts any
    // user can read.
    if (!parser.positionalArguments().isEmpty())
        return fail("the start argument comes on standard input, never on the command line");
    QString error;
    bool set = false;
    const int argumentMs = qEnvironmentVariableIntValue("ZELVARO_SERVICESTUB_ARGUMENT_MS", &set);
    const std::optional<QByteArray> argument = standin::readFirstLine(set ? argumentMs : 10000, 64 * 1024, &error);
    if (!argument)
        return fail("no start argument", error);
    if (!AppConstants::load(&error))
        return fail("constants file", error);
    const std::optional<AesCrypto> cipher = AesCrypto::create();
    if (!cipher)
        return fail("device record unavailable");
    const std::optional<QByteArray> plain = cipher->decryptChecked(*argument);
    const std::optional<JsonValue> start = plain ? JsonValue::parse(*plain) : std::nullopt;
    const QStringList expected{QStringLiteral("token"), QStringLiteral("servicemodel"), QStringLiteral("servicecore"),
                               QStringLiteral("ffmpeg_dir"), QStringLiteral("t")};
    if (!start || !start->isObject() || start->keys() != expected)
        return fail("start argument does not decrypt to the expected object");

    if (!pipe.listen(localservice::pipePath(), &error))
        return fail("progress pipe", error);
    TaskDb db;
    if (!db.open(&error))
        return fail("task database", error);

    standin::HttpServer server;
    ServiceStub stub(*cipher, *start, server, pipe, db);
    stub.modes = modes;
    server.setTestControls(modes.contains(QStringLiteral("test-controls")));
    if (!server.start(QHostAddress::LocalHost, 0))
        return fail("listen", server.errorString());
    if (!parser.isSet(QStringLiteral("no-stdin-watch")))
        standin::quitOnStdinEof(); // the client went away
    if (modes.contains(QStringLiteral("keep-child")) && !stubchildren::startKeptChild(&app, &error))
        return fail("keep-child", error);

    const quint16 port = server.serverPort();
    auto publish = [port] {
        appsettings::setServicePort(port);
        std::printf("ZelvaroService listening on 127.0.0.1:%u\n", unsigned(port));
        std::fflush(stdout);
    };
    if (modes.contains(QStringLiteral("slow-start"))) {
        bool given = false;
        const int delay = qEnvironmentVariableIntValue("ZELVARO_SERVICESTUB_DELAY_MS", &given);
        QTimer::singleShot(given ? delay : 5000, &app, publish);
    } else {
        publish();
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        stubchildren::endAll();
        stub.stopping();
        server.shutdown();
        pipe.close();
    });
    return app.exec();
}
