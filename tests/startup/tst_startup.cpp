#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "gui/ExceptionHook.h"
#include "settings/RegSettings.h"
#include "support/LauncherStandIn.h"
#include "support/OtherUser.h"
#include "support/SharedState.h"
#include "support/TestEnv.h"
#include "support/TestParts.h"

#include <QApplication>
#include <QDialog>
#include <QClipboard>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

// The client started for real from a private install tree: <tmp>/dist/drivers/ZelvaroApp.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void relaunchWithoutLauncherId_data();
    void relaunchWithoutLauncherId();
    void noLauncherBesideClient();
    void launchersMessageBox();
    void developmentModeNeverRelaunches();
    void secondInstance();
    void secondInstanceInAnotherSession_data();
    void secondInstanceInAnotherSession();
    void dataFolderIsTheUsersAlone_data();
    void dataFolderIsTheUsersAlone();
    void dataFolderOfAnotherUser_data();
    void dataFolderOfAnotherUser();
    void foreignEntryInAnOlderDataFolder_data();
    void foreignEntryInAnOlderDataFolder();
    void settingsFolderNotTheUsers_data();
    void settingsFolderNotTheUsers();
    void runtimeFolderOfAnotherUser_data();
    void runtimeFolderOfAnotherUser();
    void emptyStoredToken_data();
    void emptyStoredToken();
    void tokenFromAnotherMachine();
    void storedTokenOpensMainWindow();
    void missingConstantsFile();

    void fatalHook_data();
    void fatalHook();
    void inAppHook();

private:
    QProcess *startClient(const QStringList &args, const QProcessEnvironment &extra = {}, const QStringList &unset = {},
                          bool asOtherUser = false);
    // True once a client's request (the sign-in window's code, or the start-up data) has reached
    // the silent web service; its connection is held open, unanswered.
    bool requestArrives();
    QString installTree(bool withLauncher);
    QByteArray sealToken(const QString &token);

    std::unique_ptr<TestEnv> env;
    QString dist;
    QList<QProcess *> running;
    // A web service that never answers: the client waits for the start-up data meanwhile.
    QTcpServer silentWeb;
    QList<QTcpSocket *> held;
};

void TestStartup::init()
{
    ZELVARO_TEST_PART_GUARD();
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    dist = installTree(true);
    if (!silentWeb.isListening())
        QVERIFY(silentWeb.listen(QHostAddress::LocalHost));
}

void TestStartup::cleanup()
{
    for (QProcess *p : std::as_const(running)) {
        p->kill();
        p->waitForFinished();
        delete p;
    }
    running.clear();
    qDeleteAll(held);
    held.clear();
    silentWeb.close(); // a fresh one for each case, so that no request of a case ends in the next
    env.reset();
}

// A copy of the built client, and a fake launcher that records how it was started.
QString TestStartup::installTree(bool withLauncher)
{
    const QString root = env->path("dist");
    QDir().mkpath(root + "/drivers");
    QFile::copy(TestEnv::buildDir() + "/dist/drivers/ZelvaroApp", root + "/drivers/ZelvaroApp");
    if (withLauncher) {
        QFile launcher(root + "/ZelvaroAI");
        launcher.open(QIODevice::WriteOnly);
        launcher.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$(dirname \"$0\")/launcher.out\"\n");
        launcher.close();
        launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return root;
}

QProcess *TestStartup::startClient(const QStringList &args, const QProcessEnvironment &extra, const QStringList &unset,
                                   bool asOtherUser)
{
    auto *p = new QProcess;
    QProcessEnvironment e = env->processEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("ZELVARO_WEB_HOST", QStringLiteral("https://127.0.0.1:%1").arg(silentWeb.serverPort()));
    for (const QString &key : extra.keys())
        e.insert(key, extra.value(key));
    for (const QString &key : unset)
        e.remove(key);
    p->setProcessEnvironment(e);
    p->setWorkingDirectory(env->path()); // the working folder never matters
    if (asOtherUser) {
        QString why;
        if (const std::optional<otheruser::Account> other = otheruser::account(&why))
            otheruser::startsAs(*p, *other);
    }
    p->start(dist + "/drivers/ZelvaroApp", args);
    p->waitForStarted();
    running << p;
    return p;
}

bool TestStartup::requestArrives()
{
    if (!QTest::qWaitFor([this] { return silentWeb.hasPendingConnections(); }, 15000))
        return false;
    while (silentWeb.hasPendingConnections())
        held << silentWeb.nextPendingConnection();
    return true;
}

QByteArray TestStartup::sealToken(const QString &token)
{
    if (!_aesCrypto)
        initDeviceCiphers();
    return _aesCrypto->encrypt(token);
}

void TestStartup::relaunchWithoutLauncherId_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no argument") << QStringList{};
    QTest::newRow("zero") << QStringList{"0"};
    QTest::newRow("not a number") << QStringList{"abc"};
}

void TestStartup::relaunchWithoutLauncherId()
{
    QFETCH(QStringList, args);
    QProcess *client = startClient(args);
    QVERIFY(client->waitForStarted());
    const qint64 pid = client->processId();
    QVERIFY(client->waitForFinished(15000));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    auto recorded = [this] {
        QFile out(dist + "/launcher.out");
        return out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()).split('\n', Qt::SkipEmptyParts)
                                             : QStringList();
    };
    QTRY_COMPARE(recorded().size(), 3);
    QCOMPARE(recorded(), QStringList({dist, "--relaunch", QStringLiteral("--wait-pid=%1").arg(pid)}));
    QVERIFY(env->messageBoxes().isEmpty());
}

void TestStartup::noLauncherBesideClient()
{
    QFile::remove(dist + "/ZelvaroAI");
    QProcess *client = startClient({});
    QVERIFY(client->waitForFinished(15000));
    QCOMPARE(client->exitCode(), 0);
    QVERIFY(env->messageBoxes().isEmpty());
    QVERIFY(!QFile::exists(dist + "/launcher.out"));
}

// The box the launcher asks the client program for when it cannot show one itself: the box
// alone, nothing else of the client (no relaunch through the launcher, no data folder).
void TestStartup::launchersMessageBox()
{
    const QString text = QStringLiteral("启动画面模块无法加载，请重新安装 ZelvaroAI。\n/opt/x/libZelvaroAI-splash.so: 缺少");
    QProcess *client = startClient({"--message-box", "Error", text});
    QVERIFY(client->waitForFinished(15000));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QCOMPARE(env->messageBoxes(), (QList<QPair<QString, QString>>{{"Error", text}}));
    QVERIFY(!QFile::exists(dist + "/launcher.out"));
    QVERIFY(!QFileInfo::exists(env->path("appdata/ZelvaroAI")));
}

void TestStartup::developmentModeNeverRelaunches()
{
    QProcessEnvironment dev;
    dev.insert("ZELVARO_ENV", "dev");
    QProcess *client = startClient({"0"}, dev);
    QVERIFY(requestArrives()); // the sign-in window asks for its code
    QCOMPARE(client->state(), QProcess::Running);
    QVERIFY(!QFile::exists(dist + "/launcher.out"));
}

void TestStartup::secondInstance()
{
    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    const QString pid = launcher.pidArgument();
    QProcess *first = startClient({pid});
    QVERIFY(launcher.waitForWindow()); // the first one holds the lock and shows its window
    QProcess *second = startClient({pid});
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(env->messageBoxes(), (QList<QPair<QString, QString>>{{"ZelvaroAI", "程序已经在运行中，请勿重复操作！"}}));
    QCOMPARE(first->state(), QProcess::Running);

    // A development run uses another lock and runs beside it.
    QProcessEnvironment dev;
    dev.insert("ZELVARO_ENV", "dev");
    QProcess *devRun = startClient({}, dev);
    QVERIFY(requestArrives());
    QCOMPARE(devRun->state(), QProcess::Running);
    QCOMPARE(env->messageBoxes().size(), 1);
}

namespace {

const QString kReleaseLock = QStringLiteral("%23%23%7C%7CZELVAROAI_MAIN_MUTEX%7C%7C%23%23.lock");
const QString kDevelopmentLock = QStringLiteral("%23%23%7C%7CZELVAROAI_MAIN_MUTEX--DEBUG%7C%7C%23%23.lock");

} // namespace

// The lock lies with the data, not with the session: a second client of the same data started
// from another session (another runtime folder, or none) does not run beside the first.
void TestStartup::secondInstanceInAnotherSession_data()
{
    QTest::addColumn<bool>("session"); // the second one has a runtime folder of its own; else none
    QTest::newRow("another runtime folder") << true;
    QTest::newRow("no runtime folder") << false;
}

void TestStartup::secondInstanceInAnotherSession()
{
    QFETCH(bool, session);
    if (!session && !TestEnv::socketFits(env->path("appdata/ZelvaroAI/run")))
        QSKIP("the data folder is too long a path for a runtime folder's sockets here");
    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    const QString pid = launcher.pidArgument();
    QProcess *first = startClient({pid});
    QVERIFY(launcher.waitForWindow());
    QTemporaryDir otherRuntime(QStringLiteral("/tmp/zelvaro-session-XXXXXX")); // 0700, short
    QVERIFY(otherRuntime.isValid());
    QProcessEnvironment other;
    if (session)
        other.insert("XDG_RUNTIME_DIR", otherRuntime.path());
    QProcess *second = startClient({pid}, other, session ? QStringList() : QStringList{"XDG_RUNTIME_DIR"});
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(env->messageBoxes(), (QList<QPair<QString, QString>>{{"ZelvaroAI", "程序已经在运行中，请勿重复操作！"}}));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(QFileInfo::exists(env->path("appdata/ZelvaroAI/") + kReleaseLock));
}

// The program's own folders are the user's alone, as a Windows profile is: made 0700 with files
// 0600, and those an older version made under the usual umask (0755, 0644) put right at start,
// the kit's store too. Another user can list none of them and read no file there.
void TestStartup::dataFolderIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("before"); // "path mode" lines below appdata/, "f": a file
    QTest::addColumn<QString>("after");
    QTest::newRow("a first start") << "" << "ZelvaroAI 700\nZelvaroAI/" + kReleaseLock + " 600";
    QTest::newRow("made by an older version")
        << "ZelvaroAI 755\nZelvaroAI/config 755\nZelvaroAI/config/zelvaroai.db f644\nZelvaroAI/config/zelvaroai.db-wal f644\n"
           "ZelvaroAI/logs/0123abcd.log f644\nZelvaroAI/service/core/ZelvaroService f755\nSorvicAI 755\nSorvicAI/config/config.json f644"
        << "ZelvaroAI 700\nZelvaroAI/config 700\nZelvaroAI/config/zelvaroai.db 600\nZelvaroAI/config/zelvaroai.db-wal 600\n"
           "ZelvaroAI/logs 700\nZelvaroAI/logs/0123abcd.log 600\nZelvaroAI/service 700\nZelvaroAI/service/core 700\n"
           "ZelvaroAI/service/core/ZelvaroService 700\nSorvicAI 700\nSorvicAI/config 700\nSorvicAI/config/config.json 600";
}

void TestStartup::dataFolderIsTheUsersAlone()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    // The folders above the data folder open to others, as a home folder usually is.
    QVERIFY(QFile::setPermissions(env->path(), QFileDevice::Permissions(0x7755)));
    const QString appdata = env->path("appdata");
    for (const QString &line : before.split('\n', Qt::SkipEmptyParts)) {
        const QString path = appdata + '/' + line.section(' ', 0, 0);
        QString mode = line.section(' ', 1);
        const bool file = mode.startsWith('f');
        QVERIFY(QDir().mkpath(file ? QFileInfo(path).path() : path));
        if (file) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("records of the user's");
            mode.remove(0, 1);
        }
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode.toUInt(nullptr, 8))), 0);
    }
    for (const QString &made : {QStringLiteral("ZelvaroAI/config"), QStringLiteral("ZelvaroAI/logs"), QStringLiteral("ZelvaroAI/service"),
                                QStringLiteral("ZelvaroAI/service/core"), QStringLiteral("SorvicAI/config")})
        if (QFileInfo::exists(appdata + '/' + made))
            QCOMPARE(::chmod(QFile::encodeName(appdata + '/' + made).constData(), 0755), 0);

    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    QProcess *client = startClient({launcher.pidArgument()});
    QVERIFY(launcher.waitForWindow());
    QCOMPARE(client->state(), QProcess::Running);
    for (const QString &line : after.split('\n', Qt::SkipEmptyParts)) {
        const QString path = line.section(' ', 0, 0);
        QCOMPARE(QStringLiteral("%1 %2").arg(path).arg(otheruser::modeOf(appdata + '/' + path), 0, 8), line);
    }

    QString why;
    if (!otheruser::account(&why))
        QSKIP(qPrintable(QStringLiteral("the modes are right; another user's reading not tried: ") + why));
    QVERIFY(otheruser::canRead(appdata)); // the test's own folders are open
    for (const QString &line : after.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(!otheruser::canRead(appdata + '/' + line.section(' ', 0, 0)), qPrintable(line));
}

// A folder of the program's own that another user has (made it first, or was given it) is
// refused in words at start, and nothing of the program goes into it.
void TestStartup::dataFolderOfAnotherUser_data()
{
    QTest::addColumn<QString>("folder"); // below appdata/
    QTest::newRow("the data folder") << "ZelvaroAI";
    QTest::newRow("the kit's folder") << "SorvicAI";
}

void TestStartup::dataFolderOfAnotherUser()
{
    QFETCH(QString, folder);
    QString why;
    const std::optional<otheruser::Account> other = otheruser::account(&why);
    if (!other)
        QSKIP(qPrintable(why));
    const QString theirs = env->path("appdata/") + folder;
    QVERIFY(QDir().mkpath(theirs));
    QVERIFY(QFile::setPermissions(theirs, QFileDevice::Permissions(0x7777)));
    QVERIFY(otheruser::give(theirs, *other));
    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    QProcess *client = startClient({launcher.pidArgument()});
    QVERIFY(client->waitForFinished(15000));
    QCOMPARE(client->exitCode(), 0);
    const QList<QPair<QString, QString>> boxes = env->messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().second.startsWith(QStringLiteral("数据文件夹不能使用，它必须只属于当前用户：\n")), qPrintable(boxes.first().second));
    QVERIFY2(boxes.first().second.contains(theirs + QStringLiteral(" belongs to another user")), qPrintable(boxes.first().second));
    QCOMPARE(QDir(theirs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
    QVERIFY(!launcher.waitForWindow(500)); // no window showed
}

// An older data folder, open to others as every earlier version left it, with an entry of
// another user deep inside (a log that a run under sudo left) starts as the same folder kept
// private does: the entry is set aside, neither changed nor read, and the rest put right.
void TestStartup::foreignEntryInAnOlderDataFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("usersFile"); // the mode of the user's log beside it afterwards
    QTest::newRow("open, as earlier versions left it") << 0755 << 0600;
    QTest::newRow("private") << 0700 << 0644; // private already: nothing below it is looked at
}

void TestStartup::foreignEntryInAnOlderDataFolder()
{
    QFETCH(int, mode);
    QFETCH(int, usersFile);
    QString why;
    const std::optional<otheruser::Account> other = otheruser::account(&why);
    if (!other)
        QSKIP(qPrintable(why));
    const QString data = env->path("appdata/ZelvaroAI");
    QVERIFY(QDir().mkpath(data + "/logs"));
    const QByteArray theirs = "a log of a run under sudo";
    for (const QString &name : {QStringLiteral("old.log"), QStringLiteral("new.log")}) {
        QFile f(data + "/logs/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name == QLatin1String("old.log") ? theirs : QByteArray("the user's"));
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(f.fileName()).constData(), 0644), 0);
    }
    QVERIFY(otheruser::give(data + "/logs/old.log", *other));
    for (const QString &folder : {data, data + "/logs"})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);

    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    QProcess *client = startClient({launcher.pidArgument()});
    QVERIFY2(launcher.waitForWindow(), env->messageBoxes().isEmpty() ? "no window" : qPrintable(env->messageBoxes().first().second));
    QCOMPARE(client->state(), QProcess::Running);
    QVERIFY(env->messageBoxes().isEmpty());
    QCOMPARE(otheruser::modeOf(data), 0700);
    QCOMPARE(otheruser::modeOf(data + "/logs"), 0700);
    QCOMPARE(otheruser::modeOf(data + "/logs/new.log"), usersFile);
    QCOMPARE(otheruser::modeOf(data + "/logs/old.log"), 0644);
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(data + "/logs/old.log").constData(), &st), 0);
    QCOMPARE(st.st_uid, other->uid);
    QFile old(data + "/logs/old.log");
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), theirs);
}

// The settings store's folders (the configuration folder, the program's folder in it, the
// store's own) where one is another user's or a link: refused at start in words naming it,
// before any window, and nothing is written into it.
void TestStartup::settingsFolderNotTheUsers_data()
{
    QTest::addColumn<QString>("folder"); // below config/
    QTest::addColumn<bool>("link");      // a link to a folder of the user's; else another user's folder
    QTest::newRow("the configuration folder, another user's") << "" << false;
    QTest::newRow("the program's folder, another user's") << "ZelvaroAI" << false;
    QTest::newRow("the store's folder, another user's") << "ZelvaroAI/WindowSettings" << false;
    QTest::newRow("the program's folder, a link") << "ZelvaroAI" << true;
    QTest::newRow("the store's folder, a link") << "ZelvaroAI/WindowSettings" << true;
}

void TestStartup::settingsFolderNotTheUsers()
{
    QFETCH(QString, folder);
    QFETCH(bool, link);
    const QString config = env->path("config");
    const QString refused = folder.isEmpty() ? config : config + '/' + folder;
    QString watched = refused; // where nothing may be written
    if (link) {
        watched = env->path("elsewhere");
        QVERIFY(QDir().mkpath(watched));
        QVERIFY(QDir().mkpath(QFileInfo(refused).path()));
        QVERIFY(QFile::link(watched, refused));
    } else {
        QString why;
        const std::optional<otheruser::Account> other = otheruser::account(&why);
        if (!other)
            QSKIP(qPrintable(why));
        QVERIFY(QDir().mkpath(refused));
        QVERIFY(QFile::setPermissions(refused, QFileDevice::Permissions(0x7777)));
        QVERIFY(otheruser::give(refused, *other));
    }
    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    QProcess *client = startClient({launcher.pidArgument()});
    QVERIFY(client->waitForFinished(15000));
    QCOMPARE(client->exitCode(), 0);
    const QList<QPair<QString, QString>> boxes = env->messageBoxes();
    QCOMPARE(boxes.size(), 1);
    const QString said = boxes.first().second;
    QVERIFY2(said.startsWith(QStringLiteral("设置文件夹不能使用，它必须只属于当前用户：\n") + refused
                             + (link ? QStringLiteral(" is a link") : QStringLiteral(" belongs to another user"))),
             qPrintable(said));
    QCOMPARE(QDir(watched).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
    QVERIFY(!launcher.waitForWindow(500)); // no window showed
}

// A runtime folder that another user has, or that others may enter, is not used: the client
// starts with its lock in its data folder and leaves nothing in that folder. Without a session's
// folder it never falls back to the shared /tmp, also when another user has taken the folder
// there that the client's user would have had.
void TestStartup::runtimeFolderOfAnotherUser_data()
{
    QTest::addColumn<QString>("squatted");
    QTest::newRow("the session's, another user's") << "session theirs";
    QTest::newRow("the session's, open to all") << "session open";
    QTest::newRow("none, /tmp/zelvaro-<uid> another user's") << "tmp";
}

void TestStartup::runtimeFolderOfAnotherUser()
{
    QFETCH(QString, squatted);
    QString why;
    const std::optional<otheruser::Account> other = otheruser::account(&why);
    if (squatted != QLatin1String("session open") && !other)
        QSKIP(qPrintable(why));
    if (squatted.startsWith(QLatin1String("session"))) {
        QTemporaryDir folder(QStringLiteral("/tmp/zelvaro-squat-XXXXXX"));
        QVERIFY(folder.isValid());
        if (squatted == QLatin1String("session open"))
            QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777)));
        else
            QVERIFY(otheruser::give(folder.path(), *other));
        LauncherStandIn launcher;
        QVERIFY(launcher.start(env->path("launcher")));
        QProcessEnvironment e;
        e.insert("XDG_RUNTIME_DIR", folder.path());
        QProcess *client = startClient({launcher.pidArgument()}, e);
        QVERIFY(launcher.waitForWindow());
        QCOMPARE(client->state(), QProcess::Running);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
        QVERIFY(QFileInfo::exists(env->path("appdata/ZelvaroAI/") + kReleaseLock));
        QVERIFY(env->messageBoxes().isEmpty());
        return;
    }

    // The client runs as the other user; the user's folder in /tmp is taken by this one.
    const QString taken = QStringLiteral("/tmp/zelvaro-%1").arg(other->uid);
    struct stat st {};
    const bool there = ::lstat(QFile::encodeName(taken).constData(), &st) == 0;
    if (there && st.st_uid == other->uid)
        QSKIP("the other user has a folder of its own in /tmp already");
    const bool qtsThere = QFileInfo::exists(QStringLiteral("/tmp/runtime-nobody"));
    const auto cleanup = qScopeGuard([&] {
        if (!there)
            QDir().rmdir(taken);
        if (!qtsThere)
            QDir(QStringLiteral("/tmp/runtime-nobody")).removeRecursively(); // Qt's own, made without a session
        QFile::remove(QStringLiteral("/tmp/") + kDevelopmentLock);
    });
    QVERIFY(there || QDir().mkdir(taken));
    const QString home = env->path("nobody");
    for (const char *sub : {"home", "config", "appdata"})
        QVERIFY(QDir().mkpath(home + '/' + QLatin1String(sub)));
    QVERIFY(QFile::setPermissions(env->path(), QFileDevice::Permissions(0x7755)));
    for (const QString &path : QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QVERIFY(otheruser::give(home + '/' + path, *other));
    QVERIFY(otheruser::give(home, *other));
    if (!TestEnv::socketFits(home + QStringLiteral("/appdata/ZelvaroAI/run")))
        QSKIP("the data folder is too long a path for a runtime folder's sockets here");
    QProcessEnvironment e;
    e.insert("ZELVARO_ENV", "dev"); // no launcher: the sign-in window's request tells that it runs
    e.insert("HOME", home + "/home");
    e.insert("XDG_CONFIG_HOME", home + "/config");
    e.insert("XDG_DATA_HOME", home + "/appdata");
    e.insert("APPDATA", home + "/appdata");
    e.insert("ZELVARO_MSGBOX_LOG", home + "/msgbox.log");
    QProcess *client = startClient({}, e, {"XDG_RUNTIME_DIR", "TMPDIR"}, true);
    QVERIFY(requestArrives());
    QCOMPARE(client->state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/") + kDevelopmentLock));
    QCOMPARE(QDir(taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
    QVERIFY(QFileInfo::exists(home + QStringLiteral("/appdata/ZelvaroAI/") + kDevelopmentLock));
    QVERIFY(!QFileInfo::exists(home + "/msgbox.log"));
}

// An empty token is no token: the sign-in window shows (the web service never answers here, so
// the first window can only be the sign-in window).
void TestStartup::emptyStoredToken_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("empty bytes") << QVariant(QByteArray());
    QTest::newRow("empty text") << QVariant(QString(QLatin1String("")));
}

void TestStartup::emptyStoredToken()
{
    QFETCH(QVariant, stored);
    QVERIFY(RegWindowSettings.setValue("token", stored));
    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    QProcess *client = startClient({launcher.pidArgument()});
    QVERIFY(client->waitForStarted());
    QVERIFY(launcher.waitForWindow());
    QCOMPARE(client->state(), QProcess::Running);
    QVERIFY(env->messageBoxes().isEmpty());
}

void TestStartup::tokenFromAnotherMachine()
{
    const AesCrypto other(QByteArray(32, 'o'), QByteArray(16, 'i'));
    QVERIFY(RegWindowSettings.setValue("token", other.encrypt(QStringLiteral("token-of-another-pc"))));
    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path("launcher")));
    QProcess *client = startClient({launcher.pidArgument()});
    // The stale token is removed and the sign-in window waits for the user.
    QVERIFY(launcher.waitForWindow());
    QVERIFY(!RegWindowSettings.getValue("token").isValid());
    QCOMPARE(client->state(), QProcess::Running);
    QVERIFY(env->messageBoxes().isEmpty());
}

void TestStartup::storedTokenOpensMainWindow()
{
    QVERIFY(RegWindowSettings.setValue("token", sealToken("user-token")));
    QProcess *client = startClient({QString::number(QCoreApplication::applicationPid())});
    QVERIFY(requestArrives()); // the start-up data are asked for, and awaited
    QCOMPARE(client->state(), QProcess::Running);
    QVERIFY(env->messageBoxes().isEmpty());
    QCOMPARE(RegWindowSettings.getValue("token").toByteArray(), sealToken("user-token"));
    QVERIFY(QFileInfo(env->path("appdata/ZelvaroAI")).isDir());
}

void TestStartup::missingConstantsFile()
{
    QProcessEnvironment missing;
    missing.insert("ZELVARO_CONFIG", env->path("nowhere.json"));
    QProcess *client = startClient({QString::number(QCoreApplication::applicationPid())}, missing);
    QVERIFY(client->waitForFinished(15000));
    QCOMPARE(client->exitCode(), 0);
    QCOMPARE(env->messageBoxes().size(), 1);
    QVERIFY(env->messageBoxes().first().second.contains(env->path("nowhere.json")));
}

void TestStartup::fatalHook_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("logged");
    QTest::newRow("before the application") << "before-app" << "cannot create the data folder";
    QTest::newRow("in an event handler") << "in-loop" << "boom in handler";
    QTest::newRow("on a worker thread") << "thread" << "boom on a worker";
    QTest::newRow("terminate") << "terminate" << "terminate";
}

void TestStartup::fatalHook()
{
    QFETCH(QString, mode);
    QFETCH(QString, logged);
    QProcess probe;
    QProcessEnvironment e = env->processEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(e);
    probe.start(TestEnv::buildDir() + "/tests/hookprobe", {mode});
    QVERIFY(probe.waitForFinished(15000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);

    QCOMPARE(env->messageBoxes().size(), 1);
    const QRegularExpression text(QStringLiteral("^运行出错，错误日志ID：([0-9a-f]{32}) \n点击 确定 复制错误ID联系客服解决。$"));
    const QRegularExpressionMatch m = text.match(env->messageBoxes().first().second);
    QVERIFY2(m.hasMatch(), qPrintable(env->messageBoxes().first().second));
    QFile log(env->path("appdata/ZelvaroAI/logs/") + m.captured(1) + ".log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromPercentEncoding(log.readAll())));
    QVERIFY2(report.contains(logged), qPrintable(report));
}

// After the main window has shown, a failure asks in the window and the program goes on.
void TestStartup::inAppHook()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    appglobal.app_self = &window;
    appglobal.UiReady = true;
    appglobal.APPDATA = env->path("appdata/ZelvaroAI");
    QGuiApplication::clipboard()->setText("before");

    auto answer = [&window](const QString &button) {
        QTimer::singleShot(50, [button, &window] {
            QWidget *box = QApplication::activeModalWidget();
            for (QDialog *d : window.findChildren<QDialog *>())
                if (!box && d->isVisible())
                    box = d;
            QVERIFY(box);
            for (QPushButton *b : box->findChildren<QPushButton *>())
                if (b->text() == button && b->isVisible())
                    b->click();
        });
    };

    answer("取消");
    global_exception_hook("ValueError", "first", "trace");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    QTest::qWait(5); // a new time text, so a new id
    answer("复制错误信息");
    global_exception_hook("ValueError", "second", "trace");
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.startsWith("本地错误日志ID:") && copied.contains("\n错误信息："), qPrintable(copied));
    QCOMPARE(QDir(env->path("appdata/ZelvaroAI/logs")).entryList(QDir::Files).size(), 2);

    // While exiting, no box is shown and nothing is copied.
    appglobal.showExiting = true;
    QGuiApplication::clipboard()->setText("kept");
    global_exception_hook("ValueError", "third", "trace");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    resetSharedState();
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
