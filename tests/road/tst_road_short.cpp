// scripts/run on a real X server with a private data folder, the way a user makes short videos:
// signed in through the QR login, the user opens 自动短片, installs the local service the drop zone
// offers on a fresh data folder, imports a generated 2-minute video through the file dialog,
// presses "一键创作", answers the CPU question and the creation tip, and the stand-in service cuts
// the clips (the video's name takes 249 of a file name's 255 bytes, so the clips' folder and files
// take a shortened one); the client then shows the records tab with the new record's result, where the user
// plays a clip. The demo folder was made by an earlier version: it holds the default output folder
// of that time, in the user's home. The user's home and the temporary folder are left as they were.
// Clicks and keys go through xdotool at the places the 1280 x 800 window puts its parts.
// Each step is saved in both themes (the title bar's theme button) as
// build/screenshots/road_short_<step>_{dark,light}.png.

#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "platform/Platform.h"
#include "service/LocalService.h"
#include "records/VideoSqliteStore.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"

#include "RoadHelpers.h"
#include "RoadScreen.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace road;

class TestRoadShort : public QObject
{
    Q_OBJECT

    QString window;  // the main window's X id
    QRect area;      // and its place on the screen

    // A click at a point of the main window.
    void click(int x, int y)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
        QTest::qWait(120);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    void key(const QString &name) { xdotool({QStringLiteral("key"), name}); }

    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area); }
    void save(const QImage &image, const QString &step, const QString &theme) const
    {
        const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(image.save(QStringLiteral("%1/road_short_%2_%3.png").arg(dir, step, theme)));
    }
    // The window now in the dark theme, then in the light one (its theme button), and back.
    void shoot(const QString &step)
    {
        QTest::qWait(300);
        save(screen(), step, QStringLiteral("dark"));
        click(kThemeButton.x(), kThemeButton.y());
        QTest::qWait(400);
        save(screen(), step, QStringLiteral("light"));
        click(kThemeButton.x(), kThemeButton.y());
        QTest::qWait(300);
    }

    // Places in the 1280 x 800 window.
    static constexpr QPoint kThemeButton{1073, 16};
    static constexpr QPoint kShortNav{77, 144};
    static constexpr QPoint kDropZone{690, 360};
    static constexpr QPoint kStartButton{1180, 758};
    static constexpr QPoint kInstallDownload{901, 481}; // 点击下载 of the install dialog
    static constexpr QPoint kInstallDone{640, 455};     // 确定 of 模型下载已完成
    static constexpr QPoint kFirstClipPlay{306, 203};   // the play button on the first clip's cover

private slots:
    void shortVideoFromImportToRecords();
};

void TestRoadShort::shortVideoFromImportToRecords()
{
    QTemporaryDir demo;
    QVERIFY(demo.isValid());
    for (const char *sub : {"home/Videos", "config", "data", "tmp"})
        QVERIFY(QDir().mkpath(demo.filePath(QLatin1String(sub))));

    // A 2-minute video: a few encoded seconds repeated.
    const QString piece = demo.filePath(QStringLiteral("piece.mp4"));
    const QString title = QString(QStringLiteral("二〇二四年度人工智能产业发展论坛主题演讲")).repeated(5).left(83) + QStringLiteral(".mp4");
    QCOMPARE(QFile::encodeName(title).size(), 253);
    const QString video = demo.filePath(QStringLiteral("home/Videos/") + title);
    QVERIFY(makeRepeatedVideo(piece, video, QStringLiteral("640x360"), 120));

    // The user's DeepSeek key, stored as the settings dialog stores it, in the demo settings.
    qputenv("XDG_CONFIG_HOME", demo.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("ZELVARO_CONFIG", (TestEnv::sourceDir() + QStringLiteral("/config/zelvaro.json")).toLocal8Bit());
    QVERIFY(AppConstants::load() && initDeviceCiphers());
    QVERIFY(appsettings::setDeepseekKey(QStringLiteral("sk-demo-0123456789abcdef")));
    // The default output folder an earlier version stored, in the home's documents.
    appsettings::setOutputs(demo.filePath(QStringLiteral("home/Documents/ZelvaroAI/outputs")));

    QProcess run;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_DEMO_DIR"), demo.path());
    e.insert(QStringLiteral("ZELVARO_RUN_SKIP_BUILD"), QStringLiteral("1"));
    e.insert(QStringLiteral("ZELVARO_SCAN_AFTER"), QStringLiteral("2"));
    e.insert(QStringLiteral("HOME"), demo.filePath(QStringLiteral("home")));
    // A machine without a desktop session: no runtime folder.
    e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    e.insert(QStringLiteral("TMPDIR"), demo.filePath(QStringLiteral("tmp")));
    e.insert(QStringLiteral("ZELVARO_SERVICE_PING_MS"), QStringLiteral("200"));
    e.insert(QStringLiteral("ZELVARO_PIPE_RETRY_MS"), QStringLiteral("100"));
    e.insert(QStringLiteral("ZELVARO_LOGIN_POLL_MS"), QStringLiteral("200"));
    e.insert(QStringLiteral("ZELVARO_SERVICESTUB_MODE"), QStringLiteral("slow-clips"));
    e.insert(QStringLiteral("ZELVARO_SERVICESTUB_DELAY_MS"), QStringLiteral("500"));
    QVERIFY(startRun(run, e));
    const QString dist = distDir();
    auto cleanup = endRunAtExit(run, demo.path());

    // Signed in (the stand-in simulates the scan), the main window and the service up.
    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).isEmpty(); }, 40000));
    window = windowsNamed(QStringLiteral("ZelvaroAI 智能短视频")).first();
    area = geometryOf(window);
    QCOMPARE(area.size(), QSize(1280, 800));
    xdotool({QStringLiteral("windowactivate"), window});

    // 自动短片: the drop zone. A fresh data folder has no local service yet: the drop zone offers
    // the first-use install, which downloads, unpacks and starts it.
    click(kShortNav.x(), kShortNav.y());
    shoot(QStringLiteral("1_import"));
    click(kDropZone.x(), kDropZone.y());
    QTest::qWait(1000);
    save(screen(), QStringLiteral("1_install"), QStringLiteral("dark"));
    click(kInstallDownload.x(), kInstallDownload.y());
    const QString marker = demo.filePath(QStringLiteral("data/ZelvaroAI/service/core/zelvaroversion.ini"));
    QVERIFY(waitUntil([&] { return QFileInfo::exists(marker); }, 30000));
    QTest::qWait(500);
    click(kInstallDone.x(), kInstallDone.y());
    QVERIFY(waitUntil([&] { return RegWindowSettings.getValue(QStringLiteral("servicecore")).toInt() > 0; }, 20000));
    QTest::qWait(800); // the first ping and the pipe

    // The file dialog: the folder's path typed in (xdotool cannot type every Chinese character),
    // then its one file taken from the name field's completion.
    click(kDropZone.x(), kDropZone.y());
    QVERIFY(waitUntil([&] { return !windowsNamed(QStringLiteral("选择文件")).isEmpty(); }, 10000));
    QTest::qWait(500);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QFileInfo(video).path() + QLatin1Char('/')});
    key(QStringLiteral("Return"));
    QTest::qWait(800);
    key(QStringLiteral("Down"));
    QTest::qWait(300);
    key(QStringLiteral("Return"));
    QTest::qWait(300);
    key(QStringLiteral("Return"));
    QVERIFY(waitUntil([&] { return windowsNamed(QStringLiteral("选择文件")).isEmpty(); }, 10000));
    // The probe, the card, the content area with its 一键创作.
    QVERIFY(waitUntil([&] { return accentAt(area, kStartButton); }, 20000));
    QTest::qWait(300);
    shoot(QStringLiteral("2_content"));

    // "一键创作": the CPU question and the creation tip, each taken with its first button.
    click(kStartButton.x(), kStartButton.y());
    QTest::qWait(900);
    save(screen(), QStringLiteral("3_cpu_question"), QStringLiteral("dark"));
    key(QStringLiteral("Return"));
    QTest::qWait(900);
    save(screen(), QStringLiteral("4_creation_tip"), QStringLiteral("dark"));
    key(QStringLiteral("Return"));
    QTest::qWait(1200);
    shoot(QStringLiteral("5_running"));

    // The clips are cut; the records tab shows the record's result.
    const QString db = demo.filePath(QStringLiteral("data/ZelvaroAI/config/zelvaroai.db"));
    std::optional<JsonValue> record;
    QVERIFY(waitUntil([&] {
        if (!QFileInfo::exists(db))
            return false;
        VideoSqliteStore store(db);
        const QList<JsonValue> rows = store.list_long();
        record = rows.isEmpty() ? std::nullopt : std::optional<JsonValue>(rows.first());
        return record && (*record)[QStringLiteral("status")].toInt() == 2;
    }, 30000));
    QCOMPARE((*record)[QStringLiteral("title")].toString(), title);
    QCOMPARE(VideoSqliteStore(db).count_short((*record)[QStringLiteral("id")].toString()), qint64(5));
    // The clips go to the demo's own documents folder.
    const QList<JsonValue> clips = VideoSqliteStore(db).list_short_by_cid((*record)[QStringLiteral("id")].toString());
    QVERIFY(!clips.isEmpty());
    const QString clip = clips.first()[QStringLiteral("path")].toString();
    QVERIFY2(clip.startsWith(demo.filePath(QStringLiteral("Documents/ZelvaroAI/outputs/"))), qPrintable(clip));
    QVERIFY(QFileInfo::exists(clip));
    QVERIFY(clips.first()[QStringLiteral("title")].toString().contains(QFileInfo(title).completeBaseName()));
    QTest::qWait(800);
    shoot(QStringLiteral("6_records"));

    // The first clip plays in a window of its own, until the user closes it.
    const QString clipTitle = clips.first()[QStringLiteral("title")].toString();
    click(kFirstClipPlay.x(), kFirstClipPlay.y());
    QVERIFY(waitUntil([&] { return !windowsNamed(clipTitle).isEmpty(); }, 10000));
    QTest::qWait(2000);
    const QString player = windowsNamed(clipTitle).first();
    const QRect playerArea = geometryOf(player);
    save(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(playerArea), QStringLiteral("7_playing"), QStringLiteral("dark"));
    xdotool({QStringLiteral("windowclose"), player});
    QVERIFY(waitUntil([&] { return windowsNamed(clipTitle).isEmpty(); }, 10000));

    // The program's lock lies in its data folder while it runs, the progress pipe's socket in the
    // demo's runtime folder (below a temporary folder too deep for a socket's path, in a short one
    // of the run's).
    const QString data = demo.filePath(QStringLiteral("data/ZelvaroAI"));
    QVERIFY(!QDir(data).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());
    const bool demoRuntime = TestEnv::socketFits(demo.filePath(QStringLiteral("run")));
    QVERIFY(!demoRuntime || QFileInfo::exists(demo.filePath(QStringLiteral("run/")) + localservice::pipeName(data)));
    // All that the program, its install and its service made there is the user's alone: the
    // records, the unpacked service, the models, logs and covers.
    QStringList open;
    QDirIterator it(data, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    for (QString path = data; !path.isEmpty(); path = it.hasNext() ? it.next() : QString())
        if (QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                        | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther))
            open << path;
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
    const QList<qint64> clients = clientsOf(dist, demo.path());
    QCOMPARE(clients.size(), 1);
    platform::terminatePid(clients.first());
    QVERIFY(run.waitForFinished(20000));
    // The user's own home is left as it was: nothing in Documents, .config or .cache.
    QCOMPARE(QDir(demo.filePath(QStringLiteral("home"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Videos")});
    // Nor is anything left in the temporary folder (the hub stand-in's package, Qt's and the sound
    // library's runtime folders): the program's lock and sockets went to a runtime folder of the
    // demo's, removed at the run's end.
    QCOMPARE(QDir(demo.filePath(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(demo.filePath(QStringLiteral("run"))));
}

QTEST_MAIN(TestRoadShort)
#include "tst_road_short.moc"
