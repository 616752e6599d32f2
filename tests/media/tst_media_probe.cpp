// The video probe: the record made from real media generated with ffmpeg, the bad-input table
// (each ends in exactly one video_error), the helper time-out and the reading of ffprobe's answers.

#include "config/AppGlobal.h"
#include "files/SizeTime.h"
#include "media/VideoProbe.h"
#include "media/videoInfoThread.h"
#include "platform/Platform.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// True only when ffmpeg starts and exits with 0, so a missing program counts as a failure just as
// a failed conversion does. The -y option lets it overwrite an existing file instead of stopping
// to ask.
bool ffmpeg(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args) == 0;
}

// A picture's size as ffprobe reads it (the test stays free of Qt Gui, as the probe is).
QSize pictureSize(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path});
    p.waitForFinished();
    // One stream prints as "533,300", which splits into exactly two fields. Any other output, such
    // as nothing at all for a missing file, gives the invalid QSize(), which equals none of the
    // sizes the tests expect.
    const QStringList wh = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(','));
    return wh.size() == 2 ? QSize(wh.at(0).toInt(), wh.at(1).toInt()) : QSize();
}

// A picture's sample aspect as ffprobe reads it ("1:1": square pixels).
QString sampleAspect(const QString &path)
{
    // Returns an empty text when ffprobe prints nothing, so a missing picture cannot pass for one
    // with square pixels.
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=sample_aspect_ratio", "-of", "csv=p=0", path});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Builds the input text for ffmpeg's lavfi device: "testsrc=size=360x640:rate=25" and 2 become
// "testsrc=size=360x640:rate=25:duration=2". The source must already carry an option, because the
// duration is joined on with a colon.
QString video(const QString &source, double seconds)
{
    return QStringLiteral("%1:duration=%2").arg(source).arg(seconds);
}

// What one run of the thread sent. The count adds up both signals, so a test that asks for 1 also
// rules out a success followed by an error; info stays empty unless video_done arrived.
struct Outcome
{
    std::optional<VideoInfo> info;
    QStringList errors;
    int count = 0;
};

// Runs one probe on a thread and collects what arrives on this thread.
Outcome probeOnThread(const QString &path, const QString &cover, int waitMs = 20000)
{
    // The spies are connected before start(), or a probe that fails at once could send its signal
    // before anyone listens.
    videoInfoThread thread;
    QSignalSpy done(&thread, &videoInfoThread::video_done);
    QSignalSpy error(&thread, &videoInfoThread::video_error);
    thread.set_info(path, cover);
    thread.start();
    (void)QTest::qWaitFor([&] { return done.count() + error.count() > 0; }, waitMs);
    // The result of the wait above is dropped on purpose: a silent probe shows up as a count of 0
    // in the caller. This join has no limit of its own and must come before the thread object
    // leaves the scope.
    thread.wait();
    QTest::qWait(20); // a second signal would have arrived by now
    Outcome out;
    out.count = int(done.count() + error.count());
    // Only the first record is kept; a second one is still visible through the count.
    if (!done.isEmpty())
        out.info = done.first().first().value<VideoInfo>();
    for (const auto &args : error)
        out.errors << args.first().toString();
    return out;
}

// Replaces PATH for the whole process while it lives. The destructor puts the old value back even
// when a failed QCOMPARE leaves the test function early, so one test's helpers do not leak into
// the next. The probe thread must have ended before the guard goes.
class PathGuard
{
public:
    // The old value is saved in the initializer, before the body overwrites PATH.
    explicit PathGuard(const QString &path) : m_old(qgetenv("PATH")) { qputenv("PATH", path.toUtf8()); }
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

} // namespace

// QtTest calls initTestCase once, then each private slot, and runs a slot with a matching _data
// function once for every row. The tests up to threadReused drive videoInfoThread from start to
// signal, with the real tools or with substitutes placed on PATH; most of the later ones call the
// parsing and naming functions directly and need no process.
class TestMediaProbe : public QObject
{
    Q_OBJECT

    TestEnv env;
    QString media;   // generated files
    QString clip;    // 1280×720 at 30000/1001, 3 s
    QString portrait;
    QString unicodeName;
    QString mkv;

    // Nothing in this class creates these folders, so a cover found there shows that the probe
    // made the folder as well.
    QString coverPath(const QString &name) const { return env.path(QStringLiteral("covers/") + name); }

    // A folder holding the given helpers: links to the real ones, or small scripts.
    QString helperDir(const QString &name, const QMap<QString, QString> &helpers)
    {
        // The folder is named after the caller's text, so each test needs its own name or it would
        // find another test's helpers.
        const QString dir = env.path(QStringLiteral("bin-") + name);
        QDir().mkpath(dir);
        for (auto it = helpers.begin(); it != helpers.end(); ++it) {
            const QString target = dir + QLatin1Char('/') + it.key();
            // The first character decides: a value beginning with "/" is the path of a real
            // program to link to, anything else is the text of a script. A script begins with
            // "#!", so the two cannot be confused.
            if (it.value().startsWith(QLatin1Char('/'))) {
                QFile::link(it.value(), target);
            } else {
                QFile f(target);
                f.open(QIODevice::WriteOnly);
                f.write(it.value().toUtf8());
                // Closed before use, since Linux refuses to execute a file that is still open for
                // writing.
                f.close();
                // Without the execute bit the script could not be started as a program.
                f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        // Callers use this folder as the entire PATH, so only the given helpers can be found by
        // name, and an empty map means none at all. Scripts must therefore call other tools by
        // full path, such as /bin/cat.
        return dir;
    }

private slots:
    // A QVERIFY that fails here makes QtTest skip the tests, so a missing ffmpeg or encoder is
    // reported once, at its cause.
    void initTestCase()
    {
        env.apply();
        // Points the application's data folder into the test environment; coverNames relies on it.
        appglobal.APPDATA = env.path(QStringLiteral("appdata"));
        // The blank and the Chinese characters end up in the path of nearly every probed file, so
        // quoting or encoding mistakes show in ordinary tests too.
        media = env.path(QStringLiteral("media 媒体"));
        QDir().mkpath(media);
        clip = media + QStringLiteral("/clip.mp4");
        // The last of the 90 frames starts before 3 s and ends at 90 x 1001 / 30000 = 3.003 s,
        // which is why recordOfClip allows a small difference in the duration.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", video("testsrc=size=1280x720:rate=30000/1001", 3), "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", "-preset", "ultrafast", clip}));
        portrait = media + QStringLiteral("/portrait.mp4");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", video("testsrc=size=360x640:rate=25", 2), "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", "-preset", "ultrafast", portrait}));
        // Two dots in the name: only the last part is the extension, so the expected name keeps
        // ".final".
        unicodeName = media + QStringLiteral("/我的 视频 (1).final.mp4");
        QVERIFY(QFile::copy(portrait, unicodeName));
        QVERIFY(QFile::copy(portrait, media + QStringLiteral("/a\\b.mp4")));
        mkv = media + QStringLiteral("/clip.mkv");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", video("testsrc=size=320x240:rate=25", 2), "-c:v", "libx264",
                        "-preset", "ultrafast", mkv}));
        // Valid media that opens without trouble but has no picture stream; badInput expects it to
        // fail all the same.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
                        media + QStringLiteral("/audio.mp4")}));
        // Pictures shown in another shape than they are stored in: a 16:9 DVD and a 4:3 DV, both
        // 720 x 576; a phone's 640 x 360 turned by 90 degrees.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", video("testsrc=size=720x576:rate=25", 2), "-aspect", "16:9", "-c:v", "mpeg2video",
                        "-f", "dvd", media + QStringLiteral("/dvd-16x9.mpg")}));
        // Both pictures have 720 x 576 stored pixels and differ only in the pixel's shape: 16:9
        // over 720:576 gives 64:45, 4:3 gives 16:15. A cover made from the stored size alone would
        // look the same for both.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", video("testsrc=size=720x576:rate=25", 2), "-aspect", "4:3", "-c:v", "dvvideo",
                        "-pix_fmt", "yuv420p", media + QStringLiteral("/dv-4x3.avi")}));
        const QString landscape = media + QStringLiteral("/landscape.mp4");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", video("testsrc=size=640x360:rate=25", 2), "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", "-preset", "ultrafast", landscape}));
        // The stream is copied, not encoded again, so the frames stay 640 x 360 and only the
        // rotation tag asks a player to turn them.
        QVERIFY(ffmpeg({"-i", landscape, "-c", "copy", "-metadata:s:v:0", "rotate=90", media + QStringLiteral("/turned.mp4")}));
        // The ending promises a video and the content is plain text, so the probe has to judge by
        // content.
        QFile text(media + QStringLiteral("/notes.mp4"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("这不是视频，只是文字。\n");
    }

    // The record of a 3 s 1280×720 clip at 30000/1001: keys in order, values, the cover.
    void recordOfClip()
    {
        // Two folder levels that do not exist yet; the probe has to create both before the cover
        // can be written.
        const QString cover = coverPath(QStringLiteral("new/nested/clip.jpg"));
        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const Outcome out = probeOnThread(clip, cover);
        const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        QCOMPARE(out.count, 1);
        QVERIFY2(out.info, qPrintable(out.errors.join(QLatin1Char(','))));
        const VideoInfo &info = *out.info;
        // Lists compare by position, so a reordered key fails as well as a missing one. The extra
        // parentheses keep the commas of the braced list from splitting the macro's arguments.
        QCOMPARE(info.toJson().keys(), (QStringList{"path", "title", "name", "picurl", "duration", "timed", "time",
                                                    "width", "height", "frame_rate", "file_size"}));
        QCOMPARE(info.path, clip);
        QCOMPARE(info.title, QStringLiteral("clip.mp4"));
        QCOMPARE(info.name, QStringLiteral("clip"));
        QCOMPARE(info.picurl, cover);
        QVERIFY2(qAbs(info.duration - 3.0) < 0.05, qPrintable(QString::number(info.duration)));
        QCOMPARE(info.timed, QStringLiteral("00:00:03"));
        // The record's time is the moment of the probe in seconds since the epoch, so it must lie
        // between the two clock readings, with 10 ms to spare.
        QVERIFY(info.time >= before - 0.01 && info.time <= after + 0.01);
        QCOMPARE(info.width, 1280);
        QCOMPARE(info.height, 720);
        QCOMPARE(info.frame_rate, 30000.0 / 1001.0);
        // QCOMPARE on doubles allows a tiny relative difference; comparing the text pins every
        // digit that is written out.
        QCOMPARE(json::floatText(info.frame_rate), QStringLiteral("29.97002997002997"));
        QCOMPARE(info.file_size, sizeText(QFileInfo(clip).size()));
        // Covers are 300 lines high: 300 x 1280 / 720 = 533.3, rounded to 533.
        QCOMPARE(pictureSize(cover), QSize(533, 300));
        // The JSON form keeps the order and writes numbers as the job request expects them.
        const QString json = info.toJson().dump();
        QVERIFY(json.contains(QStringLiteral("\"width\": 1280, \"height\": 720, \"frame_rate\": 29.97002997002997")));
    }

    void otherMedia_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("dimensions");
        QTest::addColumn<double>("duration");
        // The width follows from 300 lines and the displayed shape, rounded to the nearest pixel:
        // 300 x 360 / 640 = 168.75 gives 169, 300 x 320 / 240 gives 400, and 300 x 16 / 9 gives
        // 533.
        QTest::addColumn<QSize>("coverSize");
        QTest::newRow("9:16") << QStringLiteral("portrait.mp4") << "portrait.mp4" << "portrait" << QSize(360, 640)
                              << 2.0 << QSize(169, 300);
        QTest::newRow("blanks and Chinese") << QStringLiteral("我的 视频 (1).final.mp4") << "我的 视频 (1).final.mp4"
                                            << "我的 视频 (1).final" << QSize(360, 640) << 2.0 << QSize(169, 300);
        // Matroska gives no stream duration: the file's is used.
        QTest::newRow("mkv") << QStringLiteral("clip.mkv") << "clip.mkv" << "clip" << QSize(320, 240) << 2.0
                             << QSize(400, 300);
        // On Linux a backslash is part of the name.
        QTest::newRow("backslash in the name") << QStringLiteral("a\\b.mp4") << "a\\b.mp4" << "a\\b" << QSize(360, 640)
                                               << 2.0 << QSize(169, 300);
        // The cover in the shape a player shows the picture, in square pixels: a scale to 300
        // lines alone kept the stored shape, 375 x 300 for both 720 x 576 pictures.
        QTest::newRow("16:9 DVD") << QStringLiteral("dvd-16x9.mpg") << "dvd-16x9.mpg" << "dvd-16x9" << QSize(720, 576) << 2.0
                                  << QSize(533, 300);
        QTest::newRow("4:3 DV") << QStringLiteral("dv-4x3.avi") << "dv-4x3.avi" << "dv-4x3" << QSize(720, 576) << 2.0 << QSize(400, 300);
        // The record gives the size as stored, the cover is turned.
        QTest::newRow("phone turned by 90 degrees") << QStringLiteral("turned.mp4") << "turned.mp4" << "turned" << QSize(640, 360) << 2.0
                                                    << QSize(169, 300);
    }

    void otherMedia()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QSize, dimensions);
        QFETCH(double, duration);
        QFETCH(QSize, coverSize);
        // The row's name goes into the cover's name, so each row checks its own picture and not
        // one left by an earlier row. It also brings blanks and colons into the output path.
        const QString cover = coverPath(QStringLiteral("封面 %1.jpg").arg(QTest::currentDataTag()));
        const Outcome out = probeOnThread(media + QLatin1Char('/') + file, cover);
        QCOMPARE(out.count, 1);
        QVERIFY2(out.info, qPrintable(out.errors.join(QLatin1Char(','))));
        QCOMPARE(out.info->title, title);
        QCOMPARE(out.info->name, name);
        QCOMPARE(QSize(int(out.info->width), int(out.info->height)), dimensions);
        // The tolerance is two and a half frames at 25 frames per second, as containers do not all
        // report the same length for the same material.
        QVERIFY2(qAbs(out.info->duration - duration) < 0.1, qPrintable(QString::number(out.info->duration)));
        QCOMPARE(pictureSize(cover), coverSize);
        // The pixel size alone does not prove the shape: a picture marked with non-square pixels
        // would still be shown stretched.
        QCOMPARE(sampleAspect(cover), QStringLiteral("1:1"));
    }

    // Every failure ends in exactly one video_error with the one text, and nothing else.
    void badInput_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("path"); // PATH for the run; empty: unchanged
        QTest::newRow("audio only") << "audio.mp4" << "covers/a.jpg" << "";
        QTest::newRow("text renamed .mp4") << "notes.mp4" << "covers/b.jpg" << "";
        QTest::newRow("missing file") << "gone.mp4" << "covers/c.jpg" << "";
        // An empty file name leaves the media folder itself, with a trailing slash, as the path to
        // probe.
        QTest::newRow("a folder") << "" << "covers/d.jpg" << "";
        QTest::newRow("cover without folder") << "clip.mp4" << "cover.jpg" << "";
        // The media can be read in this row, but the step that needs ffmpeg cannot start.
        QTest::newRow("ffprobe but no ffmpeg") << "clip.mp4" << "covers/e.jpg" << "ffprobe-only";
        QTest::newRow("no helpers") << "clip.mp4" << "covers/f.jpg" << "empty";
    }

    void badInput()
    {
        QFETCH(QString, file);
        QFETCH(QString, cover);
        QFETCH(QString, path);
        // Held by pointer because only some rows change PATH, while the guard has to last until
        // the function ends.
        std::unique_ptr<PathGuard> guard;
        // The real ffprobe is looked up while the arguments are evaluated, before the guard
        // replaces PATH; afterwards it could no longer be found.
        if (path == QLatin1String("ffprobe-only"))
            guard = std::make_unique<PathGuard>(
                helperDir(path, {{"ffprobe", QStandardPaths::findExecutable(QStringLiteral("ffprobe"))}}));
        else if (path == QLatin1String("empty"))
            guard = std::make_unique<PathGuard>(helperDir(path, {}));
        // A name without a slash is passed on as it is, because the missing folder is what that
        // row tests.
        const QString coverFile = cover.contains(QLatin1Char('/')) ? env.path(cover) : cover;
        const Outcome out = probeOnThread(media + QLatin1Char('/') + file, coverFile);
        QCOMPARE(out.count, 1);
        // Together with the count of 1 this also excludes a video_done. The text must be the
        // general one, whatever the cause.
        QCOMPARE(out.errors, QStringList{kVideoProbeFailed});
        QVERIFY(!QFileInfo::exists(coverFile) || path == QLatin1String("ffprobe-only"));
    }

    // ffprobe's numbers as a stand-in prints them: a duration, size or frame rate that is not
    // finite, not positive or beyond what a video holds fails the probe; the limits themselves pass.
    void probeNumbers_data()
    {
        // The values go into the JSON unchanged, so quotes are part of them: "\"1e300\"" arrives
        // as a string and "1e300" as a number, and both forms have to be refused.
        QTest::addColumn<QString>("width");    // JSON values as printed
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("duration"); // empty: no duration anywhere
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("timed");    // the record's length; empty: the probe fails
        QTest::newRow("plain") << "1920" << "1080" << "\"12.5\"" << "25/1" << "00:00:12";
        // The largest accepted values. 1000000 s are 277 h (997200 s), 46 min (2760 s) and 40 s,
        // and the hours are not cut to two digits.
        QTest::newRow("at the limits") << "65536" << "65536" << "1000000" << "1000/1" << "277:46:40";
        // A missing duration is accepted and recorded as zero length, whereas a duration printed
        // as zero fails in a row below.
        QTest::newRow("no duration") << "640" << "360" << "" << "25/1" << "00:00:00";
        QTest::newRow("duration 1e300") << "1920" << "1080" << "\"1e300\"" << "25/1" << "";
        QTest::newRow("duration 1e300 as a number") << "1920" << "1080" << "1e300" << "25/1" << "";
        QTest::newRow("duration beyond") << "1920" << "1080" << "1000000.5" << "25/1" << "";
        QTest::newRow("duration nan") << "1920" << "1080" << "\"nan\"" << "25/1" << "";
        QTest::newRow("duration inf") << "1920" << "1080" << "\"inf\"" << "25/1" << "";
        QTest::newRow("duration zero") << "1920" << "1080" << "\"0.000000\"" << "25/1" << "";
        QTest::newRow("duration negative") << "1920" << "1080" << "-3" << "25/1" << "";
        // Larger than 2147483647, so a value forced into a signed 32-bit integer before the range
        // check would be distorted.
        QTest::newRow("width beyond 32 bits") << "3000000000" << "1080" << "\"12.5\"" << "25/1" << "";
        QTest::newRow("width beyond") << "65537" << "1080" << "\"12.5\"" << "25/1" << "";
        QTest::newRow("width zero") << "0" << "1080" << "\"12.5\"" << "25/1" << "";
        QTest::newRow("height negative") << "1920" << "-1080" << "\"12.5\"" << "25/1" << "";
        QTest::newRow("frame rate zero") << "1920" << "1080" << "\"12.5\"" << "0/1" << "";
        QTest::newRow("frame rate negative") << "1920" << "1080" << "\"12.5\"" << "-25/1" << "";
        QTest::newRow("frame rate beyond") << "1920" << "1080" << "\"12.5\"" << "1001/1" << "";
        QTest::newRow("frame rate 1e300") << "1920" << "1080" << "\"12.5\"" << "1e300" << "";
    }

    void probeNumbers()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, duration);
        QFETCH(QString, rate);
        QFETCH(QString, timed);
        const QString size = QStringLiteral(R"({"streams": [{"width": %1, "height": %2}]})").arg(width, height);
        // The duration is put into the stream and the file alike, so a refused value cannot be
        // replaced by a good one from the other place.
        const QString times = duration.isEmpty()
            ? QStringLiteral(R"({"streams": [{"r_frame_rate": "%1"}], "format": {}})").arg(rate)
            : QStringLiteral(R"({"streams": [{"r_frame_rate": "%1", "duration": %2}], "format": {"duration": %2}})").arg(rate, duration);
        const QString ffprobe = QStringLiteral("#!/bin/sh\ncase \"$*\" in\n*stream=width,height*) /bin/cat <<'EOF'\n%1\nEOF\n;;\n"
                                               "*) /bin/cat <<'EOF'\n%2\nEOF\n;;\nesac\n").arg(size, times);
        const PathGuard guard(helperDir(QStringLiteral("numbers-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                                        {{"ffprobe", ffprobe}, {"ffmpeg", "#!/bin/sh\nexit 0\n"}}));
        const Outcome out = probeOnThread(clip, coverPath(QStringLiteral("numbers.jpg")));
        QCOMPARE(out.count, 1);
        if (timed.isEmpty()) {
            QCOMPARE(out.errors, QStringList{kVideoProbeFailed});
            return;
        }
        QVERIFY2(out.info, qPrintable(out.errors.join(QLatin1Char(','))));
        QCOMPARE(out.info->timed, timed);
        // Compared as text with what ffprobe printed, so a value altered by a conversion does not
        // pass.
        QCOMPARE(QString::number(out.info->width), width);
        QCOMPARE(QString::number(out.info->height), height);
    }

    void missingFileCreatesNothing()
    {
        // The missing input has to be noticed before the cover's folder is created, or failed
        // probes would leave empty folders behind.
        const QString folder = env.path(QStringLiteral("never-made"));
        const Outcome out = probeOnThread(media + QStringLiteral("/gone.mp4"), folder + QStringLiteral("/c.jpg"));
        QCOMPARE(out.errors, QStringList{kVideoProbeFailed});
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A helper that never ends is killed after the time-out and the error arrives.
    void stalledHelper()
    {
        const QString pidFile = env.path(QStringLiteral("stalled.pid"));
        // The shell writes its own process id and then becomes sleep through exec, keeping that
        // id. Without exec, sleep would be a separate child and the file would name the wrong
        // process. The real ffmpeg is present, so only ffprobe can cause the failure.
        const PathGuard guard(helperDir(QStringLiteral("stall"),
                                        {{"ffprobe", QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec /bin/sleep 60\n").arg(pidFile)},
                                         {"ffmpeg", QStandardPaths::findExecutable(QStringLiteral("ffmpeg"))}}));
        // Set before the thread starts and removed before the first check, so a failing check
        // cannot leave the short limit in place for later tests.
        qputenv("ZELVARO_PROBE_TIMEOUT_MS", "400");
        QElapsedTimer clock;
        clock.start();
        const Outcome out = probeOnThread(clip, coverPath(QStringLiteral("stall.jpg")));
        const qint64 elapsed = clock.elapsed();
        qunsetenv("ZELVARO_PROBE_TIMEOUT_MS");
        QCOMPARE(out.errors, QStringList{kVideoProbeFailed});
        // At the time-out, long before the helper would end by itself.
        QVERIFY2(elapsed >= 400 && elapsed < 30000, qPrintable(QString::number(elapsed)));
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 pid = f.readAll().trimmed().toLongLong();
        // An empty or unreadable pid file converts to 0, which would make the next check
        // meaningless.
        QVERIFY(pid > 0);
        QVERIFY(!platform::isProcessAlive(pid));
    }

    // A page that goes away during a probe does not wait for a stalled helper.
    void destroyedDuringProbe()
    {
        const PathGuard guard(helperDir(QStringLiteral("stall2"), {{"ffprobe", "#!/bin/sh\nexec /bin/sleep 60\n"}}));
        // Created with new so that the test chooses the moment of destruction and can time it.
        auto *thread = new videoInfoThread;
        QSignalSpy done(thread, &videoInfoThread::video_done);
        thread->set_info(clip, coverPath(QStringLiteral("gone.jpg")));
        thread->start();
        // Gives the thread time to start the helper, so that the deletion meets a running probe.
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        delete thread;
        // Far from the minute the helper would take.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        // The spy outlives the thread and keeps what it recorded; an abandoned probe must not have
        // reported a success.
        QCOMPARE(done.count(), 0);
    }

    // One thread object serves file after file.
    void threadReused()
    {
        videoInfoThread thread;
        QSignalSpy done(&thread, &videoInfoThread::video_done);
        QSignalSpy error(&thread, &videoInfoThread::video_error);
        // The failing file comes first, to show that an error leaves nothing behind that spoils
        // the next run.
        thread.set_info(media + QStringLiteral("/notes.mp4"), coverPath(QStringLiteral("r1.jpg")));
        thread.start();
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        // The signal can arrive while run() is still finishing, and start() does nothing on a
        // running thread, so without this wait the second probe could be lost.
        thread.wait();
        thread.set_info(portrait, coverPath(QStringLiteral("r2.jpg")));
        thread.start();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(done.first().first().value<VideoInfo>().title, QStringLiteral("portrait.mp4"));
        // The spy counts over both runs, so 1 means that the second run added no error.
        QCOMPARE(error.count(), 1);
    }

    void frameRate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("value");
        QTest::newRow("ntsc") << "30000/1001" << true << 30000.0 / 1001.0;
        QTest::newRow("integral") << "25/1" << true << 25.0;
        QTest::newRow("blanks and tabs") << " \t24000/1001 " << true << 24000.0 / 1001.0;
        QTest::newRow("decimal") << "23.976" << true << 23.976;
        // A negative rate is readable at this level; the range check seen in probeNumbers is what
        // refuses it.
        QTest::newRow("signed") << "-30/1" << true << -30.0;
        // The value column is only a filler in the rows that are not readable; frameRate does not
        // look at it there.
        QTest::newRow("zero divisor") << "0/0" << false << 0.0;
        QTest::newRow("expression") << "30*2" << false << 0.0;
        QTest::newRow("signed divisor") << "30/-1" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }

    void frameRate()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(double, value);
        const std::optional<double> rate = parseFrameRate(text);
        QCOMPARE(rate.has_value(), readable);
        if (readable)
            QCOMPARE(*rate, value);
    }

    // The second answer: duration from the stream, else the file, else 0; frame rate else 30.
    void timingAnswer_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("durationFound");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("rateUnreadable");
        // The stream's 12.5 wins over the file's 99.
        QTest::newRow("stream text") << QByteArray(R"({"streams": [{"r_frame_rate": "25/1", "duration": "12.5"}], "format": {"duration": "99"}})")
                                     << true << 12.5 << true << 25.0 << false;
        QTest::newRow("stream number") << QByteArray(R"({"streams": [{"duration": 7}]})") << true << 7.0 << true << 30.0 << false;
        QTest::newRow("file's duration") << QByteArray(R"({"streams": [{"r_frame_rate": "30/1"}], "format": {"duration": "3725.9"}})")
                                         << true << 3725.9 << true << 30.0 << false;
        // An answer without any duration is still usable. The separate flag tells this 0 apart
        // from a duration that was really given.
        QTest::newRow("none") << QByteArray(R"({"streams": [], "format": {}})") << true << 0.0 << false << 30.0 << false;
        // Both a missing and an unreadable rate become 30, but only the unreadable one sets the
        // flag.
        QTest::newRow("0/0") << QByteArray(R"({"streams": [{"r_frame_rate": "0/0", "duration": "1"}]})") << true << 1.0 << true
                             << 30.0 << true;
        // The file's 5 is not used here: falling back is for an absent duration, while one that is
        // present and unreadable fails the whole answer.
        QTest::newRow("N/A") << QByteArray(R"({"streams": [{"duration": "N/A"}], "format": {"duration": "5"}})") << false << 0.0
                             << false << 0.0 << false;
        QTest::newRow("null") << QByteArray(R"({"format": {"duration": null}})") << false << 0.0 << false << 0.0 << false;
        QTest::newRow("not JSON") << QByteArray("Invalid data found") << false << 0.0 << false << 0.0 << false;
        // The invalid byte sits in a field nobody reads, yet the answer is refused as a whole.
        QTest::newRow("not UTF-8") << QByteArray("{\"format\": {\"duration\": \"1\", \"x\": \"\xff\"}}") << false << 0.0
                                   << false << 0.0 << false;
    }

    void timingAnswer()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(double, duration);
        QFETCH(bool, durationFound);
        QFETCH(double, rate);
        QFETCH(bool, rateUnreadable);
        const std::optional<StreamTiming> t = parseStreamTiming(json);
        QCOMPARE(t.has_value(), ok);
        // A refused answer holds no value, so the fields below must not be read.
        if (!ok)
            return;
        QCOMPARE(t->duration, duration);
        QCOMPARE(t->durationFound, durationFound);
        QCOMPARE(t->frameRate, rate);
        QCOMPARE(t->frameRateUnreadable, rateUnreadable);
    }

    void sizeAnswer_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QSize>("size"); // invalid: a failure
        QTest::newRow("ok") << QByteArray(R"({"programs": [], "streams": [{"width": 1920, "height": 1080}]})") << QSize(1920, 1080);
        QTest::newRow("no streams") << QByteArray(R"({})") << QSize();
        QTest::newRow("empty streams") << QByteArray(R"({"streams": []})") << QSize();
        QTest::newRow("no height") << QByteArray(R"({"streams": [{"width": 1920}]})") << QSize();
        QTest::newRow("empty answer") << QByteArray() << QSize();
    }

    void sizeAnswer()
    {
        QFETCH(QByteArray, json);
        QFETCH(QSize, size);
        const std::optional<QSize> got = parseStreamSize(json);
        // A failure is turned into the invalid QSize(), the same value the failing rows carry, so
        // one comparison covers both outcomes.
        QCOMPARE(got.value_or(QSize()), size);
    }

    void titleAndName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("folders") << "/v/clips/a.final.mp4" << "a.final.mp4" << "a.final";
        // Only "/" separates folders; a backslash or a drive-like prefix is part of the name.
        QTest::newRow("backslash") << "/v/a\\b.mp4" << "a\\b.mp4" << "a\\b";
        QTest::newRow("windows-like name") << "D:\\clips\\a.final.mp4" << "D:\\clips\\a.final.mp4" << "D:\\clips\\a.final";
        QTest::newRow("drive-like prefix") << "/v/D:a.mp4" << "D:a.mp4" << "D:a";
        QTest::newRow("relative") << "D:a.mp4" << "D:a.mp4" << "D:a";
        // A leading dot does not start an extension; cutting there would leave an empty name.
        QTest::newRow("dot file") << "/v/.mp4" << ".mp4" << ".mp4";
        QTest::newRow("no extension") << "/v/clip" << "clip" << "clip";
        // The leading dots are skipped and the last dot still cuts: "..x.mp4" becomes "..x".
        QTest::newRow("leading dots") << "/v/..x.mp4" << "..x.mp4" << "..x";
    }

    void titleAndName()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(fileTitle(path), title);
        // The stem is taken from the title and not from the path, so a dot in a folder's name
        // cannot be mistaken for the extension's.
        QCOMPARE(fileStem(fileTitle(path)), name);
    }

    // Two pages probing in the same second never share a cover file.
    void coverNames()
    {
        // Two calls in a row normally fall into the same second, so a name built from that time
        // alone would repeat.
        const QString a = newCoverPath();
        const QString b = newCoverPath();
        QVERIFY(a != b);
        for (const QString &p : {a, b}) {
            QCOMPARE(QFileInfo(p).path(), appglobal.APPDATA + QStringLiteral("/videocover"));
            QVERIFY(p.endsWith(QStringLiteral(".jpg")));
        }
    }
};

// Sets up a QCoreApplication, which gives the waits an event loop without needing a display. The
// .moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_media_probe.moc"
