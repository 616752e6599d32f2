// scripts/run on a real X server with a private data folder: the launcher's splash, the QR login
// (the stand-in simulates the scan), the main window with its home cards, the first-use install
// that a work page offers (clicked through as a user would) and the local service it starts; the
// run ends and stops the stand-ins when the client ends. Screenshots of the login window, the main
// window and the install dialog go to build/screenshots/.

#include "platform/Platform.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"

#include "RoadHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace road;

namespace {

bool saveShot(const QString &name, const QRect &area)
{
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    return screen.copy(area.adjusted(-20, -20, 20, 20)).save(dir + QLatin1Char('/') + name);
}

QList<qint64> processesUnder(const QString &name, const QString &folder)
{
    return platform::findProcessesByName(name, folder);
}

} // namespace

class TestRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newUserSignsInToMainWindow();
};

void TestRoad::newUserSignsInToMainWindow()
{
    QTemporaryDir demo;
    QVERIFY(demo.isValid());
    for (const char *sub : {"home", "run"})
        QVERIFY(QDir().mkpath(demo.filePath(QLatin1String(sub))));
    QFile::setPermissions(demo.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess run;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_DEMO_DIR"), demo.path());
    e.insert(QStringLiteral("ZELVARO_RUN_SKIP_BUILD"), QStringLiteral("1"));
    e.insert(QStringLiteral("ZELVARO_SCAN_AFTER"), QStringLiteral("4"));
    e.insert(QStringLiteral("ZELVARO_RUN_MODEL_BYTES"), QStringLiteral("4194304"));
    e.insert(QStringLiteral("HOME"), demo.filePath(QStringLiteral("home")));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), demo.filePath(QStringLiteral("run")));
    QVERIFY(startRun(run, e));
    const QString dist = distDir();
    auto cleanup = endRunAtExit(run, demo.path());

    // The launcher's splash, then the login window, which ends the launcher and its splash.
    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("ZelvaroAI")).isEmpty()
                                 || !windowsNamed(QStringLiteral("ZelvaroAI登录程序")).isEmpty(); }, 20000));
    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("ZelvaroAI登录程序")).isEmpty(); }, 20000));
    QVERIFY(waitUntil([&] { return windowsNamed(QStringLiteral("ZelvaroAI")).isEmpty(); }, 10000));
    const QString login = windowsNamed(QStringLiteral("ZelvaroAI登录程序")).first();
    const QRect loginArea = geometryOf(login);
    QCOMPARE(loginArea.size(), QSize(430, 460));
    QTest::qWait(1500); // the QR picture
    QVERIFY(saveShot(QStringLiteral("road_login.png"), loginArea));

    // The simulated scan signs the user in; the main window follows with its cards.
    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).isEmpty(); }, 30000));
    QVERIFY(windowsNamed(QStringLiteral("ZelvaroAI登录程序")).isEmpty());
    const QRect mainArea = geometryOf(windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).first());
    QCOMPARE(mainArea.size(), QSize(1280, 800));

    // The token was stored in the demo settings, not the user's.
    qputenv("XDG_CONFIG_HOME", demo.filePath(QStringLiteral("config")).toLocal8Bit());
    QVERIFY(RegWindowSettings.getValue(QStringLiteral("token")).isValid());
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("theme")).toString(), QStringLiteral("DARK"));

    QTest::qWait(1500);
    QVERIFY(saveShot(QStringLiteral("road_main.png"), mainArea));

    // A fresh data folder has no local service: the media tools' drop zone offers the install.
    QVERIFY(processesUnder(QStringLiteral("ZelvaroService"), demo.path()).isEmpty());
    const auto click = [&](int x, int y) {
        xdotool({QStringLiteral("mousemove"), QString::number(mainArea.x() + x), QString::number(mainArea.y() + y),
                 QStringLiteral("click"), QStringLiteral("1")});
    };
    click(83, 266); // 免费AI工具
    QTest::qWait(1000);
    click(723, 439); // the drop zone
    QTest::qWait(1000);
    QVERIFY(saveShot(QStringLiteral("road_install_ready.png"), mainArea));
    click(901, 481); // 点击下载
    const QString marker = demo.filePath(QStringLiteral("data/ZelvaroAI/service/core/zelvaroversion.ini"));
    QVERIFY(waitUntil([&] { return QFileInfo::exists(marker); }, 30000));
    QTest::qWait(500);
    QVERIFY(saveShot(QStringLiteral("road_install_done.png"), mainArea));
    click(640, 455); // 确定 of 模型下载已完成

    // The service installed into the demo folder runs.
    QVERIFY(waitUntil([&] { return !processesUnder(QStringLiteral("ZelvaroService"), demo.path()).isEmpty(); }, 20000));
    QVERIFY(!QFileInfo::exists(demo.filePath(QStringLiteral("data/ZelvaroAI/temp/downservice"))));

    // When the client ends, the run stops the stand-ins and ends too.
    const QList<qint64> clients = clientsOf(dist, demo.path());
    QCOMPARE(clients.size(), 1);
    platform::terminatePid(clients.first());
    QVERIFY(run.waitForFinished(20000));
    QVERIFY(waitUntil([&] { return processesUnder(QStringLiteral("ZelvaroService"), demo.path()).isEmpty(); }, 10000));
    const QString out = QString::fromUtf8(run.readAll());
    QVERIFY2(out.contains(QStringLiteral("web service stand-in: https://127.0.0.1:")), qPrintable(out));
}

QTEST_MAIN(TestRoad)
#include "tst_road.moc"
