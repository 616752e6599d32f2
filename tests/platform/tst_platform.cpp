#include "platform/Platform.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <sys/stat.h>

class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void appDataDefault();
    void runtimeDirFallback();
    void instanceLock();
    void staleLockTakenOver();
    void waitForPid();
    void listenerOwner();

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

void TestPlatform::runtimeDirFallback()
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString dir = platform::runtimeDir();
    QVERIFY(dir.startsWith(QStringLiteral("/tmp/zelvaro-")));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
}

void TestPlatform::instanceLock()
{
    platform::InstanceLock a(QStringLiteral("##||ZELVAROAI_MAIN_MUTEX||##"));
    platform::InstanceLock b(QStringLiteral("##||ZELVAROAI_MAIN_MUTEX||##"));
    platform::InstanceLock debug(QStringLiteral("##||ZELVAROAI_MAIN_MUTEX--DEBUG||##"));
    QCOMPARE(a.create(), platform::InstanceLock::Result::Created);
    QCOMPARE(b.create(), platform::InstanceLock::Result::AlreadyExists);
    QCOMPARE(debug.create(), platform::InstanceLock::Result::Created);
}

void TestPlatform::staleLockTakenOver()
{
    // A process that held the lock and died leaves nothing that blocks the next one.
    const QString lockFile = env->path("run/%23%23%7C%7CSTALE%7C%7C%23%23.lock");
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), lockFile, QStringLiteral("sleep"), QStringLiteral("5")});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY(QFile::exists(lockFile));
    QTest::qWait(200);
    platform::InstanceLock lock(QStringLiteral("##||STALE||##"));
    QCOMPARE(lock.create(), platform::InstanceLock::Result::AlreadyExists);
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(platform::InstanceLock(QStringLiteral("##||STALE||##")).create(), platform::InstanceLock::Result::Created);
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

void TestPlatform::listenerOwner()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QCOMPARE(platform::listeningPid(server.serverPort()), platform::currentPid());
    const quint16 port = server.serverPort();
    server.close();
    QCOMPARE(platform::listeningPid(port), qint64(-1));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
