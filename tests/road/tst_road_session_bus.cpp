// The demo outside a desktop session (over ssh -X, from a console with an X server of its own, or
// under a window manager started without a bus): no session bus runs, and dbus-launch (Debian's
// dbus-x11) would start one for the client's first use of D-Bus and leave it behind, with its
// address written into ~/.dbus. The run gets a bus of its own that ends with it: when the run
// ends (a terminate signal, Ctrl-C), nothing of it runs any more and the home folder is as empty
// as it was.

#include "support/TestEnv.h"

#include "RoadHelpers.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace road;

class TestRoadSessionBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runWithoutABusLeavesNothing_data();
    void runWithoutABusLeavesNothing();
};

void TestRoadSessionBus::runWithoutABusLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toGroup"); // to the process group, as a terminal's Ctrl-C
    QTest::newRow("terminate signal") << int(SIGTERM) << false;
    QTest::newRow("Ctrl-C") << int(SIGINT) << true;
}

void TestRoadSessionBus::runWithoutABusLeavesNothing()
{
    QFETCH(int, signal);
    QFETCH(bool, toGroup);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
        QSKIP("dbus-launch is not installed (scripts/lib.sh installs dbus-x11)");

    QTemporaryDir parent(QStringLiteral("/tmp/zelvaro-bus-XXXXXX")); // short, whatever TMPDIR is
    QVERIFY(parent.isValid());
    const QString demo = parent.filePath(QStringLiteral("demo"));
    const QString home = parent.filePath(QStringLiteral("home"));
    const QString tmp = parent.filePath(QStringLiteral("tmp"));
    for (const QString &dir : {demo, home, tmp})
        QVERIFY(QDir().mkpath(dir));
    QVERIFY(installedAndSignedIn(demo + QStringLiteral("/data/ZelvaroAI/service/core"), demo + QStringLiteral("/config")));

    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_DEMO_DIR"), demo);
    e.insert(QStringLiteral("ZELVARO_RUN_SKIP_BUILD"), QStringLiteral("1"));
    e.insert(QStringLiteral("HOME"), home);
    e.insert(QStringLiteral("TMPDIR"), tmp);
    e.insert(QStringLiteral("ZELVARO_SERVICE_PING_MS"), QStringLiteral("200"));
    e.remove(QStringLiteral("XDG_CONFIG_HOME"));
    e.remove(QStringLiteral("XDG_RUNTIME_DIR")); // no desktop session
    e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // and no bus

    QProcess run;
    run.setChildProcessModifier([] { ::setpgid(0, 0); });
    QVERIFY(startRun(run, e));
    const auto leaveNothing = killDemoAtExit(run, demo);
    QVERIFY2(waitUntil([&] { return !windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).isEmpty(); }, 40000),
             qPrintable(QString::fromUtf8(run.readAll()) + commandLines(processesOfDemo(demo))));
    const QList<qint64> clients = clientsOf(distDir(), demo);
    QCOMPARE(clients.size(), 1);
    // The client has used D-Bus by now (its tray, the accessibility bridge).
    QVERIFY(waitUntil([&] { return QFileInfo::exists(parent.filePath(QStringLiteral("demo/data"))); }, 5000));
    QTest::qWait(1000);

    QVERIFY(signalRun(run, signal, toGroup) >= 0);
    QVERIFY2(waitUntil([&] { return processesOfDemo(demo).isEmpty(); }, 10000), qPrintable(commandLines(processesOfDemo(demo))));
    QCOMPARE(entries(home), QStringList());
}

QTEST_MAIN(TestRoadSessionBus)
#include "tst_road_session_bus.moc"
