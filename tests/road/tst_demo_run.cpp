// What scripts/run itself does around the program, without an X server: the client is played by
// a script in a build tree of its own whose stand-ins are the real ones. It gives the demo its own
// cache folder (and its own runtime folder outside a desktop session, a short one of its own where
// the demo folder's is too long a path for a socket), resets the output folder that a demo folder
// of an earlier version stored in the user's home (a folder the user chose stays), says nothing
// about processes that end while it looks at them, and leaves neither the user's home nor the
// temporary folder with anything in it. It removes the demo's runtime folder unless another run
// uses it or a program holds its lock in the demo's data folder, and ends a service its client
// left, never another's. Ended by a terminal's Ctrl-C
// or a terminate signal, it hands the signal to the client, which runs in a session of its own,
// and ends the launcher, waits for them (killing what does not end in time), then stops the
// stand-ins and ends with the signal's status; a signal at any step of the start leaves nothing.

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
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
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
// program of the launcher's name (a copy of sleep) until it is ended. With "slow" it takes a
// moment before it does, as a launcher that is slow to start on a busy machine.
const char *const kLauncher = R"(#!/bin/bash
[ ! -e "$ZELVARO_DEMO_DIR/slow" ] || sleep 0.3
echo $$ > "$ZELVARO_DEMO_DIR/launcher.pid"
setsid env --default-signal=INT,TERM,HUP drivers/ZelvaroApp drivers/client.sh &
exec linger/ZelvaroAI 600
)";

// A client that starts its service (a copy of sleep in the service root) and ends without ending
// it, as a killed client would.
const char *const kServiceClient = R"(#!/bin/bash
"$APPDATA/ZelvaroAI/service/core/ZelvaroService" 600 &
echo $! > "$ZELVARO_DEMO_DIR/service.pid"
exec ./ZelvaroApp 1
)";

// A client that knocks on the stand-ins' test doors, as another user of the machine could, and
// writes down each answer's status: "<label> <status>" a line.
const char *const kKnockingClient = R"(#!/bin/bash
s=/ # no two slashes in a row in this text: moc would take them for a comment
web="$ZELVARO_WEB_HOST" hub="https:$s$s$MODELHUB_DOMAIN"
knock() { # label method url [JSON body]
  local status
  status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$ZELVARO_EXTRA_CA" -X "$2" -H 'Content-Type: application/json' ${4:+--data "$4"} "$3")
  echo "$1 $status"
}
{
  knock "web page" GET "$web/page/news"
  knock "web unknown" GET "$web/no/such/path"
  knock "web door" GET "$web/_stub/checks"
  knock "web door" POST "$web/_stub/runinfo" '{"data": {"runMessage": {"show": true}}}'
  knock "web door" POST "$web/_stub/upservice" '{"show": true, "files": []}'
  knock "web door" POST "$web/_stub/downlist" '{"list": []}'
  knock "web door" POST "$web/_stub/mode" '{"endpoint": "*", "mode": "stall"}'
  knock "web door" POST "$web/_stub/scan"
  knock "web door" GET "$web/_control/requests"
  knock "web door" POST "$web/_control/faults" '{"rule": "status=500"}'
  knock "hub dataset" GET "$hub/api/v1/datasets/zelvaro/service-core"
  knock "hub door" GET "$hub/_stub/jobs"
  knock "hub door" GET "$hub/_control/requests"
  knock "hub door" POST "$hub/_control/faults" '{"rule": "status=500"}'
} > "$ZELVARO_DEMO_DIR/knocks"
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

// scripts/run (with `args`) under `env`, to its end or for a minute at most: its output.
QString runToEnd(QProcess &run, const QProcessEnvironment &env, const QStringList &args = {})
{
    if (road::startRun(run, env, args))
        run.waitForFinished(60000);
    return QString::fromUtf8(run.readAll());
}

bool endedWith(const QProcess &run, int status)
{
    return run.state() == QProcess::NotRunning && run.exitStatus() == QProcess::NormalExit && run.exitCode() == status;
}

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

    // dist/ZelvaroAI as `script`, with dist/ZelvaroApp a copy of sleep.
    bool makeClient(const char *script) const
    {
        const QString client = tree + QStringLiteral("/dist/ZelvaroApp");
        return QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), client) && QFile::setPermissions(client, kPrivate)
            && writeProgram(tree + QStringLiteral("/dist/ZelvaroAI"), script);
    }

    // The launcher and client for the signal cases.
    bool makeSignalledPrograms() const
    {
        const QString dist = tree + QStringLiteral("/dist");
        return QDir().mkpath(dist + QStringLiteral("/drivers")) && QDir().mkpath(dist + QStringLiteral("/linger"))
            && QFile::copy(QStandardPaths::findExecutable(QStringLiteral("bash")), dist + QStringLiteral("/drivers/ZelvaroApp"))
            && QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), dist + QStringLiteral("/linger/ZelvaroAI"))
            && QFile::setPermissions(dist + QStringLiteral("/drivers/ZelvaroApp"), kPrivate)
            && QFile::setPermissions(dist + QStringLiteral("/linger/ZelvaroAI"), kPrivate)
            && writeProgram(dist + QStringLiteral("/ZelvaroAI"), kLauncher) && writeProgram(dist + QStringLiteral("/drivers/client.sh"), kSignalledClient);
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
    void standInsHaveNoTestDoors();
    void runRefusesARuntimeFolderNotPrivate_data();
    void runRefusesARuntimeFolderNotPrivate();
    void runEndsOnlyItsOwnService_data();
    void runEndsOnlyItsOwnService();
    void signalEndsTheRun_data();
    void signalEndsTheRun();
    void signalDuringTheStartLeavesNothing_data();
    void signalDuringTheStartLeavesNothing();
};

void TestDemoRun::runLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("stored");   // the demo's stored output folder before the run ("~": in the home)
    QTest::addColumn<QString>("expected"); // after it; empty: none, the program sets its default
    QTest::addColumn<bool>("session");     // the caller has a runtime folder (a desktop session)
    QTest::addColumn<int>("demoLength");   // the demo folder's path in bytes (at least); 0: the test's own
    QTest::addColumn<bool>("sharedParent"); // the demo folder lies in a group's shared folder (set-group-ID)
    // Before the run, with the demo's runtime folder there: "held", the program's lock in the demo's
    // data folder, held by a client of another run of the demo folder (this test); "unheld", a lock
    // file there that holds the pid of a live process (this test) but that nobody holds; "run": no
    // lock, but another run of the demo folder is starting (this test holds the shared lock on the
    // demo folder that a run holds while it lasts); empty: nothing.
    QTest::addColumn<QString>("lock");
    QTest::newRow("old default in the home") << "~/Documents/ZelvaroAI/outputs" << "" << true << 0 << false << "";
    QTest::newRow("a folder the user chose") << "@/chosen/outputs" << "@/chosen/outputs" << true << 0 << false << "";
    QTest::newRow("chosen, in the home's documents") << "~/Documents/clips" << "~/Documents/clips" << true << 0 << false << "";
    QTest::newRow("no session") << "@/chosen/outputs" << "@/chosen/outputs" << false << 0 << false << "";
    QTest::newRow("no session, another run's client") << "@/chosen/outputs" << "@/chosen/outputs" << false << 0 << false << "held";
    QTest::newRow("no session, a lock nobody holds") << "@/chosen/outputs" << "@/chosen/outputs" << false << 0 << false << "unheld";
    QTest::newRow("no session, another run starting") << "@/chosen/outputs" << "@/chosen/outputs" << false << 0 << false << "run";
    // Its runtime folder would be too long a path for the progress pipe's socket (107 bytes).
    QTest::newRow("no session, a demo folder of 120 bytes") << "@/chosen/outputs" << "@/chosen/outputs" << false << 120 << false << "";
    // Its runtime folder takes the set-group-ID bit (2700), which opens it to nobody.
    QTest::newRow("no session, in a group's shared folder") << "@/chosen/outputs" << "@/chosen/outputs" << false << 0 << true << "";
}

void TestDemoRun::runLeavesNothingBehind()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(bool, session);
    QFETCH(int, demoLength);
    QFETCH(bool, sharedParent);
    QFETCH(QString, lock);
    QTemporaryDir parent;
    QVERIFY(!sharedParent || ::chmod(QFile::encodeName(parent.path()).constData(), S_ISGID | S_IRWXU | S_IRWXG) == 0);
    DemoTree t(demoLength ? road::pathOfLength(parent.path(), demoLength)
               : sharedParent ? parent.filePath(QStringLiteral("demo")) : QString());
    QVERIFY(parent.isValid() && t.root.isValid());
    QVERIFY(t.make());
    const auto place = [&](QString path) { return path.replace(QLatin1Char('~'), t.home).replace(QLatin1Char('@'), t.demo); };
    QVERIFY(t.makeClient(kClient));

    // The output folder stored in the demo's settings, as the program stores it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.demo + QStringLiteral("/config")));
    qputenv("ZELVARO_CONFIG", QFile::encodeName(TestEnv::sourceDir() + QStringLiteral("/config/zelvaro.json")));
    QVERIFY(AppConstants::load());
    appsettings::setOutputs(place(stored));

    const QString demoRuntime = t.demo + QStringLiteral("/run");
    const QString demoData = t.demo + QStringLiteral("/data/ZelvaroAI");
    std::unique_ptr<platform::InstanceLock> held;
    if (!lock.isEmpty()) {
        QVERIFY(QDir().mkpath(demoRuntime));
        QFile::setPermissions(demoRuntime, kPrivate);
        QVERIFY(QDir().mkpath(demoData));
    }
    if (lock == QLatin1String("held")) {
        // The program's own lock, taken as the program takes it.
        held = std::make_unique<platform::InstanceLock>(QStringLiteral("##||ZELVAROAI_MAIN_MUTEX||##"), demoData);
        QCOMPARE(held->create(), platform::InstanceLock::Result::Created);
    } else if (lock == QLatin1String("unheld")) {
        QFile file(demoData + QStringLiteral("/client.lock"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(qint64(::getpid())) + "\nZelvaroApp\n");
    }
    const int demoFolder = ::open(QFile::encodeName(t.demo).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(demoFolder >= 0);
    const auto closeDemoFolder = qScopeGuard([demoFolder] { ::close(demoFolder); });
    if (lock == QLatin1String("run"))
        QCOMPARE(::flock(demoFolder, LOCK_SH | LOCK_NB), 0);

    QProcess run;
    const QString out = runToEnd(run, t.environment(session));
    QVERIFY2(endedWith(run, 0), qPrintable(out));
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
    QVERIFY2(runtime.size() + qstrlen("/ZelvaroAIPipe-0123456789abcdef") <= 107, runtime.constData());
    QCOMPARE(readAll(t.demo + QStringLiteral("/runtime.mode")), QByteArray(sharedParent ? "2700" : "700"));
    // The demo's own runtime folder goes with the run, unless another run's client still holds
    // its lock in the demo's data folder, or another run uses the folder.
    if (!session)
        QCOMPARE(QFileInfo::exists(demoRuntime), lock == QLatin1String("held") || lock == QLatin1String("run"));
    QVERIFY(!held || QDir(demoData).entryList({QStringLiteral("*.lock")}, QDir::Files).size() == 1);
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
    QVERIFY(t.makeClient(kClient));

    QProcess run;
    QProcessEnvironment e = t.environment(true);
    e.insert(QStringLiteral("APPDATA"), t.root.filePath(QStringLiteral("appdata")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), t.root.filePath(QStringLiteral("config")));
    const QString out = runToEnd(run, e, {QStringLiteral("--user-data")});
    QVERIFY2(endedWith(run, 0), qPrintable(out));
    QVERIFY2(QFileInfo::exists(t.demo + QStringLiteral("/client.env")), qPrintable(out)); // the client ran
    QCOMPARE(road::entries(t.tmp), QStringList());
    QCOMPARE(road::entries(t.home), QStringList());
}

// The stand-ins as the run starts them answer no test control: every /_stub and /_control path
// is the ordinary 404 of a path they do not know, to the user as to anyone else.
void TestDemoRun::standInsHaveNoTestDoors()
{
    DemoTree t;
    QVERIFY(t.root.isValid());
    QVERIFY(t.make());
    QVERIFY(t.makeClient(kKnockingClient));
    QProcess run;
    const QString out = runToEnd(run, t.environment(true));
    QVERIFY2(endedWith(run, 0), qPrintable(out));
    const QList<QByteArray> knocks = readAll(t.demo + QStringLiteral("/knocks")).split('\n');
    QCOMPARE(knocks.size(), 14);
    for (const QByteArray &knock : knocks) {
        const QByteArray status = knock.mid(knock.lastIndexOf(' ') + 1);
        const bool door = knock.contains(" door ") || knock.contains(" unknown ");
        QVERIFY2(status == (door ? "404" : "200"), knock.constData());
    }
}

// The runtime folder holds the program's lock and sockets: one that is a link, or that its group
// or others may enter, is not used, and the run ends before it starts anything.
void TestDemoRun::runRefusesARuntimeFolderNotPrivate_data()
{
    QTest::addColumn<bool>("link"); // the demo's runtime folder is a link to a folder; else the folder
    QTest::addColumn<int>("mode");  // of that folder
    QTest::newRow("a link") << true << 0755;
    QTest::newRow("open to others") << false << 0755;
    QTest::newRow("set-group-ID, open to its group") << false << 02750;
}

void TestDemoRun::runRefusesARuntimeFolderNotPrivate()
{
    QFETCH(bool, link);
    QFETCH(int, mode);
    DemoTree t;
    QVERIFY(t.root.isValid());
    QVERIFY(t.make());
    QVERIFY(t.makeClient(kClient));
    const QString runtime = t.demo + QStringLiteral("/run");
    const QString target = link ? t.root.filePath(QStringLiteral("elsewhere")) : runtime;
    const auto modeOf = [](const QString &folder) {
        struct stat st {};
        return ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    QVERIFY(!link || QFile::link(target, runtime));

    QProcess run;
    const QString out = runToEnd(run, t.environment(false));
    QVERIFY2(endedWith(run, 1), qPrintable(out));
    QVERIFY2(out.contains(runtime + QStringLiteral(" is not a folder of this user's alone")), qPrintable(out));
    QVERIFY(!QFileInfo::exists(t.demo + QStringLiteral("/client.env")));
    // Left as it was.
    QCOMPARE(QFileInfo(runtime).isSymLink(), link);
    QCOMPARE(modeOf(target), mode);
    QCOMPARE(road::entries(t.tmp), QStringList());
}

// A service the run's client started and left is ended with the run; one that another run's
// client started, or the user's own program when the run uses the user's folders, runs on.
void TestDemoRun::runEndsOnlyItsOwnService_data()
{
    QTest::addColumn<bool>("userData");
    QTest::addColumn<QString>("otherHost"); // the web host in the other service's environment, if any
    QTest::newRow("demo folder, another run's service") << false << "https://127.0.0.1:1";
    QTest::newRow("--user-data, the user's own service") << true << "";
}

void TestDemoRun::runEndsOnlyItsOwnService()
{
    QFETCH(bool, userData);
    QFETCH(QString, otherHost);
    DemoTree t;
    QVERIFY(t.root.isValid());
    QVERIFY(t.make());
    QVERIFY(t.makeClient(kServiceClient));
    QProcessEnvironment e = t.environment(true);
    const QString appData = userData ? t.root.filePath(QStringLiteral("appdata")) : t.demo + QStringLiteral("/data");
    if (userData) {
        e.insert(QStringLiteral("APPDATA"), appData);
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), t.root.filePath(QStringLiteral("config")));
    }
    const QString core = appData + QStringLiteral("/ZelvaroAI/service/core");
    QVERIFY(QDir().mkpath(core));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), core + QStringLiteral("/ZelvaroService")));
    QFile::setPermissions(core + QStringLiteral("/ZelvaroService"), kPrivate);

    // The other program's service, up before the run.
    QProcess other;
    QProcessEnvironment otherEnv = QProcessEnvironment::systemEnvironment();
    otherEnv.remove(QStringLiteral("ZELVARO_WEB_HOST"));
    if (!otherHost.isEmpty())
        otherEnv.insert(QStringLiteral("ZELVARO_WEB_HOST"), otherHost);
    other.setProcessEnvironment(otherEnv);
    other.setProgram(core + QStringLiteral("/ZelvaroService"));
    other.setArguments({QStringLiteral("600")});
    qint64 otherPid = 0;
    QVERIFY(other.startDetached(&otherPid));
    const auto endOther = qScopeGuard([otherPid] { platform::killPid(otherPid); });

    QProcess run;
    const QString out = runToEnd(run, e, userData ? QStringList{QStringLiteral("--user-data")} : QStringList());
    QVERIFY2(endedWith(run, 0), qPrintable(out));
    const qint64 own = readAll(t.demo + QStringLiteral("/service.pid")).toLongLong();
    QVERIFY2(own > 0, qPrintable(out));
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessAlive(own), 2000);
    QVERIFY(platform::isProcessAlive(otherPid));
}

void TestDemoRun::signalEndsTheRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toGroup");    // to the run's process group, as a terminal's Ctrl-C; else to its pid
    QTest::addColumn<bool>("ignored");    // the client does not end on it
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("lookupMs"); // what each look-up of the run's processes takes at least
    QTest::newRow("Ctrl-C") << int(SIGINT) << true << false << 130 << 0;
    QTest::newRow("terminate signal") << int(SIGTERM) << false << false << 143 << 0;
    QTest::newRow("hang-up") << int(SIGHUP) << false << false << 129 << 0;
    QTest::newRow("a client that does not end: killed") << int(SIGTERM) << false << true << 143 << 0;
    QTest::newRow("a client that does not end, slow look-ups: killed in time") << int(SIGTERM) << false << true << 143 << 500;
}

void TestDemoRun::signalEndsTheRun()
{
    QFETCH(int, signal);
    QFETCH(bool, toGroup);
    QFETCH(bool, ignored);
    QFETCH(int, status);
    QFETCH(int, lookupMs);
    DemoTree t;
    QVERIFY(t.root.isValid());
    QVERIFY(t.make());
    QVERIFY(t.makeSignalledPrograms());
    if (ignored)
        QVERIFY(QFile(t.demo + QStringLiteral("/ignore")).open(QIODevice::WriteOnly));

    QProcess run;
    QProcessEnvironment e = t.environment(true);
    // How long the run waits for a signalled program: short where it is waited out, long where the
    // program is to end before it.
    const int endMs = ignored ? 1500 : 30000;
    e.insert(QStringLiteral("ZELVARO_RUN_END_MS"), QString::number(endMs));
    if (lookupMs > 0) {
        // Each look-up of the run's processes as slow as on a machine under a heavy load: a pgrep
        // first in PATH that waits before it runs the real one.
        const QString bin = t.root.filePath(QStringLiteral("slowbin"));
        QVERIFY(QDir().mkpath(bin));
        const QByteArray pgrep = "#!/bin/sh\nsleep " + QByteArray::number(lookupMs / 1000.0) + "\nexec "
                                 + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("pgrep"))) + " \"$@\"\n";
        QVERIFY(writeProgram(bin + QStringLiteral("/pgrep"), pgrep.constData()));
        e.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + e.value(QStringLiteral("PATH")));
    }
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
        // Waited for as long as the run waits, then killed (the client and the launcher would
        // never end by themselves).
        QVERIFY2(took >= endMs, qPrintable(QString::number(took)));
        // The wait is a time on the clock, not a count of rounds of look-ups and pauses of 0.1 s,
        // which take longer where the look-ups are slow (two in each round).
        if (lookupMs > 0)
            QVERIFY2(took < endMs / 100 * (2 * lookupMs + 100), qPrintable(QString::number(took)));
        QCOMPARE(readAll(t.demo + QStringLiteral("/client.signal")), QByteArray());
        QVERIFY2(road::killedOne(out), qPrintable(out));
    } else {
        // Ended on the signal: the run did not have to kill it when its wait was over.
        QVERIFY2(!road::killedOne(out), qPrintable(QString::number(took) + QLatin1Char('\n') + out));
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

// A signal that comes at any step of the start, just after a program was started (ZELVARO_RUN_SIGNAL_AT
// raises it there), ends the run with nothing of it left.
void TestDemoRun::signalDuringTheStartLeavesNothing_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("the web stand-in started") << "web";
    QTest::newRow("the hub stand-in started") << "hub";
    QTest::newRow("the launcher started, slow to come up") << "launcher";
}

void TestDemoRun::signalDuringTheStartLeavesNothing()
{
    QFETCH(QString, step);
    DemoTree t;
    QVERIFY(t.root.isValid());
    QVERIFY(t.make());
    QVERIFY(t.makeSignalledPrograms());
    QVERIFY(QFile(t.demo + QStringLiteral("/slow")).open(QIODevice::WriteOnly));

    QProcess run;
    QProcessEnvironment e = t.environment(true);
    e.insert(QStringLiteral("ZELVARO_RUN_SIGNAL_AT"), step);
    e.insert(QStringLiteral("ZELVARO_RUN_END_MS"), QStringLiteral("1500"));
    const QString out = runToEnd(run, e);
    const auto leaveNothing = road::killDemoAtExit(run, t.demo);
    QVERIFY2(endedWith(run, 130), qPrintable(QString::number(run.exitCode()) + QLatin1Char('\n') + out));
    // A stand-in that was starting, the launcher and a client it had started are gone, and so is
    // the hub's temporary folder.
    QTRY_VERIFY2_WITH_TIMEOUT(road::processesOfDemo(t.demo).isEmpty(), qPrintable(road::commandLines(road::processesOfDemo(t.demo))), 2000);
    QCOMPARE(road::entries(t.tmp), QStringList());
    QCOMPARE(road::entries(t.home), QStringList());
}

QTEST_GUILESS_MAIN(TestDemoRun)
#include "tst_demo_run.moc"
