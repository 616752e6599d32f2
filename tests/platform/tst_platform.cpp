#include "platform/Platform.h"
#include "support/ForeignListener.h"
#include "support/OtherUser.h"
#include "support/TestEnv.h"
#include "support/WithoutNetlink.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#include <thread>

class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void appDataDefault();
    void privateFolder_data();
    void privateFolder();
    void outputFolderWay_data();
    void outputFolderWay();
    void runtimeFolder_data();
    void runtimeFolder();
    void instanceLock();
    void staleLockTakenOver();
    void waitForPid();
    void listenerOwner_data();
    void listenerOwner();
    void listenerBesideAnother_data();
    void listenerBesideAnother();
    void listenerOwnerWithoutSocketDiagnostics_data();
    void listenerOwnerWithoutSocketDiagnostics();
    void settingsValuesThatAreNotOurs_data();
    void settingsValuesThatAreNotOurs();
    void socketPathLimit_data();
    void socketPathLimit();
    void staleSocketRemoved_data();
    void staleSocketRemoved();
    void machineMemory();

private:
    std::unique_ptr<TestEnv> env;
};

void TestPlatform::init()
{
    env = std::make_unique<TestEnv>();
    env->apply();
}

void TestPlatform::appDataDefault()
{
    qunsetenv("APPDATA");
    platform::initEnvironment();
    QCOMPARE(qEnvironmentVariable("APPDATA"), env->path("data"));
    qunsetenv("APPDATA");
    qunsetenv("XDG_DATA_HOME");
    platform::initEnvironment();
    QCOMPARE(qEnvironmentVariable("APPDATA"), env->path("home/.local/share"));
    qputenv("APPDATA", "/custom");
    platform::initEnvironment();
    QCOMPARE(platform::appDataDir(), QStringLiteral("/custom"));
}

namespace {

bool makeWithMode(const QString &path, mode_t mode, bool folder)
{
    if (folder ? !QDir().mkpath(path) : !QFile(path).open(QIODevice::WriteOnly))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Lays `layout` out below `root`: a line "path mode" makes a folder with that mode, "path fmode" a
// file, "path ltarget" a link, "!path" gives what is there to another account. Gives the reason
// where no other account can be had here, for a skip.
QString layTree(const QString &root, const QString &layout)
{
    for (const QString &line : layout.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('!'))) {
            QString why;
            const std::optional<otheruser::Account> other = otheruser::account(&why);
            if (!other)
                return why;
            [&] { QVERIFY(otheruser::give(root + QLatin1Char('/') + line.mid(1), *other)); }();
            continue;
        }
        const QString path = root + QLatin1Char('/') + line.section(QLatin1Char(' '), 0, 0);
        const QString what = line.section(QLatin1Char(' '), 1);
        [&] {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            if (what.startsWith(QLatin1Char('l')))
                QVERIFY(QFile::link(what.mid(1), path));
            else
                QVERIFY2(makeWithMode(path, mode_t(what.mid(what.startsWith(QLatin1Char('f')) ? 1 : 0).toUInt(nullptr, 8)),
                                      !what.startsWith(QLatin1Char('f'))),
                         qPrintable(line));
        }();
    }
    return QString();
}

} // namespace

// The program's own folders: made 0700 where missing; one made open (by an older version, under
// the usual umask 022) is put right with what is below it, links not followed, another user's
// entries below it set aside, as they are in one that is private already; one of another user is
// refused and left as it was.
void TestPlatform::privateFolder_data()
{
    QTest::addColumn<QString>("layout"); // what is there before: "path mode" lines, "f" a file, "l" a link to its target
    QTest::addColumn<QString>("folder"); // the folder asked for
    QTest::addColumn<bool>("made");
    QTest::addColumn<int>("code");       // the system's error number; 0 also for another user's
    QTest::addColumn<QString>("after");  // "path mode" lines afterwards
    QTest::newRow("missing, with a folder above it") << "" << "own/a/b" << true << 0 << "own 700\nown/a 700\nown/a/b 700";
    QTest::newRow("open, with files and programs below")
        << "own 755\nown/config 755\nown/config/zelvaroai.db f644\nown/service/core 755\nown/service/core/ZelvaroService f755"
        << "own" << true << 0
        << "own 700\nown/config 700\nown/config/zelvaroai.db 600\nown/service/core 700\nown/service/core/ZelvaroService 700";
    QTest::newRow("a link below it is not followed") << "outside/notes f644\nown 755\nown/notes l../outside/notes"
                                                     << "own" << true << 0 << "own 700\noutside/notes 644";
    QTest::newRow("a link to a folder of the user's") << "real 755\nreal/x f644\nown lreal" << "own" << true << 0 << "real 700\nreal/x 600";
    QTest::newRow("private already") << "own 700\nown/sub 700" << "own/sub" << true << 0 << "own 700\nown/sub 700";
    QTest::newRow("another user's") << "own 755\nown/x f644\n!own" << "own" << false << 0 << "own 755\nown/x 644";
    QTest::newRow("another user's below it") << "own 755\nown/x f644\nown/theirs 755\nown/theirs/y f644\n!own/theirs" << "own" << true << 0
                                             << "own 700\nown/x 600\nown/theirs 755\nown/theirs/y 644";
    QTest::newRow("another user's file deep below it")
        << "own 755\nown/logs 755\nown/logs/old.log f644\nown/logs/new.log f644\n!own/logs/old.log" << "own" << true << 0
        << "own 700\nown/logs 700\nown/logs/old.log 644\nown/logs/new.log 600";
    QTest::newRow("another user's file below a private one") << "own 700\nown/old.log f644\n!own/old.log" << "own" << true << 0
                                                             << "own 700\nown/old.log 644";
    QTest::newRow("another user's link to a folder of the user's") << "real 755\nown lreal\n!own" << "own" << false << 0 << "real 755";
    QTest::newRow("a file in the way") << "own f644" << "own/sub" << false << int(ENOTDIR) << "own 644";
}

void TestPlatform::privateFolder()
{
    QFETCH(QString, layout);
    QFETCH(QString, folder);
    QFETCH(bool, made);
    QFETCH(int, code);
    QFETCH(QString, after);
    const QString root = env->path("tree");
    QVERIFY(QDir().mkpath(root));
    if (const QString why = layTree(root, layout); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (QTest::currentTestFailed())
        return;
    QString error;
    int systemError = -1;
    QCOMPARE(platform::makePrivateFolder(root + QLatin1Char('/') + folder, &error, &systemError), made);
    QCOMPARE(systemError, code);
    QVERIFY2(made == error.isEmpty(), qPrintable(error));
    if (!made && code == 0)
        QVERIFY2(error.contains(QStringLiteral("belongs to another user")), qPrintable(error));
    for (const QString &line : after.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QCOMPARE(QStringLiteral("%1 %2").arg(line.section(QLatin1Char(' '), 0, 0)).arg(otheruser::modeOf(root + QLatin1Char('/') + line.section(QLatin1Char(' '), 0, 0)), 0, 8),
                 line);
}

// The folder a job writes its results into is made (0755) only where no other account can change
// the way to it, and refused where another can, naming the folder or link in the way. A layout
// line is as privateFolder's; `at` is where the refusal is, empty when the folder is made.
void TestPlatform::outputFolderWay_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("problem"); // platform::FolderWay::Problem
    QTest::addColumn<QString>("at");
    using P = platform::FolderWay::Problem;
    QTest::newRow("made in a shared sticky folder") << "shared 1777" << "shared/out/sub" << int(P::None) << "";
    QTest::newRow("the user's own") << "out 755" << "out" << int(P::None) << "";
    QTest::newRow("a link of the user's to a folder of the user's") << "real 700\nout lreal" << "out/sub" << int(P::None) << "";
    QTest::newRow("another account's folder in a sticky one") << "shared 1777\nshared/out 777\n!shared/out" << "shared/out" << int(P::Foreign)
                                                              << "shared/out";
    QTest::newRow("another account's link for it") << "shared 1777\nreal 700\nshared/out l../real\n!shared/out" << "shared/out/sub"
                                                   << int(P::ForeignLink) << "shared/out";
    QTest::newRow("in a folder open to all, not sticky") << "open 777\nopen/out 755" << "open/out" << int(P::OpenToOthers) << "open";
    QTest::newRow("a link of the user's into a folder open to all") << "open 777\nopen/real 755\nout lopen/real" << "out" << int(P::OpenToOthers)
                                                                    << "open";
    QTest::newRow("a folder of the user's open to others") << "out 777" << "out" << int(P::OpenToOthers) << "out";
    QTest::newRow("a file in the way") << "out f644" << "out/sub" << int(P::NotFolder) << "out";
}

void TestPlatform::outputFolderWay()
{
    QFETCH(QString, layout);
    QFETCH(QString, folder);
    QFETCH(int, problem);
    QFETCH(QString, at);
    const QString root = env->path(QStringLiteral("way/") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(root));
    if (const QString why = layTree(root, layout); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (QTest::currentTestFailed())
        return;
    QStringList made;
    const platform::FolderWay way = platform::makeOutputFolder(root + QLatin1Char('/') + folder, &made);
    QCOMPARE(int(way.problem), problem);
    QCOMPARE(way.at, at.isEmpty() ? QString() : root + QLatin1Char('/') + at);
    QCOMPARE(int(platform::checkOutputFolder(root + QLatin1Char('/') + folder).problem), problem);
    if (way.ok()) {
        for (const QString &f : made)
            QCOMPARE(otheruser::modeOf(f), 0755);
    } else {
        QVERIFY(made.isEmpty());
    }
}

// The progress pipe's folder: the session's when it is the user's alone and its sockets fit there,
// else the private folder of the user's own; never a shared one, such as /tmp.
void TestPlatform::runtimeFolder_data()
{
    QTest::addColumn<QString>("session");   // XDG_RUNTIME_DIR: "-" unset, "private", "open", "theirs", "long"
    QTest::addColumn<bool>("longFallback"); // the fallback is too long a path for the socket
    QTest::addColumn<QString>("expected");  // "session", "fallback" or "" (none)
    QTest::newRow("no session") << "-" << false << "fallback";
    QTest::newRow("the session's") << "private" << false << "session";
    QTest::newRow("the session's open to others") << "open" << false << "fallback";
    QTest::newRow("the session's made by another user") << "theirs" << false << "fallback";
    QTest::newRow("the session's too long for the socket") << "long" << false << "fallback";
    QTest::newRow("no session, the fallback too long") << "-" << true << "";
}

void TestPlatform::runtimeFolder()
{
    QFETCH(QString, session);
    QFETCH(bool, longFallback);
    QFETCH(QString, expected);
    QTemporaryDir shortRoot(QStringLiteral("/tmp/zelvaro-rt-XXXXXX")); // short, whatever TMPDIR is
    QVERIFY(shortRoot.isValid());
    const QString sessionDir = session == QLatin1String("long") ? shortRoot.filePath(QString(100, QLatin1Char('s')))
                                                                : shortRoot.filePath(QStringLiteral("session"));
    const QString fallback = longFallback ? shortRoot.filePath(QString(100, QLatin1Char('f')) + QStringLiteral("/run"))
                                          : shortRoot.filePath(QStringLiteral("data/ZelvaroAI/run"));
    if (session == QLatin1String("-")) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        QVERIFY(makeWithMode(sessionDir, session == QLatin1String("open") ? 0755 : 0700, true));
        if (session == QLatin1String("theirs")) {
            QString why;
            const std::optional<otheruser::Account> other = otheruser::account(&why);
            if (!other)
                QSKIP(qPrintable(why));
            QVERIFY(otheruser::give(sessionDir, *other));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sessionDir));
    }
    QString why;
    const QString dir = platform::runtimeDir(fallback, {QStringLiteral("ZelvaroAIPipe")}, &why);
    const QString want = expected == QLatin1String("session") ? sessionDir : expected == QLatin1String("fallback") ? fallback : QString();
    QCOMPARE(dir, want);
    QVERIFY2(!dir.isEmpty() || why.startsWith(QStringLiteral("no runtime folder of this user's alone: ")), qPrintable(why));
    if (expected == QLatin1String("fallback"))
        QCOMPARE(otheruser::modeOf(fallback), 0700);
    if (expected.isEmpty())
        QVERIFY(!QFileInfo::exists(fallback));
}

void TestPlatform::instanceLock()
{
    const QString data = env->path("appdata/ZelvaroAI");
    QVERIFY(QDir().mkpath(data));
    platform::InstanceLock a(QStringLiteral("##||ZELVAROAI_MAIN_MUTEX||##"), data);
    platform::InstanceLock b(QStringLiteral("##||ZELVAROAI_MAIN_MUTEX||##"), data);
    platform::InstanceLock debug(QStringLiteral("##||ZELVAROAI_MAIN_MUTEX--DEBUG||##"), data);
    QCOMPARE(a.create(), platform::InstanceLock::Result::Created);
    QCOMPARE(b.create(), platform::InstanceLock::Result::AlreadyExists);
    QCOMPARE(debug.create(), platform::InstanceLock::Result::Created);
}

void TestPlatform::staleLockTakenOver()
{
    // A process that held the lock and died leaves nothing that blocks the next one.
    const QString data = env->path("appdata/ZelvaroAI");
    QVERIFY(QDir().mkpath(data));
    const QString lockFile = data + QStringLiteral("/%23%23%7C%7CSTALE%7C%7C%23%23.lock");
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), lockFile, QStringLiteral("sleep"), QStringLiteral("5")});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY(QFile::exists(lockFile));
    QTest::qWait(200);
    platform::InstanceLock lock(QStringLiteral("##||STALE||##"), data);
    QCOMPARE(lock.create(), platform::InstanceLock::Result::AlreadyExists);
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(platform::InstanceLock(QStringLiteral("##||STALE||##"), data).create(), platform::InstanceLock::Result::Created);
}

void TestPlatform::waitForPid()
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    QVERIFY(platform::isProcessAlive(pid));
    QVERIFY(platform::isDescendantOf(pid, platform::currentPid()));
    QVERIFY(!platform::isDescendantOf(platform::currentPid(), pid));
    QVERIFY(!platform::waitForPidExit(pid, 50)); // time-out
    QElapsedTimer t;
    t.start();
    QVERIFY(platform::waitForPidExit(pid));
    QVERIFY(t.elapsed() < 3000);
    child.waitForFinished();
    QVERIFY(!platform::isProcessAlive(pid));
    QVERIFY(!platform::waitForPidExit(pid, 10)); // gone: nothing to watch
    QVERIFY(!platform::waitForPidExit(0));
}

void TestPlatform::listenerOwner_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<bool>("reached"); // whether a connection to 127.0.0.1 reaches it
    QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost) << true;
    QTest::newRow("every IPv4 address") << QHostAddress(QHostAddress::AnyIPv4) << true;
    QTest::newRow("every address, both stacks") << QHostAddress(QHostAddress::Any) << true;
    QTest::newRow("every IPv6 address, IPv6 alone") << QHostAddress(QHostAddress::AnyIPv6) << false;
    QTest::newRow("127.0.0.2") << QHostAddress(QStringLiteral("127.0.0.2")) << false;
}

// The process that a connection to 127.0.0.1:port reaches; a socket of that port on another
// address, or on `::` for IPv6 alone (as Qt listens there), is someone else's business. Looked
// for below this process, or among every process, it is this one; below a child of this
// process, nobody there holds it.
void TestPlatform::listenerOwner()
{
    QFETCH(QHostAddress, address);
    QFETCH(bool, reached);
    const PortReservation reserved;
    QTcpServer server;
    QVERIFY(server.listen(address, reserved.port()));
    const quint16 port = server.serverPort();
    for (qint64 root : {platform::currentPid(), qint64(0)}) {
        const platform::PortListeners listeners = platform::portListeners(port, root);
        QCOMPARE(listeners.pids, reached ? QList<qint64>{platform::currentPid()} : QList<qint64>());
        QVERIFY(!listeners.others);
        QVERIFY(!listeners.unsure);
    }
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    const platform::PortListeners below = platform::portListeners(port, child.processId());
    QCOMPARE(below.pids, QList<qint64>());
    QCOMPARE(below.others, reached);
    child.kill();
    child.waitForFinished();
    server.close();
    QCOMPARE(platform::portListeners(port, platform::currentPid()).pids, QList<qint64>());
}

// Ours and another program's socket under the same port: the one a connection to 127.0.0.1
// reaches is on 127.0.0.1 itself before one on every address, IPv4 before IPv6 alone; both when
// they share the port. Whichever process the look-up meets first.
void TestPlatform::listenerBesideAnother_data()
{
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<int>("ourOptions");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<int>("theirOptions");
    QTest::addColumn<QString>("reached"); // "ours", "theirs" or "both"
    const int other = ForeignListener::AsAnotherUser, shared = ForeignListener::SharedPort;
    QTest::newRow("ours on :: IPv6-only, another's on 127.0.0.1") << QByteArray("::") << 0 << QByteArray("127.0.0.1") << 0 << "theirs";
    QTest::newRow("ours on :: IPv6-only, another user's on 127.0.0.1") << QByteArray("::") << 0 << QByteArray("127.0.0.1") << other << "theirs";
    QTest::newRow("ours on :: IPv6-only, another's on 0.0.0.0") << QByteArray("::") << 0 << QByteArray("0.0.0.0") << 0 << "theirs";
    QTest::newRow("ours on 127.0.0.1, another's on :: IPv6-only") << QByteArray("127.0.0.1") << 0 << QByteArray("::") << 0 << "ours";
    QTest::newRow("ours on 127.0.0.1, another user's on :: IPv6-only") << QByteArray("127.0.0.1") << 0 << QByteArray("::") << other << "ours";
    QTest::newRow("ours on ::ffff:127.0.0.1, another's on :: IPv6-only") << QByteArray("::ffff:127.0.0.1") << 0 << QByteArray("::") << 0 << "ours";
    QTest::newRow("ours on 0.0.0.0, another's on :: IPv6-only") << QByteArray("0.0.0.0") << 0 << QByteArray("::") << 0 << "ours";
    QTest::newRow("ours and another's share 127.0.0.1") << QByteArray("127.0.0.1") << shared << QByteArray("127.0.0.1") << shared << "both";
}

void TestPlatform::listenerBesideAnother()
{
    QFETCH(QByteArray, ours);
    QFETCH(int, ourOptions);
    QFETCH(QByteArray, theirs);
    QFETCH(int, theirOptions);
    QFETCH(QString, reached);
    for (bool oursFirst : {true, false}) {
        ForeignListener our, their;
        if (!listenSideBySide(our, {ours.constData(), ourOptions}, their, {theirs.constData(), theirOptions}, oursFirst)) {
            if (their.userRefused())
                QSKIP("another user's program cannot be started here");
            QFAIL("no listeners");
        }
        const bool anotherUser = theirOptions & ForeignListener::AsAnotherUser;
        QList<qint64> expected;
        if (reached != QLatin1String("theirs"))
            expected << our.pid();
        if (reached != QLatin1String("ours") && !anotherUser)
            expected << their.pid();
        std::sort(expected.begin(), expected.end());
        const platform::PortListeners listeners = platform::portListeners(our.port(), platform::currentPid());
        QCOMPARE(listeners.pids, expected);
        QCOMPARE(listeners.others, reached != QLatin1String("ours") && anotherUser);
        // Looked for below our program alone: another's socket that a connection reaches is
        // nobody's there.
        const platform::PortListeners ourOwn = platform::portListeners(our.port(), our.pid());
        QCOMPARE(ourOwn.pids, reached != QLatin1String("theirs") ? QList<qint64>{our.pid()} : QList<qint64>());
        QCOMPARE(ourOwn.others, reached != QLatin1String("ours"));
    }
}

// Where the kernel refuses its socket diagnostics, /proc/net/tcp{,6} tell the listeners, but not
// whether one on `::` is IPv6-only: such a socket alone is reached or not, and the answer says
// it cannot tell; on an IPv4 address, or beside one there, the answer is as sure as before.
void TestPlatform::listenerOwnerWithoutSocketDiagnostics_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<bool>("listed"); // counted as reached
    QTest::addColumn<bool>("unsure");
    QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost) << true << false;
    QTest::newRow("every IPv4 address") << QHostAddress(QHostAddress::AnyIPv4) << true << false;
    QTest::newRow("every address, both stacks") << QHostAddress(QHostAddress::Any) << true << true;
    QTest::newRow("every IPv6 address, IPv6 alone") << QHostAddress(QHostAddress::AnyIPv6) << true << true;
    QTest::newRow("127.0.0.2") << QHostAddress(QStringLiteral("127.0.0.2")) << false << false;
}

void TestPlatform::listenerOwnerWithoutSocketDiagnostics()
{
    QFETCH(QHostAddress, address);
    QFETCH(bool, listed);
    QFETCH(bool, unsure);
    const PortReservation reserved;
    QTcpServer server;
    QVERIFY(server.listen(address, reserved.port()));
    const quint16 port = server.serverPort();
    const std::optional<platform::PortListeners> listeners =
        withoutnetlink::run([port] { return platform::portListeners(port, platform::currentPid()); });
    if (!listeners)
        QSKIP("netlink sockets cannot be refused here");
    QCOMPARE(listeners->pids, listed ? QList<qint64>{platform::currentPid()} : QList<qint64>());
    QVERIFY(!listeners->others);
    QCOMPARE(listeners->unsure, unsure);
}

// A Unix socket's path holds 107 bytes: up to there a message socket listens and connects; a
// longer one is refused with its length and the limit, never cut short.
void TestPlatform::socketPathLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("107 bytes") << 107;
    QTest::newRow("108 bytes") << 108;
}

void TestPlatform::socketPathLimit()
{
    QFETCH(int, length);
    const QString folder = env->runtime();
    const QString path = folder + QLatin1Char('/') + QString(length - int(QFile::encodeName(folder).size()) - 1, QLatin1Char('s'));
    QCOMPARE(QFile::encodeName(path).size(), length);
    const bool fits = length <= 107;
    QString why;
    QCOMPARE(platform::socketPathFits(path, &why), fits);
    const QString reason = QStringLiteral("the socket path is %1 bytes long, and a Unix socket's takes at most 107: %2").arg(length).arg(path);
    QCOMPARE(why, fits ? QString() : reason);

    platform::MessageServer server;
    QString error;
    QCOMPARE(server.listen(path, &error), fits);
    QCOMPARE(error, fits ? QString() : reason);
    platform::MessageSocket client;
    error.clear();
    QCOMPARE(client.connectTo(path, &error), fits ? platform::MessageSocket::Status::Ok : platform::MessageSocket::Status::Failed);
    QCOMPARE(error, fits ? QString() : reason);
    // Nothing was made under a shortened name.
    const QStringList made = QDir(folder).entryList({QStringLiteral("s*")}, QDir::System | QDir::Files);
    QCOMPARE(made, fits ? QStringList{QFileInfo(path).fileName()} : QStringList());
    server.close();
}

// Only a socket file that nobody listens on any more is removed.
void TestPlatform::staleSocketRemoved_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("left by a server that is gone") << "stale" << true;
    QTest::newRow("a server listens on it") << "served" << false;
    QTest::newRow("a plain file") << "file" << false;
    QTest::newRow("nothing there") << "none" << false;
}

void TestPlatform::staleSocketRemoved()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString path = env->runtime(QStringLiteral("pipe"));
    platform::MessageServer server;
    if (kind == QLatin1String("stale")) {
        // What a server killed without cleaning up leaves: a bound socket file with no one behind it.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    } else if (kind == QLatin1String("served")) {
        QVERIFY(server.listen(path));
    } else if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    }
    QCOMPARE(platform::removeStaleSocket(path), removed);
    QCOMPARE(QFileInfo::exists(path), kind != QLatin1String("none") && !removed);
    if (kind == QLatin1String("served")) {
        // Still served: a client connects.
        platform::MessageSocket client;
        QCOMPARE(client.connectTo(path), platform::MessageSocket::Status::Ok);
    }
    server.close();
    QFile::remove(path);
}

// What may lie in the store's folder in place of a value: each reads as absent, at once and
// without memory growing, is left out of the listing, and a new value can be written over it
// (over the folder: refused with a reason). A link is replaced, its target left alone.
void TestPlatform::settingsValuesThatAreNotOurs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable"); // a value the store reads (the largest one it takes)
    QTest::addColumn<bool>("writable");
    QTest::newRow("empty") << "empty" << false << true;
    QTest::newRow("garbage") << "garbage" << false << true;
    QTest::newRow("number of the wrong size") << "short number" << false << true;
    QTest::newRow("largest value") << "1 MiB" << true << true;
    QTest::newRow("huge") << "huge" << false << true;
    QTest::newRow("FIFO") << "fifo" << false << true;
    QTest::newRow("link to a device") << "link to /dev/zero" << false << true;
    QTest::newRow("link to a file") << "link to a file" << false << true;
    QTest::newRow("folder") << "folder" << false << false;
}

void TestPlatform::settingsValuesThatAreNotOurs()
{
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    QFETCH(bool, writable);
    platform::SettingsBackend store(QStringLiteral("ZelvaroAI/WindowSettings"));
    platform::SettingsBackend::Value theme;
    theme.type = platform::SettingsBackend::Type::Text;
    theme.text = QStringLiteral("DARK");
    QVERIFY(store.write(QStringLiteral("theme"), theme));
    const QString path = store.folder() + QStringLiteral("/value");
    const QByteArray file = QFile::encodeName(path);
    const QString target = env->path(QStringLiteral("target"));
    auto writeFile = [](const QString &where, const QByteArray &data) {
        QFile f(where);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    const QByteArray largest = 'B' + QByteArray((1 << 20) - 1, 'x');
    if (kind == QLatin1String("empty"))
        QVERIFY(writeFile(path, {}));
    else if (kind == QLatin1String("garbage"))
        QVERIFY(writeFile(path, "\x7f\x00garbage"));
    else if (kind == QLatin1String("short number"))
        QVERIFY(writeFile(path, "D\x01\x02"));
    else if (kind == QLatin1String("1 MiB"))
        QVERIFY(writeFile(path, largest));
    else if (kind == QLatin1String("huge"))
        QVERIFY(writeFile(path, 'S' + QByteArray(3 << 20, 'x')));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(file.constData(), 0600), 0);
    else if (kind == QLatin1String("link to /dev/zero"))
        QCOMPARE(::symlink("/dev/zero", file.constData()), 0);
    else if (kind == QLatin1String("link to a file")) {
        QVERIFY(writeFile(target, "Selsewhere"));
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), file.constData()), 0);
    } else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));

    // Reading runs on a thread of its own, so that a read that hangs fails the test; a writer
    // that opens and closes the FIFO then lets it end.
    auto readBoth = std::make_shared<std::packaged_task<QPair<platform::SettingsBackend::Value, int>()>>([store] {
        return qMakePair(store.read(QStringLiteral("value")), int(store.readAll().size()));
    });
    std::future<QPair<platform::SettingsBackend::Value, int>> done = readBoth->get_future();
    std::thread([readBoth] { (*readBoth)(); }).detach();
    const bool inTime = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!inTime && kind == QLatin1String("fifo"))
        ::close(::open(file.constData(), O_WRONLY | O_NONBLOCK));
    QVERIFY2(inTime, "reading the store hangs");
    const auto [value, listed] = done.get();
    if (readable) {
        QCOMPARE(value.type, platform::SettingsBackend::Type::Binary);
        QCOMPARE(value.binary.size(), largest.size() - 1);
        QCOMPARE(listed, 2);
    } else {
        QCOMPARE(value.type, platform::SettingsBackend::Type::None);
        QCOMPARE(listed, 1); // the theme alone
    }

    platform::SettingsBackend::Value fresh;
    fresh.type = platform::SettingsBackend::Type::Dword;
    fresh.dword = 7;
    QString error;
    QCOMPARE(store.write(QStringLiteral("value"), fresh, &error), writable);
    if (writable) {
        QCOMPARE(store.read(QStringLiteral("value")).dword, 7u);
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    } else {
        QVERIFY2(error.contains(path), qPrintable(error));
    }
    if (kind == QLatin1String("link to a file")) {
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("Selsewhere"));
    }
}

// The machine's memory as the kernel counts it, and what is free of it now: what a split's
// readings at once are held within.
void TestPlatform::machineMemory()
{
    const platform::MemorySize size = platform::memorySize();
    struct sysinfo info{};
    QCOMPARE(sysinfo(&info), 0);
    const qint64 ram = qint64(info.totalram) * info.mem_unit;
    QVERIFY2(size.total > 0 && size.total <= ram, qPrintable(QStringLiteral("%1 of %2 bytes").arg(size.total).arg(ram)));
    QVERIFY2(size.available > 0 && size.available <= size.total, qPrintable(QStringLiteral("%1 free of %2").arg(size.available).arg(size.total)));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
