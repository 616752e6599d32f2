// The client program from its install tree, against the stand-in web service and the stand-in
// local service.

#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "platform/Platform.h"
#include "service/LocalService.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/LauncherStandIn.h"
#include "support/OtherUser.h"
#include "support/ProcessTree.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The values the client reads as it starts, besides the token.
const QStringList kStartValues{"theme", "windowWidth", "windowHeight", "servicepath", "servicecode",
                               "gpuinfo", "gpusize", "outputs"};

} // namespace

class TestClientEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void terminateSignalEndsServiceAndClient_data();
    void terminateSignalEndsServiceAndClient();
    void damagedSettings_data();
    void damagedSettings();
    void terminateSignalWithABoxUp_data();
    void terminateSignalWithABoxUp();

private:
    QProcess *startClient(const QString &serviceMode = QString(), const QProcessEnvironment &extra = {});
    bool endsCleanly(QProcess *client);
    void damage(const QString &key, const QString &kind);

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    LauncherStandIn *launcher = nullptr;
    QProcess *client = nullptr;
};

void TestClientEnd::initTestCase()
{
    QVERIFY2(web.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                       {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca")}),
             qPrintable(web.errorString()));
}

void TestClientEnd::init()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    QVERIFY(initDeviceCiphers());
    QVERIFY(appsettings::setToken(QStringLiteral("zlv_session_token")));
    QVERIFY(appsettings::setServicePath(env->path(QStringLiteral("root"))));
    launcher = new LauncherStandIn;
    QVERIFY(launcher->start(env->path(QStringLiteral("launcher"))));
}

void TestClientEnd::cleanup()
{
    if (client) {
        client->kill();
        client->waitForFinished();
        delete client;
        client = nullptr;
    }
    delete launcher;
    launcher = nullptr;
    env.reset();
}

QProcess *TestClientEnd::startClient(const QString &serviceMode, const QProcessEnvironment &extra)
{
    client = new QProcess;
    QProcessEnvironment e = env->processEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!serviceMode.isEmpty())
        e.insert(QStringLiteral("ZELVARO_SERVICESTUB_MODE"), serviceMode);
    e.insert(QStringLiteral("ZELVARO_WEB_HOST"), web.url().toString(QUrl::StripTrailingSlash));
    for (const QString &key : extra.keys())
        e.insert(key, extra.value(key));
    client->setProcessEnvironment(e);
    client->setWorkingDirectory(env->path());
    client->start(TestEnv::buildDir() + QStringLiteral("/dist/drivers/ZelvaroApp"), {launcher->pidArgument()});
    client->waitForStarted();
    return client;
}

// A terminate signal ends the program as the tray's exit does, with code 0.
bool TestClientEnd::endsCleanly(QProcess *p)
{
    ::kill(pid_t(p->processId()), SIGTERM);
    return p->waitForFinished(15000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

// Log-out (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP) stop the local service, which
// must not outlive the client, and the client ends with code 0, without the orderly exit's pause.
// Nothing the service started is left either, even a child that outlives the service when it is
// killed (as ffmpeg does), under a service that ignores the request to end, nor the pipe's socket
// the killed service could not remove; programs of the same names that are not ours go on.
void TestClientEnd::terminateSignalEndsServiceAndClient_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestClientEnd::terminateSignalEndsServiceAndClient()
{
    QFETCH(int, signal);
    const QString root = env->path(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/service/core")));
    QVERIFY(QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"),
                        root + QStringLiteral("/service/core/ZelvaroService")));
    QFile marker(root + QStringLiteral("/service/core/zelvaroversion.ini"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    processtree::Strangers strangers;
    QVERIFY(strangers.start(env->path(QStringLiteral("elsewhere"))));
    // A pause that the end would plainly wait through.
    const int exitPauseMs = 60000;
    const QByteArray pause = qgetenv("ZELVARO_EXIT_DELAY_MS");
    qputenv("ZELVARO_EXIT_DELAY_MS", QByteArray::number(exitPauseMs));
    startClient(QStringLiteral("keep-child,ignore-term"));
    qputenv("ZELVARO_EXIT_DELAY_MS", pause);
    QVERIFY(launcher->waitForWindow());
    // The service is up once it has written its port.
    QTRY_VERIFY_WITH_TIMEOUT(appsettings::servicePort() != 0, 15000);
    const QList<qint64> service = platform::findProcessesByName(QStringLiteral("ZelvaroService"), root);
    QCOMPARE(service.size(), 1);
    QTRY_COMPARE(processtree::treeOf(service.first()).size(), 2);
    const QList<processtree::Process> tree = processtree::treeOf(service.first());
    const auto leaveNothing = qScopeGuard([&] { processtree::killAlive(tree); });
    const QString pipe = env->runtime(localservice::pipeName(env->path(QStringLiteral("appdata/ZelvaroAI"))));
    QVERIFY(QFileInfo::exists(pipe));

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(client->processId()), signal);
    QVERIFY(client->waitForFinished(exitPauseMs * 3 / 4));
    QVERIFY2(clock.elapsed() < exitPauseMs / 2, qPrintable(QString::number(clock.elapsed()))); // not the exit's pause
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QCOMPARE(processtree::alive(tree), QList<processtree::Process>());
    QVERIFY(strangers.allRunning());
    QVERIFY(env->messageBoxes().isEmpty());
    // The killed service could not remove its pipe's socket: the client did.
    QVERIFY(!QFileInfo::exists(pipe));
}

// Each value the client reads at start, damaged in each way a store can be: the client shows the
// sign-in window (a token it cannot use) or the main window, with a message where the value asks
// for one, and a terminate signal then ends it cleanly.
void TestClientEnd::damagedSettings_data()
{
    QTest::addColumn<QString>("key"); // "token", or "start values" for all of kStartValues
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("messages");
    const QStringList kinds{"empty", "garbage", "wrong type", "huge", "fifo", "link to a device", "folder"};
    for (const QString &kind : kinds) {
        QTest::addRow("token %s", qPrintable(kind)) << "token" << kind << QStringList();
        // A service root that is a file cannot take the service's folders, and a folder in place
        // of the value cannot take the root: the user is told, and the service root is the default.
        const QStringList said = kind == QLatin1String("garbage") || kind == QLatin1String("folder")
                                     ? QStringList{QStringLiteral("选择的目录无法写入，请重新选择目录")}
                                     : QStringList();
        QTest::addRow("start values %s", qPrintable(kind)) << "start values" << kind << said;
    }
}

void TestClientEnd::damage(const QString &key, const QString &kind)
{
    const QString file = QStringLiteral("%1/ZelvaroAI/WindowSettings/%2").arg(platform::configDir(), key);
    QFile::remove(file);
    const QByteArray name = QFile::encodeName(file);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        return;
    }
    if (kind == QLatin1String("link to a device")) {
        QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        return;
    }
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        return;
    }
    // The others are values of the store's own kinds, damaged in content or kind.
    const bool number = key.startsWith(QLatin1String("window")) || key == QLatin1String("servicecode")
                     || key == QLatin1String("gpusize");
    const bool binary = key == QLatin1String("token") || key == QLatin1String("gpuinfo");
    QVariant value;
    if (kind == QLatin1String("empty")) {
        value = number ? QVariant(0) : binary ? QVariant(QByteArray()) : QVariant(QString(QLatin1String("")));
    } else if (kind == QLatin1String("garbage")) {
        const QString aFile = env->path(QStringLiteral("a-file"));
        QFile f(aFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        value = number ? QVariant(1) : binary ? QVariant(QByteArray("\x01\x02not base64")) : key == QLatin1String("theme")
                    ? QVariant(QStringLiteral("紫色")) : QVariant(aFile);
    } else if (kind == QLatin1String("wrong type")) {
        value = number ? QVariant(QStringLiteral("wide")) : binary ? QVariant(7) : QVariant(QByteArray("\x01\x02"));
    } else if (kind == QLatin1String("huge")) {
        // The largest the store keeps: 4294967295, a text or bytes of nearly 1 MiB.
        value = number ? QVariant::fromValue(qint64(4294967295LL)) : binary ? QVariant(QByteArray((1 << 20) - 16, 'x'))
                                                                          : QVariant(QString((1 << 19) - 16, QLatin1Char('x')));
    }
    QVERIFY(RegWindowSettings.setValue(key, value));
}

void TestClientEnd::damagedSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(QStringList, messages);
    for (const QString &k : key == QLatin1String("token") ? QStringList{key} : kStartValues) {
        damage(k, kind);
        if (QTest::currentTestFailed())
            return;
    }
    startClient();
    // The web service answers at once, so the window shows in either case; a token the client
    // cannot use shows the sign-in window, which ends the launcher all the same.
    QVERIFY(launcher->waitForWindow());
    QCOMPARE(client->state(), QProcess::Running);
    QStringList said;
    for (const auto &box : env->messageBoxes())
        said << box.second;
    QCOMPARE(said, messages);
    QVERIFY(endsCleanly(client));
}

// A terminate signal while a box is up (the system box of a start's refusal before the
// application object exists, one that the main window's making shows, the fatal error's) ends
// the program as its own exit does, at once, with code 0 and no service left behind.
void TestClientEnd::terminateSignalWithABoxUp_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("text"); // how the box's text begins
    for (const auto &[name, number] : {std::pair{"SIGTERM", int(SIGTERM)}, std::pair{"SIGINT", int(SIGINT)}}) {
        QTest::addRow("a start's refusal, %s", name) << "constants" << number << QStringLiteral("配置文件 ");
        QTest::addRow("the service root's refusal, %s", name) << "service root" << number << QStringLiteral("选择的目录无法写入，请重新选择目录");
        QTest::addRow("the fatal error's box, %s", name) << "fatal" << number << QStringLiteral("运行出错，错误日志ID：");
        QTest::addRow("the fatal error's box over the sign-in window, %s", name) << "sign-in" << number
                                                                                << QStringLiteral("运行出错，错误日志ID：");
    }
}

void TestClientEnd::terminateSignalWithABoxUp()
{
    QFETCH(QString, box);
    QFETCH(int, signal);
    QFETCH(QString, text);
    const QString root = env->path(QStringLiteral("root"));
    QProcessEnvironment e;
    e.insert(QStringLiteral("ZELVARO_MSGBOX_HOLD"), QStringLiteral("1"));
    e.insert(QStringLiteral("ZELVARO_EXIT_DELAY_MS"), QStringLiteral("60000")); // a pause the end would plainly wait through
    standin::StandinProcess ownWeb;
    if (box == QLatin1String("constants")) {
        e.insert(QStringLiteral("ZELVARO_CONFIG"), env->path(QStringLiteral("nowhere.json")));
    } else if (box == QLatin1String("service root")) {
        const QString aFile = env->path(QStringLiteral("a-file"));
        QFile f(aFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(appsettings::setServicePath(aFile));
    } else {
        // Start-up data the window cannot take: an uncaught failure before the window shows.
        QFile in(TestEnv::sourceDir() + QStringLiteral("/tools/webstub/startup.json"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
        QJsonObject appInfo = data.value(QStringLiteral("appInfo")).toObject();
        appInfo.remove(QStringLiteral("showKefu"));
        data.insert(QStringLiteral("appInfo"), appInfo);
        QFile out(env->path(QStringLiteral("startup.json")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(data).toJson());
        out.close();
        QVERIFY2(ownWeb.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                              {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca"), QStringLiteral("--startup"),
                               out.fileName()}),
                 qPrintable(ownWeb.errorString()));
        e.insert(QStringLiteral("ZELVARO_WEB_HOST"), ownWeb.url().toString(QUrl::StripTrailingSlash));
    }
    const bool signIn = box == QLatin1String("sign-in");
    std::optional<otheruser::Account> other;
    if (signIn) {
        QString why;
        if (!(other = otheruser::account(&why)))
            QSKIP(qPrintable(why));
        QVERIFY(appsettings::removeToken());
    }
    startClient(QString(), e);
    if (signIn) {
        // The store's folder is taken away once the sign-in window shows: the scan's end cannot
        // store the token, an uncaught failure inside the sign-in window's loop.
        QVERIFY(launcher->waitForWindow());
        QVERIFY(otheruser::give(platform::configDir() + QStringLiteral("/ZelvaroAI/WindowSettings"), *other));
    }
    QTRY_COMPARE_WITH_TIMEOUT(env->messageBoxes().size(), 1, 20000);
    QVERIFY2(env->messageBoxes().first().second.startsWith(text), qPrintable(env->messageBoxes().first().second));
    QTest::qWait(100); // the box on the screen, not only recorded
    QCOMPARE(client->state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(client->processId()), signal);
    QVERIFY2(client->waitForFinished(15000), "the program did not end");
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QCOMPARE(env->messageBoxes().size(), 1); // no box after it either
    QCOMPARE(platform::findProcessesByName(QStringLiteral("ZelvaroService"), root), QList<qint64>());
}

QTEST_GUILESS_MAIN(TestClientEnd)
#include "tst_client_end.moc"
