// scripts/run started again while it runs: the user, signed in earlier with the local service
// installed, has the program up from one terminal and starts scripts/run from another with the
// same demo folder, then once more. Each later run's program says "程序已经在运行中，请勿重复操作！"
// (answered through the message box's test seam) and ends, and its run ends with 0; the first
// program goes on as it was: its lock held in the same file of the data folder, its pipe's socket,
// its local service with the same pid. So for a demo folder whose path is too long for a socket below it, and for
// --user-data, where the first run's service is the user's own. When the first program ends,
// nothing of the demo runs any more and its runtime folder is gone.

#include "platform/Platform.h"
#include "service/LocalService.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"

#include "RoadHelpers.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace road;

namespace {

QString inode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? QString::number(st.st_ino) : QStringLiteral("none");
}

// Whether some process holds the lock on `path`, by a try of the same lock (no program starts
// meanwhile).
bool lockHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

class TestRoadSecondRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void laterRunsAreRefused_data();
    void laterRunsAreRefused();
};

void TestRoadSecondRun::laterRunsAreRefused_data()
{
    QTest::addColumn<int>("demoLength"); // the demo folder's path in bytes; 0: a short one
    QTest::addColumn<bool>("userData");  // scripts/run --user-data, with a session's runtime folder
    QTest::newRow("a short demo folder") << 0 << false;
    QTest::newRow("a demo folder of 120 bytes") << 120 << false;
    QTest::newRow("--user-data") << 0 << true;
}

void TestRoadSecondRun::laterRunsAreRefused()
{
    QFETCH(int, demoLength);
    QFETCH(bool, userData);

    QTemporaryDir parent(QStringLiteral("/tmp/zelvaro-road-XXXXXX")); // short, whatever TMPDIR is
    QVERIFY(parent.isValid());
    const QString demo = demoLength ? pathOfLength(parent.path(), demoLength) : parent.filePath(QStringLiteral("demo"));
    const auto in = [&](const QString &relative) { return demo + QLatin1Char('/') + relative; };
    for (const char *sub : {"home", "config", "tmp"})
        QVERIFY(QDir().mkpath(in(QLatin1String(sub))));
    QVERIFY(installedAndSignedIn(in(QStringLiteral("data/ZelvaroAI/service/core")), in(QStringLiteral("config"))));

    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_DEMO_DIR"), demo);
    e.insert(QStringLiteral("ZELVARO_RUN_SKIP_BUILD"), QStringLiteral("1"));
    e.insert(QStringLiteral("HOME"), in(QStringLiteral("home")));
    e.insert(QStringLiteral("TMPDIR"), in(QStringLiteral("tmp")));
    e.insert(QStringLiteral("ZELVARO_SERVICE_PING_MS"), QStringLiteral("200"));
    e.insert(QStringLiteral("ZELVARO_PIPE_RETRY_MS"), QStringLiteral("100"));
    QStringList args;
    if (userData) {
        args << QStringLiteral("--user-data");
        e.insert(QStringLiteral("APPDATA"), in(QStringLiteral("data")));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), in(QStringLiteral("config")));
        QVERIFY(QDir().mkpath(in(QStringLiteral("run"))));
        QFile::setPermissions(in(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), in(QStringLiteral("run")));
    } else {
        e.remove(QStringLiteral("XDG_CONFIG_HOME"));
        e.remove(QStringLiteral("XDG_RUNTIME_DIR")); // no desktop session
    }

    QProcess first;
    QVERIFY(startRun(first, e, args));
    const auto leaveNothing = killDemoAtExit(first, demo);
    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).isEmpty(); }, 40000));
    QVERIFY(waitUntil([&] { return RegWindowSettings.getValue(QStringLiteral("servicecore")).toInt() > 0; }, 20000));
    const QList<qint64> clients = clientsOf(distDir(), demo);
    QCOMPARE(clients.size(), 1);
    const QString runtime = environmentValue(clients.first(), "XDG_RUNTIME_DIR");
    QVERIFY(!runtime.isEmpty());
    const QString pipe = runtime + QLatin1Char('/') + localservice::pipeName(in(QStringLiteral("data/ZelvaroAI")));
    QVERIFY(waitUntil([&] { return QFileInfo::exists(pipe); }, 5000));

    // The demo's program as the kernel sees it: its client and service, its lock file (which
    // file, held or not) and its pipe's socket.
    const QString data = in(QStringLiteral("data/ZelvaroAI"));
    const auto program = [&] {
        QStringList seen;
        for (qint64 pid : clientsOf(distDir(), demo))
            seen << QStringLiteral("client %1").arg(pid);
        for (qint64 pid : processesOfDemo(demo))
            if (QFileInfo(platform::processExecutable(pid)).fileName() == QLatin1String("ZelvaroService"))
                seen << QStringLiteral("service %1").arg(pid);
        for (const QString &name : QDir(data).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::System))
            seen << QStringLiteral("lock %1 %2 %3").arg(name, inode(data + QLatin1Char('/') + name),
                                                        lockHeld(data + QLatin1Char('/') + name) ? QStringLiteral("held") : QStringLiteral("free"));
        seen << QStringLiteral("pipe ") + inode(pipe);
        return seen;
    };
    const QStringList before = program();
    QCOMPARE(before.filter(QStringLiteral("service ")).size(), 1);
    QCOMPARE(before.filter(QRegularExpression(QStringLiteral("^lock .* held$"))).size(), 1);
    QVERIFY2(!before.contains(QStringLiteral("pipe none")), qPrintable(before.join(QLatin1Char('\n'))));

    for (const QString &again : {QStringLiteral("second"), QStringLiteral("third")}) {
        QProcess run;
        QProcessEnvironment refused = e;
        const QString messages = parent.filePath(again + QStringLiteral(".messages"));
        refused.insert(QStringLiteral("ZELVARO_MSGBOX_LOG"), messages);
        QVERIFY(startRun(run, refused, args));
        const bool ended = run.waitForFinished(60000);
        const QString out = QString::fromUtf8(run.readAll());
        QVERIFY2(ended, qPrintable(again + QStringLiteral(" run did not end:\n") + out));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
        QFile told(messages);
        QVERIFY2(told.open(QIODevice::ReadOnly), qPrintable(again + QStringLiteral(" run was not refused:\n") + out));
        QVERIFY(QString::fromUtf8(told.readAll()).contains(QStringLiteral("\n程序已经在运行中，请勿重复操作！\n")));
        QCOMPARE(program(), before);
    }

    // The first program ends: with it the whole demo, and the runtime folder it had for its own.
    platform::terminatePid(clients.first());
    QVERIFY(first.waitForFinished(30000));
    QTRY_VERIFY2_WITH_TIMEOUT(processesOfDemo(demo).isEmpty(), qPrintable(commandLines(processesOfDemo(demo))), 2000);
    QCOMPARE(QFileInfo::exists(runtime), userData);
    QCOMPARE(entries(in(QStringLiteral("tmp"))), QStringList());
}

QTEST_GUILESS_MAIN(TestRoadSecondRun)
#include "tst_road_second_run.moc"
