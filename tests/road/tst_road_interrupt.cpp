// scripts/run on a real X server, ended from its terminal while a job runs: the user, signed in
// earlier with the local service installed, compresses a video on 视频压缩工具 and, while ffmpeg
// is writing the result, presses Ctrl-C (SIGINT to the command's process group) or ends the
// command with a terminate signal. The program, which runs in a session of its own, leaves as its
// own exit does: the service and its ffmpeg end, the unfinished result is removed; then the
// stand-ins end and the command ends promptly with the signal's status. Nothing of the demo is
// left running, nor its runtime folder: the demo folder's path is 120 bytes long (or longer), too long for the
// progress pipe's socket below it, so the run gives the program a short one of its own, in which
// the service comes up all the same.

#include "platform/Platform.h"
#include "service/LocalService.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"

#include "RoadHelpers.h"
#include "RoadScreen.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace road;

namespace {

// Places in the 1280 x 800 main window.
constexpr QPoint kToolsNav{83, 266};    // 免费AI工具
constexpr QPoint kCompressTab{1049, 76}; // 视频压缩工具
constexpr QPoint kDropZone{723, 439};
constexpr QPoint kStartButton{1180, 758}; // 一键创作

QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TestRoadInterrupt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endedDuringAJob_data();
    void endedDuringAJob();
};

void TestRoadInterrupt::endedDuringAJob_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toGroup"); // as a terminal's Ctrl-C; else to the command's pid
    QTest::addColumn<int>("status");
    QTest::newRow("Ctrl-C") << int(SIGINT) << true << 130;
    QTest::newRow("terminate signal") << int(SIGTERM) << false << 143;
}

void TestRoadInterrupt::endedDuringAJob()
{
    QFETCH(int, signal);
    QFETCH(bool, toGroup);
    QFETCH(int, status);

    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString demo = pathOfLength(parent.path(), 120);
    QVERIFY(QFile::encodeName(demo).size() >= 120);
    const auto in = [&](const QString &relative) { return demo + QLatin1Char('/') + relative; };
    for (const char *sub : {"home/Videos", "config", "tmp"})
        QVERIFY(QDir().mkpath(in(QLatin1String(sub))));
    QVERIFY(installedAndSignedIn(in(QStringLiteral("data/ZelvaroAI/service/core")), in(QStringLiteral("config"))));

    // Two minutes of 720p: a few encoded seconds repeated. The compression takes far longer than
    // the moment the test needs to see it running.
    const QString piece = parent.filePath(QStringLiteral("piece.mp4"));
    const QString video = in(QStringLiteral("home/Videos/talk.mp4"));
    QVERIFY(makeRepeatedVideo(piece, video, QStringLiteral("1280x720"), 120));

    QProcess run;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_DEMO_DIR"), demo);
    e.insert(QStringLiteral("ZELVARO_RUN_SKIP_BUILD"), QStringLiteral("1"));
    e.insert(QStringLiteral("HOME"), in(QStringLiteral("home")));
    e.remove(QStringLiteral("XDG_RUNTIME_DIR")); // no desktop session
    e.remove(QStringLiteral("XDG_CONFIG_HOME"));
    e.insert(QStringLiteral("TMPDIR"), in(QStringLiteral("tmp")));
    e.insert(QStringLiteral("ZELVARO_SERVICE_PING_MS"), QStringLiteral("200"));
    e.insert(QStringLiteral("ZELVARO_PIPE_RETRY_MS"), QStringLiteral("100"));
    // The leader of a process group of its own, as a terminal's shell starts a command.
    run.setChildProcessModifier([] { ::setpgid(0, 0); });
    QVERIFY(startRun(run, e));
    const auto leaveNothing = killDemoAtExit(run, demo);

    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).isEmpty(); }, 40000));
    const QString window = windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).first();
    QCOMPARE(geometryOf(window).size(), QSize(1280, 800));
    xdotool({QStringLiteral("windowactivate"), window});
    const auto click = [&](QPoint at) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(120);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    // The service came up in the runtime folder the run chose, a short private one.
    QVERIFY(waitUntil([&] { return RegWindowSettings.getValue(QStringLiteral("servicecore")).toInt() > 0; }, 20000));
    const QList<qint64> clients = clientsOf(distDir(), demo);
    QCOMPARE(clients.size(), 1);
    const QString runtime = environmentValue(clients.first(), "XDG_RUNTIME_DIR");
    QVERIFY(!runtime.isEmpty());
    const QString pipe = runtime + QLatin1Char('/') + localservice::pipeName(in(QStringLiteral("data/ZelvaroAI")));
    QVERIFY2(QFile::encodeName(pipe).size() <= 107, qPrintable(runtime));
    QVERIFY(waitUntil([&] { return QFileInfo::exists(pipe); }, 5000));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(runtime).permissions() & others, QFileDevice::Permissions());

    // 免费AI工具 → 视频压缩工具, the video chosen in the file dialog, 一键创作.
    click(kToolsNav);
    QTest::qWait(600);
    click(kCompressTab);
    QTest::qWait(600);
    click(kDropZone);
    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("选择文件")).isEmpty(); }, 10000));
    QTest::qWait(500);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), video});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(waitUntil([&] { return windowsNamed(QStringLiteral("选择文件")).isEmpty(); }, 10000));
    // The probe and the video card, with its 一键创作.
    QVERIFY(waitUntil([&] { return accentAt(geometryOf(window), kStartButton); }, 20000));
    click(kStartButton);

    // ffmpeg is writing the result.
    const QString outputs = in(QStringLiteral("Documents/ZelvaroAI/outputs"));
    const auto ffmpegRuns = [&] {
        for (qint64 pid : processesOfDemo(demo))
            if (QFileInfo(platform::processExecutable(pid)).fileName() == QLatin1String("ffmpeg"))
                return true;
        return false;
    };
    QVERIFY(waitUntil([&] { return !filesBelow(outputs).isEmpty() && ffmpegRuns(); }, 20000));
    const QStringList begun = filesBelow(outputs);

    const qint64 took = signalRun(run, signal, toGroup);
    QVERIFY2(took >= 0, "scripts/run did not end");
    const QString out = QString::fromUtf8(run.readAll());
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == status, qPrintable(QString::number(run.exitCode()) + QLatin1Char('\n') + out));
    // The program ended on the signal: the run did not have to kill it when its wait was over.
    QVERIFY2(!killedOne(out), qPrintable(QString::number(took) + QLatin1Char('\n') + out));

    // Nothing of the demo runs: launcher, client, service, ffmpeg, stand-ins. The job's
    // unfinished result is gone, as the program's own exit removes it; so is the runtime folder.
    const QList<qint64> left = processesOfDemo(demo);
    QVERIFY2(left.isEmpty(), qPrintable(commandLines(left)));
    QVERIFY2(filesBelow(outputs).isEmpty(), qPrintable(begun.join(QLatin1Char('\n'))));
    QVERIFY2(!QFileInfo::exists(runtime), qPrintable(runtime));
    QCOMPARE(entries(in(QStringLiteral("tmp"))), QStringList());
    QCOMPARE(entries(in(QStringLiteral("home"))), QStringList{QStringLiteral("Videos")});
}

QTEST_MAIN(TestRoadInterrupt)
#include "tst_road_interrupt.moc"
