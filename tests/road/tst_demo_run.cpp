// What scripts/run itself does around the program, without an X server: the client is played by
// a script in a build tree of its own whose stand-ins are the real ones. It gives the demo its own
// cache folder (and its own runtime folder outside a desktop session, a short one of its own where
// the demo folder's is too long a path for a socket), resets the output folder that a demo folder
// of an earlier version stored in the user's home (a folder the user chose stays), says nothing
// about processes that end while it looks at them, and leaves neither the user's home nor the
// temporary folder with anything in it. Ended by a terminal's Ctrl-C or a terminate signal, it
// hands the signal to the client, which runs in a session of its own, and ends the launcher,
// waits for them (killing what does not end in time), then stops the stand-ins and ends with the
// signal's status.

#include "config/AppConstants.h"
#include "settings/AppSettings.h"
#include "support/TestEnv.h"

#include "RoadHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// The client's stand-in. It writes down its environment and its runtime folder's mode, then runs
// a few seconds as a program of the client's name (a copy of sleep under dist/) while others of
// that name start and end all the time, as the clients of another run of the same tree may: the
// run's look-ups of its own client meet processes that end between two of them.
const char *const kClient = R"(#!/bin/bash
env > "$ZELVARO_DEMO_DIR/client.env"
stat -c %a "$XDG_RUNTIME_DIR" > "$ZELVARO_DEMO_DIR/runtime.mode"
./ZelvaroApp 5 &
for i in $(seq 40); do
  batch=()
  for j in $(seq 10 3 99); do ./ZelvaroApp 0.0$j & batch+=($!); done
  sleep 0.1
  wait "${batch[@]}"
done
wait
)";

// The launcher's stand-in for the signal cases: it starts the client (a copy of bash under
// drivers/, running client.sh) in a session of its own, as the launcher does, and stays as a
// program of the launcher's name (a copy of sleep) until it is ended.
const char *const kLauncher = R"(#!/bin/bash
echo $$ > "$ZELVARO_DEMO_DIR/launcher.pid"
setsid env --default-signal=INT,TERM,HUP drivers/ZelvaroApp drivers/client.sh &
exec linger/ZelvaroAI 600
)";

// The client for the signal cases: it notes the signal it is handed and whether the web stand-in
// still answered then, and ends; or ("ignore") it ignores every signal but the kill.
const char *const kSignalledClient = R"(#!/bin/bash
echo $$ > "$ZELVARO_DEMO_DIR/client.pid"
got() {
  curl -s -o /dev/null -w '%{http_code}' --cacert "$ZELVARO_EXTRA_CA" "$ZELVARO_WEB_HOST/page/news" \
    > "$ZELVARO_DEMO_DIR/web.then"
  echo "$1" >> "$ZELVARO_DEMO_DIR/client.signal"
  exit 0
}
if [ -e "$ZELVARO_DEMO_DIR/ignore" ]; then
  trap '' INT TERM HUP
else
  trap 'got INT' INT
  trap 'got TERM' TERM
  trap 'got HUP' HUP
fi
while :; do sleep 0.1; done
)";

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

bool writeProgram(const QString &path, const char *text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == qint64(qstrlen(text))
        && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

const auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A build tree of the test's own below `root` with the real stand-ins and test CA, and the
// folders a run needs: home, demo (at `demoPath` when given), tmp, a session's runtime folder.
struct DemoTree
{
    explicit DemoTree(const QString &demoPath = QString())
        : home(root.filePath(QStringLiteral("home")))
        , demo(demoPath.isEmpty() ? root.filePath(QStringLiteral("demo")) : demoPath)
        , tmp(root.filePath(QStringLiteral("tmp")))
        , session(root.filePath(QStringLiteral("run")))
        , tree(root.filePath(QStringLiteral("build")))
    {
    }

    bool make()
    {
        for (const QString &dir : {home, demo, tmp, session, tree + QStringLiteral("/bin"), tree + QStringLiteral("/dist")})
            if (!QDir().mkpath(dir))
                return false;
        QFile::setPermissions(session, kPrivate);
        for (const char *program : {"webstub", "hubstub", "ZelvaroService"})
            if (!QFile::link(TestEnv::buildDir() + QStringLiteral("/bin/") + QLatin1String(program),
                             tree + QStringLiteral("/bin/") + QLatin1String(program)))
                return false;
        return QFile::link(TestEnv::buildDir() + QStringLiteral("/testca"), tree + QStringLiteral("/testca"));
    }

    QProcessEnvironment environment(bool withSession) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home);
        e.insert(QStringLiteral("TMPDIR"), tmp);
        if (withSession)
            e.insert(QStringLiteral("XDG_RUNTIME_DIR"), session);
        else
            e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        e.insert(QStringLiteral("ZELVARO_DEMO_DIR"), demo);
        e.insert(QStringLiteral("ZELVARO_RUN_SKIP_BUILD"), QStringLiteral("1"));
        e.insert(QStringLiteral("ZELVARO_BUILD_DIR"), tree);
        e.insert(QStringLiteral("ZELVARO_RUN_MODEL_BYTES"), QStringLiteral("4096"));
        e.remove(QStringLiteral("XDG_CONFIG_HOME"));
        e.remove(QStringLiteral("XDG_CACHE_HOME"));
        return e;
    }

    QTemporaryDir root;
    QString home, demo, tmp, session, tree;
};

} // namespace

class TestDemoRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runLeavesNothingBehind_data();
    void runLeavesNothingBehind();
    void userDataRunLeavesNothingBehind();
    void signalEndsTheRun_data();
    void signalEndsTheRun();
};

void TestDemoRun::runLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("stored");   // the demo's stored output folder before the run ("~": in the home)
    QTest::addColumn<QString>("expected"); // after it; empty: none, the program sets its default
    QTest::addColumn<bool>("session");     // the caller has a runtime folder (a desktop session)
    QTest::addColumn<int>("demoLength");   // the demo folder's path in bytes (at least); 0: the test's own
    QTest::addColumn<bool>("heldLock");    // a client of another run of the demo folder holds its lock in the runtime folder
    QTest::newRow("old default in the home") << "~/Documents/ZelvaroAI/outputs" << "" << true << 0 << false;
    QTest::newRow("a folder the user chose") << "@/chosen/outputs" << "@/chosen/outputs" << true << 0 << false;
    QTest::newRow("chosen, in the home's documents") << "~/Documents/clips" << "~/Documents/clips" << true << 0 << false;
    QTest::newRow("no session") << "@/chosen/outputs" << "@/chosen/outputs" << false << 0 << false;
    QTest::newRow("no session, another run's client") << "@/chosen/outputs" << "@/chosen/outputs" << false << 0 << true;
    // Its runtime folder would be too long a path for the progress pipe's socket (107 bytes).
    QTest::newRow("no session, a demo folder of 120 bytes") << "@/chosen/outputs" << "@/chosen/outputs" << false << 120 << false;
}

void TestDemoRun::runLeavesNothingBehind()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(bool, session);
    QFETCH(int, demoLength);
    QFETCH(bool, heldLock);
    QTemporaryDir parent;
    DemoTree t(demoLength ? road::pathOfLength(parent.path(), demoLength) : QString());
    QVERIFY(parent.isValid() && t.root.isValid());
    QVERIFY(t.make());
    const auto place = [&](QString path) { return path.replace(QLatin1Char('~'), t.home).replace(QLatin1Char('@'), t.demo); };

    // The client's stand-in.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), t.tree + QStringLiteral("/dist/ZelvaroApp")));
    QFile::setPermissions(t.tree + QStringLiteral("/dist/ZelvaroApp"), kPrivate);
    QVERIFY(writeProgram(t.tree + QStringLiteral("/dist/ZelvaroAI"), kClient));

    // The output folder stored in the demo's settings, as the program stores it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.demo + QStringLiteral("/config")));
    qputenv("ZELVARO_CONFIG", QFile::encodeName(TestEnv::sourceDir() + QStringLiteral("/config/zelvaro.json")));
    QVERIFY(AppConstants::load());
    appsettings::setOutputs(place(stored));

    // A lock as the client's, held by a process that runs (this test).
    const QString lock = t.demo + QStringLiteral("/run/client.lock");
    if (heldLock) {
        QVERIFY(QDir().mkpath(t.demo + QStringLiteral("/run")));
        QFile::setPermissions(t.demo + QStringLiteral("/run"), kPrivate);
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(qint64(::getpid())) + "\nZelvaroApp\n");
    }

    QProcess run;
    run.setProcessEnvironment(t.environment(session));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {TestEnv::sourceDir() + QStringLiteral("/scripts/run")});
    QVERIFY(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAll());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("demo data: ") + t.demo), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("/proc/")), qPrintable(out));

    // The program ran with the demo's own cache folder, and with the session's runtime folder or,
    // without a session, the demo's own (else Qt and the sound library make theirs in /tmp); it
    // was the user's alone, and its socket's path fits in a Unix socket's. One the run made for
    // want of a short enough folder is gone with it.
    QFile env(t.demo + QStringLiteral("/client.env"));
    QVERIFY(env.open(QIODevice::ReadOnly));
    const QList<QByteArray> vars = env.readAll().split('\n');
    QVERIFY(vars.contains("XDG_CACHE_HOME=" + QFile::encodeName(t.demo + QStringLiteral("/cache"))));
    QByteArray runtime;
    for (const QByteArray &var : vars)
        if (var.startsWith("XDG_RUNTIME_DIR="))
            runtime = var.mid(int(qstrlen("XDG_RUNTIME_DIR=")));
    const QString natural = session ? t.session : t.demo + QStringLiteral("/run");
    if (TestEnv::socketFits(natural))
        QCOMPARE(runtime, QFile::encodeName(natural));
    else
        QVERIFY2(!QFileInfo::exists(QFile::decodeName(runtime)), runtime.constData());
    QVERIFY2(runtime.size() + qstrlen("/ZelvaroAIPipe") <= 107, runtime.constData());
    QCOMPARE(readAll(t.demo + QStringLiteral("/runtime.mode")), QByteArray("700"));
    // The demo's own runtime folder goes with the run, unless another run's client still uses it.
    if (!session)
        QCOMPARE(QFileInfo::exists(t.demo + QStringLiteral("/run")), heldLock);
    QVERIFY(!heldLock || QFileInfo::exists(lock));
    QCOMPARE(appsettings::outputs(), expected.isEmpty() ? QString() : place(expected));
    // The stand-ins are gone, and so is the hub's temporary folder; the home is as it was.
    QCOMPARE(road::entries(t.tmp), QStringList());
    QCOMPARE(road::entries(t.home), QStringList());
}

// With the user's own folders the stand-ins' logs go to a temporary folder of the run's, which
// goes with it.
void TestDemoRun::userDataRunLeavesNothingBehind()
{
    DemoTree t;
    QVERIFY(t.root.isValid());
    QVERIFY(t.make());
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), t.tree + QStringLiteral("/dist/ZelvaroApp")));
    QFile::setPermissions(t.tree + QStringLiteral("/dist/ZelvaroApp"), kPrivate);
    QVERIFY(writeProgram(t.tree + QStringLiteral("/dist/ZelvaroAI"), kClient));

    QProcess run;
    QProcessEnvironment e = t.environment(true);
    e.insert(QStringLiteral("APPDATA"), t.root.filePath(QStringLiteral("appdata")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), t.root.filePath(QStringLiteral("config")));
    run.setProcessEnvironment(e);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {TestEnv::sourceDir() + QStringLiteral("/scripts/run"), QStringLiteral("--user-data")});
    QVERIFY(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAll());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
    QVERIFY2(QFileInfo::exists(t.demo + QStringLiteral("/client.env")), qPrintable(out)); // the client ran
    QCOMPARE(road::entries(t.tmp), QStringList());
    QCOMPARE(road::entries(t.home), QStringList());
}

void TestDemoRun::signalEndsTheRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toGroup");    // to the run's process group, as a terminal's Ctrl-C; else to its pid
    QTest::addColumn<bool>("ignored");    // the client does not end on it
    QTest::addColumn<int>("status");
    QTest::newRow("Ctrl-C") << int(SIGINT) << true << false << 130;
    QTest::newRow("terminate signal") << int(SIGTERM) << false << false << 143;
    QTest::newRow("hang-up") << int(SIGHUP) << false << false << 129;
    QTest::newRow("a client that does not end: killed") << int(SIGTERM) << false << true << 143;
}

void TestDemoRun::signalEndsTheRun()
{
    QFETCH(int, signal);
    QFETCH(bool, toGroup);
    QFETCH(bool, ignored);
    QFETCH(int, status);
    DemoTree t;
    QVERIFY(t.root.isValid());
    QVERIFY(t.make());
    const QString dist = t.tree + QStringLiteral("/dist");
    QVERIFY(QDir().mkpath(dist + QStringLiteral("/drivers")) && QDir().mkpath(dist + QStringLiteral("/linger")));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("bash")), dist + QStringLiteral("/drivers/ZelvaroApp")));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), dist + QStringLiteral("/linger/ZelvaroAI")));
    for (const QString &program : {QStringLiteral("/drivers/ZelvaroApp"), QStringLiteral("/linger/ZelvaroAI")})
        QFile::setPermissions(dist + program, kPrivate);
    QVERIFY(writeProgram(dist + QStringLiteral("/ZelvaroAI"), kLauncher));
    QVERIFY(writeProgram(dist + QStringLiteral("/drivers/client.sh"), kSignalledClient));
    if (ignored)
        QVERIFY(QFile(t.demo + QStringLiteral("/ignore")).open(QIODevice::WriteOnly));

    QProcess run;
    QProcessEnvironment e = t.environment(true);
    const int endMs = 1500; // how long the run waits for a signalled program
    e.insert(QStringLiteral("ZELVARO_RUN_END_MS"), QString::number(endMs));
    run.setProcessEnvironment(e);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The leader of a process group of its own, as a terminal's shell starts a command.
    run.setChildProcessModifier([] { ::setpgid(0, 0); });
    run.start(QStringLiteral("bash"), {TestEnv::sourceDir() + QStringLiteral("/scripts/run")});
    QVERIFY(run.waitForStarted());
    const auto leaveNothing = road::killDemoAtExit(run, t.demo);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(t.demo + QStringLiteral("/client.pid")), 30000);
    QTest::qWait(300); // the client has set its traps
    const qint64 client = readAll(t.demo + QStringLiteral("/client.pid")).toLongLong();
    const qint64 launcher = readAll(t.demo + QStringLiteral("/launcher.pid")).toLongLong();
    QVERIFY(platform::isProcessAlive(client) && platform::isProcessAlive(launcher));

    const qint64 took = road::signalRun(run, signal, toGroup);
    QVERIFY2(took >= 0, "scripts/run did not end");
    const QString out = QString::fromUtf8(run.readAll());
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == status, qPrintable(QString::number(run.exitCode()) + QLatin1Char('\n') + out));
    if (ignored) {
        // Waited for, then killed.
        QVERIFY2(took >= endMs && took < endMs + 8000, qPrintable(QString::number(took)));
        QCOMPARE(readAll(t.demo + QStringLiteral("/client.signal")), QByteArray());
        QVERIFY2(out.contains(QStringLiteral("killed")), qPrintable(out));
    } else {
        QVERIFY2(took < 8000, qPrintable(QString::number(took)));
        // The client was handed this very signal (once), while the stand-ins were still there.
        const QByteArray name = signal == SIGINT ? "INT" : signal == SIGTERM ? "TERM" : "HUP";
        QCOMPARE(readAll(t.demo + QStringLiteral("/client.signal")), name);
        QCOMPARE(readAll(t.demo + QStringLiteral("/web.then")), QByteArray("200"));
    }
    // Nothing of the run is left: launcher, client, stand-ins; nor the hub's temporary folder.
    // (A killed client's last pause of 0.1 s may still be on its way out.)
    QTRY_VERIFY2_WITH_TIMEOUT(road::processesOfDemo(t.demo).isEmpty(), qPrintable(road::commandLines(road::processesOfDemo(t.demo))), 2000);
    QVERIFY(!platform::isProcessAlive(client) && !platform::isProcessAlive(launcher));
    QCOMPARE(road::entries(t.tmp), QStringList());
    QCOMPARE(road::entries(t.home), QStringList());
}

QTEST_GUILESS_MAIN(TestDemoRun)
#include "tst_demo_run.moc"
