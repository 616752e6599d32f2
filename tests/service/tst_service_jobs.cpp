// The jobs of the local service as the pages send them, against the stand-in program
// ZelvaroService over real sockets: the short-video job and its clips, the media tools (audio and
// voice extraction, splitting, compression, speech to text and to subtitles), their progress on
// the pipe and the files they write; and how a failed step, a spoilt output, a source that ends
// before its end or an ffmpeg ended from outside fails the job, leaving nothing.

#include "ServiceTest.h"

#include "platform/Platform.h"
#include "service/FrontendListener.h"
#include "service/JobOutput.h"
#include "support/OtherUser.h"
#include "support/ProcessTree.h"

#include <QSet>
#include <QtEndian>
#include <QTime>

#include <csignal>
#include <sched.h>

using namespace servicetest;

namespace {

// `seconds` of a small test picture at `fps` with the sound of the lavfi source `sound` in
// `channels` channels, in AAC; `encoding` replaces that H.264 and AAC (other sizes, codecs,
// containers).
bool makeSoundVideo(const QString &file, int fps, const QString &sound, double seconds, int channels, const QStringList &encoding = {})
{
    return QFileInfo::exists(file)
        || QProcess::execute(QStringLiteral("ffmpeg"),
                             QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", QStringLiteral("testsrc=size=64x48:rate=%1").arg(fps),
                                         "-f", "lavfi", "-i", sound, "-t", QString::number(seconds), "-ac", QString::number(channels)}
                                 + (encoding.isEmpty() ? QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"} : encoding)
                                 + QStringList{"-y", file})
        == 0;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).exists() ? QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot) : QStringList();
}

// How many samples `later` lags behind `earlier` over the `length` samples from `at`: the shift
// within `reach` that lines them up best.
qsizetype lagOf(const QList<qint16> &earlier, const QList<qint16> &later, qsizetype at, qsizetype length, qsizetype reach)
{
    qsizetype best = 0;
    double bestSum = -1e300;
    for (qsizetype lag = -reach; lag <= reach; ++lag) {
        double sum = 0;
        for (qsizetype i = at; i < at + length; ++i)
            if (i >= 0 && i < earlier.size() && i + lag >= 0 && i + lag < later.size())
                sum += double(earlier.at(i)) * later.at(i + lag);
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

} // namespace

class TestServiceJobs : public ServiceTest
{
    Q_OBJECT
private Q_SLOTS:
    void shortVideoJob_data();
    void shortVideoJob();
    void mediaJobs_data();
    void mediaJobs();
    void splittingCutsEqualParts_data();
    void splittingCutsEqualParts();
    void shortClipsLastWhatTheirLabelsSay_data();
    void shortClipsLastWhatTheirLabelsSay();
    void clipsAreCutSideBySide_data();
    void clipsAreCutSideBySide();
    void compressionSize_data();
    void compressionSize();
    void coversInTheShapeShown_data();
    void coversInTheShapeShown();
    void audioExtractionKeepsTheSound_data();
    void audioExtractionKeepsTheSound();
    void voiceLinesUpWithTheSound_data();
    void voiceLinesUpWithTheSound();
    void everyStretchOfSpeech_data();
    void everyStretchOfSpeech();
    void silenceIsNoSpeech_data();
    void silenceIsNoSpeech();
    void failedStepFailsTheJob_data();
    void failedStepFailsTheJob();
    void outputsOfAnotherAccount_data();
    void outputsOfAnotherAccount();
    void fullDiskInTheUsersWords_data();
    void fullDiskInTheUsersWords();
    void writtenOutputIsChecked_data();
    void writtenOutputIsChecked();
    void cutOffSourceFails_data();
    void cutOffSourceFails();
    void damagedSourceFails_data();
    void damagedSourceFails();
    void endedFfmpegIsNamed_data();
    void endedFfmpegIsNamed();
    void stoppedJobLeavesNothing_data();
    void stoppedJobLeavesNothing();

private:
    QString makeVideo(const QString &name, double seconds);
    QString cutOffVideo(const QString &container);
};

QString TestServiceJobs::makeVideo(const QString &name, double seconds)
{
    const QString file = media + QLatin1Char('/') + name;
    if (QFileInfo::exists(file))
        return file;
    const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                     {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15",
                                      "-f", "lavfi", "-i", "sine=frequency=440", "-t", QString::number(seconds), "-pix_fmt", "yuv420p",
                                      "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-y", file});
    return rc == 0 ? file : QString();
}

// 15 s of numbered video at 25 frames a second with a tone in `container`, whose last third did
// not arrive, as a download that did not finish: "MKV" (H.264 and AAC, its segment's size
// stated), "FLV" (the same, its file size in its metadata), "WMV" (WMV2 and WMA, its bytes in its
// header), "AVI" (Motion JPEG and PCM, its RIFF chunk's size), "MPEG-PS" (MPEG-2 and MP2 as a DVD
// writes it, its last pack cut short). Written to a pipe, where no size could be filled in: "MKV
// stream" (its last cluster cut short), "piped FLV" (its last tag), "piped WMV" (marked as a
// broadcast: its last packet), "piped AVI" (its last chunk). And 15 s of a tone alone: "WAV" and
// "AIFF", their RIFF or FORM chunk's size and their data's stated, "RF64 WAV", its sizes in its
// ds64 chunk (as a WAV past 4 GB is written), and "CAF" and "W64" (Core Audio and Wave64, their
// data's size stated), each under a .wav name, as a user meets them. And "fragmented MP4" (H.264
// and AAC in fragments of 2 s, as a camera or a screen recorder writes them), cut in the moof of
// the fragment after two thirds of its bytes, after what it states of the picture: ffmpeg takes
// the picture to be 2 s longer than the sound.
QString TestServiceJobs::cutOffVideo(const QString &container)
{
    static const QHash<QString, QString> suffixes{{"MKV", "mkv"}, {"MKV stream", "mkv"}, {"FLV", "flv"}, {"piped FLV", "flv"}, {"WMV", "wmv"},
                                                  {"piped WMV", "wmv"}, {"AVI", "avi"}, {"piped AVI", "avi"}, {"MPEG-PS", "mpg"}, {"WAV", "wav"},
                                                  {"AIFF", "aiff"}, {"RF64 WAV", "wav"}, {"CAF", "wav"}, {"W64", "wav"}, {"fragmented MP4", "mp4"}};
    static const QHash<QString, QString> pipedAs{{"MKV stream", "matroska"}, {"piped FLV", "flv"}, {"piped WMV", "asf"}, {"piped AVI", "avi"}};
    const QString suffix = suffixes.value(container);
    const QString file = media + QStringLiteral("/cut-off_%1.%2").arg(QString(container).replace(QLatin1Char(' '), QLatin1Char('_')), suffix);
    if (QFileInfo::exists(file))
        return file;
    const QString whole = media + QStringLiteral("/cut-off-whole.") + suffix;
    const QString plain = media + QStringLiteral("/cut-off-plain.") + suffix;
    const auto removeWhole = qScopeGuard([&] {
        QFile::remove(whole);
        QFile::remove(plain);
    });
    if (suffix == QLatin1String("wav") || suffix == QLatin1String("aiff")) {
        static const QHash<QString, QStringList> formats{{"RF64 WAV", {"-rf64", "always"}}, {"CAF", {"-c:a", "pcm_s16le", "-f", "caf"}},
                                                         {"W64", {"-c:a", "pcm_s16le", "-f", "w64"}}};
        static const QHash<QString, QByteArray> starts{{"WAV", "RIFF"}, {"AIFF", "FORM"}, {"RF64 WAV", "RF64"}, {"CAF", "caff"}, {"W64", "riff"}};
        if (QProcess::execute(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:d=15"}
                                                            + formats.value(container) + QStringList{"-y", whole})
            != 0)
            return QString();
        QFile written(whole);
        if (!written.open(QIODevice::ReadOnly) || written.read(4) != starts.value(container))
            return QString();
    } else {
        QStringList encoding;
        if (suffix == QLatin1String("mkv") || suffix == QLatin1String("flv"))
            encoding = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac"};
        else if (suffix == QLatin1String("wmv"))
            encoding = {"-c:v", "wmv2", "-q:v", "4", "-g", "50", "-c:a", "wmav2"};
        else if (suffix == QLatin1String("avi"))
            encoding = {"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"};
        else if (suffix == QLatin1String("mp4"))
            encoding = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags",
                        "+frag_keyframe+empty_moov+default_base_moof"};
        else
            encoding = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-ar", "48000", "-f", "dvd"};
        const bool piped = pipedAs.contains(container);
        if (!makeNumberedVideo(piped ? plain : whole, 15, QStringLiteral("25"), QStringLiteral("sine=frequency=440:sample_rate=48000"), encoding))
            return QString();
        if (piped && !writtenToPipe(plain, pipedAs.value(container), whole))
            return QString();
        if (!runOf(frameNumbers(whole), 0, 375).isEmpty())
            return QString();
    }
    QFile cut(whole);
    qint64 keep = cut.size() * 2 / 3;
    if (container == QLatin1String("fragmented MP4")) {
        // The first moof at or after two thirds, up to its second traf (the sound's).
        if (!cut.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = cut.readAll();
        cut.close();
        auto box = [&](qsizetype at) { return std::pair{qFromBigEndian<quint32>(bytes.constData() + at), bytes.mid(at + 4, 4)}; };
        qsizetype at = 0;
        while (at + 8 <= bytes.size() && (box(at).second != "moof" || at < keep) && box(at).first >= 8)
            at += box(at).first;
        if (at + 8 > bytes.size() || box(at).second != "moof")
            return QString();
        qsizetype second = -1;
        for (qsizetype traf = at + 8, found = 0; second < 0 && traf + 8 <= at + qsizetype(box(at).first) && box(traf).first >= 8; traf += box(traf).first)
            if (box(traf).second == "traf" && ++found == 2)
                second = traf;
        if (second < 0)
            return QString();
        keep = second;
    }
    if (!cut.resize(keep) || !cut.rename(file))
        return QString();
    if (container == QLatin1String("fragmented MP4") && !(formatDuration(file) > 0)) { // ffmpeg reads what is there
        QFile::remove(file);
        return QString();
    }
    return file;
}

// ---- what the jobs make ----

void TestServiceJobs::shortVideoJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::newRow("short name") << "讲座" << "job0001";
    // 249 bytes: the folder and the clips' names would pass 255 with their suffixes.
    QTest::newRow("name of 83 characters") << QString(QStringLiteral("人工智能与未来教育论坛")).repeated(8).left(83) << "job0002";
}

// The clips in a folder of the job's own, each name within 255 bytes; the record and the clips'
// rows keep the video's whole name.
void TestServiceJobs::shortVideoJob()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    const QString title = name + QStringLiteral(".mp4");
    const QString video = makeVideo(title, 8);
    QVERIFY(!video.isEmpty());
    startService();
    waitUp();
    FrontendListener listener;
    QStringList ids;
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) { ids << m.value("id").toString(); });
    listener.start();
    QTRY_VERIFY(appglobal.pipebusState);

    const QString outdir = env->path(QStringLiteral("outputs"));
    const JsonValue videoinfo = JsonValue::object({{"path", video}, {"title", title}, {"name", name}, {"picurl", ""},
                                                   {"duration", 8.0}, {"id", id}});
    const JsonValue setting = JsonValue::object({{"videoType", qint64(4)}, {"fps", qint64(30)}, {"videoCache", true}});
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getshort"),
         JsonValue::object({{"id", id}, {"outdir", outdir}, {"deepseekapi", "sk-test"}, {"videoinfo", videoinfo.dump()},
                            {"setting", setting.dump()}}),
         r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 60000);
    QCOMPARE(r.ok, 1);
    const JsonValue &body = r.answer["data"];
    QCOMPARE(body["msg"].toString(), QStringLiteral("ok"));
    QCOMPARE(body["state"].toString(), QStringLiteral("done"));
    const QString folder = body["data"].toString();
    QVERIFY(folder.startsWith(outdir));
    QVERIFY(QFile::encodeName(QFileInfo(folder).fileName()).size() <= 255);

    const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
    const QList<QVariantMap> longs = rows(db, QStringLiteral("SELECT * FROM long_videos WHERE id='%1'").arg(id).toUtf8().constData());
    QCOMPARE(longs.size(), 1);
    QCOMPARE(longs.first().value("title").toString(), title);
    QCOMPARE(longs.first().value("status").toInt(), 2);
    const QList<QVariantMap> clips = rows(db, QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id).toUtf8().constData());
    QCOMPARE(longs.first().value("shortsum").toInt(), clips.size());
    QVERIFY(clips.size() >= 2);
    QSet<QString> files;
    for (const QVariantMap &clip : clips) {
        for (const char *column : {"path", "picpath"}) {
            const QFileInfo file(clip.value(column).toString());
            QVERIFY2(file.size() > 0, qPrintable(file.filePath()));
            QCOMPARE(file.path(), folder);
            QVERIFY(QFile::encodeName(file.fileName()).size() <= 255);
            files.insert(file.fileName());
        }
        const std::optional<JsonValue> info = JsonValue::parse(clip.value("info").toString().toUtf8());
        QVERIFY(info);
        QCOMPARE(info->keys(), (QStringList{"topic", "timed", "rating", "tags"}));
        QVERIFY((*info)["rating"].isNumber());
        QCOMPARE((*info)["tags"].at(0).toString(), QStringLiteral("知识科普"));
        QCOMPARE((*info)["tags"].at(2).toString(), name);
    }
    QCOMPARE(files.size(), 2 * clips.size());
    QTRY_VERIFY(ids.contains(QStringLiteral("done")));
    QVERIFY(ids.contains(QStringLiteral("deepprice")) && ids.contains(QStringLiteral("chuangzuo")));
    QVERIFY(ids.indexOf(QStringLiteral("deepprice")) < ids.indexOf(QStringLiteral("chuangzuo")));
    listener.stop();
}

void TestServiceJobs::mediaJobs_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("progressId");   // id of the pipe messages it sends
    QTest::newRow("audio extraction") << "mp4_to_wav" << "audio";
    QTest::newRow("splitting") << "mp4_to_cutting" << "cutting";
    QTest::newRow("compression") << "mp4_to_yasuo" << "yasuo";
    QTest::newRow("speech to text") << "wav_to_text" << "asr";
    QTest::newRow("speech to subtitles") << "wav_to_srt" << "asr";
    QTest::newRow("voice extraction") << "wav_to_clear" << "clear";
    QTest::newRow("unknown operation") << "no_such_thing" << "";
}

void TestServiceJobs::mediaJobs()
{
    QFETCH(QString, operation);
    QFETCH(QString, progressId);
    const QString video = makeVideo(QStringLiteral("clip.mp4"), 3);
    QVERIFY(!video.isEmpty());
    if (!service)
        startService();
    waitUp(busSpy->count() ? busSpy->count() : 1);
    FrontendListener listener;
    QStringList messages;
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) {
        if (m.value("id").toString() == progressId)
            messages << m.value("message").toString();
    });
    listener.start();
    QTRY_VERIFY(appglobal.pipebusState);

    const QString out = env->path(QStringLiteral("outputs/speechs"));
    JsonValue form = JsonValue::object({{"name", operation}});
    if (operation.startsWith(QLatin1String("mp4")))
        form.insert("mp4_path", video);
    else
        form.insert("in_wav", video);
    if (operation == QLatin1String("mp4_to_wav"))
        form.insert("outpath", out + "/clip_视频提取音频文件_1.wav");
    if (operation == QLatin1String("mp4_to_cutting")) {
        form.insert("outpath", out + "/视频分割/clip");
        form.insert("videoname", "clip");
        form.insert("cutcount", qint64(2));
    }
    if (operation == QLatin1String("mp4_to_yasuo")) {
        form.insert("outpathfile", out + "/视频压缩/clip-96.mp4");
        form.insert("videoname", "clip");
        form.insert("yasuofenbianlv", qint64(96));
        form.insert("duration", 3.0);
    }
    if (operation == QLatin1String("wav_to_srt"))
        form.insert("out_srt_path", out + "/clip_AI音视频转字幕_1.srt");
    if (operation == QLatin1String("wav_to_clear"))
        form.insert("out_wav", out + "/clip_AI音视频提取人声_1.wav");

    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), form, r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 60000);
    QCOMPARE(r.ok, 1);
    const JsonValue &body = r.answer["data"];
    QVERIFY(body.contains("error") && body.contains("data"));
    if (progressId.isEmpty()) {
        QVERIFY(body["error"].toString().contains(operation));
        listener.stop();
        return;
    }
    QVERIFY2(body["error"].isNull(), qPrintable(body["error"].toString()));
    const QString result = body["data"].toString();
    if (operation == QLatin1String("wav_to_text")) {
        QVERIFY(result.contains(QStringLiteral("clip.mp4")));
    } else if (operation == QLatin1String("mp4_to_cutting")) {
        QCOMPARE(QDir(result).entryList({"*.mp4"}, QDir::Files).size(), 2);
    } else {
        QVERIFY2(QFileInfo(result).size() > 0, qPrintable(result));
    }
    if (operation == QLatin1String("wav_to_srt")) {
        QFile srt(result);
        QVERIFY(srt.open(QIODevice::ReadOnly));
        QVERIFY(srt.readAll().contains(" --> "));
    }
    if (operation == QLatin1String("mp4_to_yasuo")) {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=height", "-of", "csv=p=0", result});
        QVERIFY(probe.waitForFinished());
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("96"));
    }
    QTRY_VERIFY(!messages.isEmpty());
    listener.stop();
}

// 平均分隔 on a source with a keyframe every 250 frames: the parts hold the source's frames once
// each, in order, in equal shares, and each lasts its share of the source.
void TestServiceJobs::splittingCutsEqualParts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("count");
    QTest::newRow("30 s into 4") << 30.0 << "30" << 4;
    QTest::newRow("20 s into 20") << 20.0 << "30" << 20;
    QTest::newRow("20 s into 7, cuts between frames") << 20.0 << "25" << 7;
    QTest::newRow("10 s at 29.97 fps into 3") << 10.0 << "30000/1001" << 3;
    QTest::newRow("one part") << 10.0 << "30" << 1;
}

void TestServiceJobs::splittingCutsEqualParts()
{
    QFETCH(double, seconds);
    QFETCH(QString, rate);
    QFETCH(int, count);
    const QString source = media + QStringLiteral("/numbered_%1_%2.mp4").arg(seconds).arg(QString(rate).replace('/', '_'));
    QVERIFY(QFileInfo::exists(source) || makeNumberedVideo(source, seconds, rate));
    const QList<int> all = frameNumbers(source);
    QVERIFY(!all.isEmpty());
    const double fps = frameRate(rate);
    const QString outdir = env->path(QStringLiteral("outputs/视频分割/%1").arg(QTest::currentDataTag()));

    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_cutting"}, {"mp4_path", source}, {"outpath", outdir},
                                                                                     {"videoname", "numbered"}, {"cutcount", qint64(count)}}));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    QCOMPARE(answer["data"].toString(), outdir);
    QCOMPARE(filesIn(outdir).size(), count);
    int next = 0;
    double total = 0;
    for (int i = 1; i <= count; ++i) {
        const QString part = outdir + QStringLiteral("/numbered_%1.mp4").arg(i);
        const QList<int> numbers = frameNumbers(part);
        QVERIFY2(!numbers.isEmpty(), qPrintable(part));
        const QString run = runOf(numbers, next, next + int(numbers.size()));
        QVERIFY2(run.isEmpty(), qPrintable(QStringLiteral("part %1: %2").arg(i).arg(run)));
        QVERIFY2(std::abs(numbers.size() - double(all.size()) / count) <= 1,
                 qPrintable(QStringLiteral("part %1: %2 frames of %3").arg(i).arg(numbers.size()).arg(all.size())));
        const double lasts = formatDuration(part);
        QVERIFY2(std::abs(lasts - seconds / count) <= 2 / fps, qPrintable(QStringLiteral("part %1 lasts %2 s").arg(i).arg(lasts)));
        next += int(numbers.size());
        total += lasts;
    }
    QCOMPARE(next, int(all.size()));
    QVERIFY2(std::abs(total - seconds) <= 2 / fps, qPrintable(QString::number(total)));
}

// The clips of a short-video job on a source with sparse keyframes hold exactly the whole seconds
// their labels name, and no two share a frame.
void TestServiceJobs::shortClipsLastWhatTheirLabelsSay_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QList<int>>("bounds"); // start and end of each clip, in seconds
    QTest::newRow("45 s: five clips of 9 s") << 45.0 << "15" << QList<int>{0, 9, 9, 18, 18, 27, 27, 36, 36, 45};
    QTest::newRow("90 s: five clips of 18 s") << 90.0 << "15" << QList<int>{0, 18, 18, 36, 36, 54, 54, 72, 72, 90};
    QTest::newRow("47.5 s: whole seconds") << 47.5 << "30" << QList<int>{0, 9, 9, 19, 19, 28, 28, 38, 38, 47};
    QTest::newRow("400 s: 30 s from each fifth") << 400.0 << "10" << QList<int>{0, 30, 80, 110, 160, 190, 240, 270, 320, 350};
}

void TestServiceJobs::shortClipsLastWhatTheirLabelsSay()
{
    QFETCH(double, seconds);
    QFETCH(QString, rate);
    QFETCH(QList<int>, bounds);
    const QString source = media + QStringLiteral("/numbered_%1_%2.mp4").arg(seconds).arg(rate);
    QVERIFY(QFileInfo::exists(source) || makeNumberedVideo(source, seconds, rate));
    const double fps = frameRate(rate);
    const QString id = QStringLiteral("clips%1").arg(seconds * 10);
    const JsonValue videoinfo = JsonValue::object({{"path", source}, {"title", "numbered.mp4"}, {"name", "numbered"}, {"picurl", ""},
                                                   {"duration", seconds}, {"id", id}});
    const JsonValue answer = job(QStringLiteral("/v1/getshort"),
                                 JsonValue::object({{"id", id}, {"outdir", env->path(QStringLiteral("outputs"))}, {"deepseekapi", "sk-test"},
                                                    {"videoinfo", videoinfo.dump()}, {"setting", JsonValue::object({{"videoType", qint64(1)}}).dump()}}));
    QCOMPARE(answer["state"].toString(), QStringLiteral("done"));

    const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
    const QList<QVariantMap> clips = rows(db, qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id)));
    QCOMPARE(clips.size(), bounds.size() / 2);
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const int start = bounds.at(2 * i), end = bounds.at(2 * i + 1);
        const JsonValue info = JsonValue::parse(clips.at(i).value("info").toString().toUtf8()).value_or(JsonValue());
        const QString from = QTime(0, 0).addSecs(start).toString(QStringLiteral("HH:mm:ss"));
        const QString to = QTime(0, 0).addSecs(end).toString(QStringLiteral("HH:mm:ss"));
        QCOMPARE(info["topic"].toString(), QStringLiteral("自动识别 第 %1 段：%2 至 %3 的内容").arg(i + 1).arg(from, to));
        QCOMPARE(info["timed"].toString(), QTime(0, 0).addSecs(end - start).toString(QStringLiteral("HH:mm:ss")));
        const QString clip = clips.at(i).value("path").toString();
        const QString run = runOf(frameNumbers(clip), int(std::lround(start * fps)), int(std::lround(end * fps)));
        QVERIFY2(run.isEmpty(), qPrintable(QStringLiteral("clip %1: %2").arg(i + 1).arg(run)));
        const double lasts = formatDuration(clip);
        QVERIFY2(std::abs(lasts - (end - start)) <= 2 / fps, qPrintable(QStringLiteral("clip %1 lasts %2 s").arg(i + 1).arg(lasts)));
    }
}

// The clips of a short-video job are cut side by side, each once its row is written: a program of
// ffmpeg's name first in PATH holds every cut of a clip at its start until the test lets them go.
// One cut keeps about two cores busy: the service, started on 16 of the machine's cores, cuts the
// five clips all at once; on 4, two at a time.
void TestServiceJobs::clipsAreCutSideBySide_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("16 cores") << 16 << 5;
    QTest::newRow("4 cores") << 4 << 2;
}

void TestServiceJobs::clipsAreCutSideBySide()
{
    QFETCH(int, cores);
    QFETCH(int, atOnce);
    cpu_set_t all, some;
    QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < cores)
        QSKIP("fewer cores than the case needs");
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    const QString source = media + QStringLiteral("/numbered_45_15.mp4");
    QVERIFY(QFileInfo::exists(source) || makeNumberedVideo(source, 45, QStringLiteral("15")));
    const QString started = env->path(QStringLiteral("side-by-side/started"));
    const QString release = env->path(QStringLiteral("side-by-side/release"));
    QDir().mkpath(QFileInfo(started).absolutePath());
    QFile::remove(started);
    QFile::remove(release);
    const auto restorePath = ffmpegWrapper(env->path(QStringLiteral("side-by-side/bin")),
                                           "case \"$out\" in *.mp4) echo \"$out\" >> '" + QFile::encodeName(started)
                                               + "'; for i in $(seq 600); do [ -e '" + QFile::encodeName(release) + "' ] && break; sleep 0.05; done;; esac");
    const auto letGo = qScopeGuard([&] {
        QFile file(release);
        file.open(QIODevice::WriteOnly);
    });
    // The service, and the ffmpeg it starts, on those cores alone.
    {
        const auto restoreCores = qScopeGuard([&] { sched_setaffinity(0, sizeof all, &all); });
        QCOMPARE(sched_setaffinity(0, sizeof some, &some), 0);
        startService();
    }
    waitUp();
    const QString id = QStringLiteral("sidebyside%1").arg(cores);
    const QString out = env->path(QStringLiteral("side-by-side/outputs-%1").arg(cores));
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getshort"), shortJobForm(id, source, out), r);

    auto startedClips = [&] {
        QFile file(started);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    };
    QTRY_VERIFY_WITH_TIMEOUT(startedClips().size() >= atOnce, 10000);
    QTest::qWait(300); // the cuts that start at once have started
    const QStringList held = startedClips();
    QCOMPARE(held.size(), atOnce);
    const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
    const QString clipsOfJob = QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id);
    QStringList rowPaths;
    for (const QVariantMap &row : rows(db, qPrintable(clipsOfJob)))
        rowPaths << row.value("path").toString();
    // Each is written under a fresh name, ".<16 hex digits>.<its own name>", until it is whole.
    static const QRegularExpression fresh(QStringLiteral("/\\.[0-9a-f]{16}\\.([^/]*)$"));
    for (const QString &clip : held) {
        QVERIFY2(fresh.match(clip).hasMatch(), qPrintable(clip));
        QVERIFY2(rowPaths.contains(QString(clip).replace(fresh, QStringLiteral("/\\1"))),
                 qPrintable(clip + QStringLiteral(" is cut without a row: ") + rowPaths.join(QLatin1Char(' '))));
    }

    QFile(release).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 60000);
    QCOMPARE(r.answer["data"]["state"].toString(), QStringLiteral("done"));
    const QList<QVariantMap> clips = rows(db, qPrintable(clipsOfJob));
    QCOMPARE(clips.size(), 5);
    const QList<int> bounds{0, 9, 9, 18, 18, 27, 27, 36, 36, 45};
    for (qsizetype i = 0; i < clips.size(); ++i) {
        QVERIFY(clips.at(i).value("path").toString().endsWith(QStringLiteral("_%1.mp4").arg(i + 1)));
        const QString run = runOf(frameNumbers(clips.at(i).value("path").toString()), bounds.at(2 * i) * 15, bounds.at(2 * i + 1) * 15);
        QVERIFY2(run.isEmpty(), qPrintable(QStringLiteral("clip %1: %2").arg(i + 1).arg(run)));
    }
}

// The clips' covers (`picpath`) and the card's cover of the video (the client's) are in the shape
// a player shows the picture, 300 pixels high in square pixels, where the picture is stored in
// another: an anamorphic 16:9 DVD and a 4:3 DV, both 720 x 576 (a scale to 300 lines gave 375 x
// 300), and a phone's 640 x 360 turned by 90 degrees. The clips themselves keep the shape shown.
void TestServiceJobs::coversInTheShapeShown_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("encoding");
    QTest::addColumn<QSize>("cover");
    QTest::newRow("16:9 DVD") << "dvd-16x9.mpg"
                              << QStringList{"-s", "720x576", "-aspect", "16:9", "-c:v", "mpeg2video", "-c:a", "mp2", "-ar", "48000", "-f", "dvd"}
                              << QSize(533, 300);
    QTest::newRow("4:3 DV") << "dv-4x3.avi"
                            << QStringList{"-s", "720x576", "-aspect", "4:3", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000"}
                            << QSize(400, 300);
    QTest::newRow("phone turned by 90 degrees") << "turned.mp4" << QStringList{"-s", "640x360", "-aspect", "16:9", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                                                               "yuv420p", "-c:a", "aac"}
                                                << QSize(169, 300);
}

void TestServiceJobs::coversInTheShapeShown()
{
    QFETCH(QString, file);
    QFETCH(QStringList, encoding);
    QFETCH(QSize, cover);
    const QString video = media + QLatin1Char('/') + file;
    if (!QFileInfo::exists(video)) {
        const bool turned = file == QLatin1String("turned.mp4");
        const QString made = turned ? media + QStringLiteral("/upright.mp4") : video;
        QVERIFY(makeSoundVideo(made, 25, QStringLiteral("sine=frequency=440:sample_rate=48000"), 5, 2, encoding));
        if (turned)
            QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", made, "-c", "copy", "-metadata:s:v:0", "rotate=90",
                                                                  "-y", video}),
                     0);
    }
    const Streams shown = streamsOf(video);
    // Both covers are the same shape as the picture shown, within a pixel's rounding.
    QVERIFY2(std::abs(shown.aspect * 300 - cover.width()) < 1, qPrintable(QString::number(shown.aspect)));
    const QString id = QStringLiteral("covers%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())));
    const QString out = env->path(QStringLiteral("covers-shown/%1").arg(id));
    const JsonValue form = shortJobForm(id, video, out);
    const Streams card = streamsOf(env->path(QStringLiteral("covers/%1.jpg").arg(QFileInfo(video).completeBaseName())));
    QCOMPARE(QSize(card.width, card.height), cover);
    QCOMPARE(card.aspect, double(cover.width()) / cover.height());
    const JsonValue answer = job(QStringLiteral("/v1/getshort"), form);
    QVERIFY2(answer["state"].toString() == QLatin1String("done"), qPrintable(answer.dump()));
    const QList<QVariantMap> clips = rows(env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db")),
                                          qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id)));
    QCOMPARE(clips.size(), 2);
    for (const QVariantMap &clip : clips) {
        const Streams picture = streamsOf(clip.value("picpath").toString());
        QCOMPARE(QSize(picture.width, picture.height), cover);
        QCOMPARE(picture.aspect, double(cover.width()) / cover.height()); // square pixels
        const Streams cut = streamsOf(clip.value("path").toString());
        QVERIFY2(std::abs(cut.aspect / shown.aspect - 1) < 1e-6, qPrintable(QStringLiteral("the clip is shown %1 to 1, not %2").arg(cut.aspect).arg(shown.aspect)));
    }
}

// 压缩至 n: the number is the picture's short side, whatever its shape; a picture already that
// small keeps its size. Sizes are even, as the encoding needs.
void TestServiceJobs::compressionSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("rotation"); // of the display, in degrees
    QTest::addColumn<int>("target");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("landscape") << QSize(1920, 1080) << 0 << 720 << QSize(1280, 720);
    QTest::newRow("portrait") << QSize(1080, 1920) << 0 << 720 << QSize(720, 1280);
    QTest::newRow("portrait by rotation") << QSize(320, 180) << 90 << 90 << QSize(90, 160);
    QTest::newRow("square") << QSize(600, 600) << 0 << 480 << QSize(480, 480);
    QTest::newRow("smaller than the target") << QSize(1280, 720) << 0 << 1080 << QSize(1280, 720);
    QTest::newRow("portrait smaller than the target") << QSize(360, 640) << 0 << 720 << QSize(360, 640);
    QTest::newRow("as small as the target") << QSize(640, 360) << 0 << 360 << QSize(640, 360);
    QTest::newRow("odd target") << QSize(640, 360) << 0 << 241 << QSize(426, 240);
    QTest::newRow("odd sizes") << QSize(853, 479) << 0 << 360 << QSize(642, 360);
    QTest::newRow("odd sizes smaller than the target") << QSize(321, 241) << 0 << 720 << QSize(320, 240);
}

void TestServiceJobs::compressionSize()
{
    QFETCH(QSize, source);
    QFETCH(int, rotation);
    QFETCH(int, target);
    QFETCH(QSize, expected);
    const QString video = media + QStringLiteral("/size_%1x%2_%3.mp4").arg(source.width()).arg(source.height()).arg(rotation);
    if (!QFileInfo::exists(video)) {
        const bool odd = source.width() % 2 || source.height() % 2;
        const QString plain = video + QStringLiteral(".plain.mp4");
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                              QStringLiteral("testsrc=size=%1x%2:rate=5").arg(source.width()).arg(source.height()),
                                                              "-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:v", "libx264", "-preset",
                                                              "ultrafast", "-pix_fmt", odd ? "yuv444p" : "yuv420p", "-c:a", "aac", "-y", plain}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", plain, "-c", "copy", "-metadata:s:v:0",
                                                              QStringLiteral("rotate=%1").arg(rotation), "-y", video}),
                 0);
        QFile::remove(plain);
    }
    const Streams shown = streamsOf(video);
    QCOMPARE(QSize(shown.width, shown.height), rotation % 180 ? source.transposed() : source);

    const QString out = env->path(QStringLiteral("compressed/%1-%2.mp4").arg(QFileInfo(video).completeBaseName()).arg(target));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_yasuo"}, {"mp4_path", video}, {"outpathfile", out},
                                                                                     {"videoname", QFileInfo(video).completeBaseName()},
                                                                                     {"yasuofenbianlv", qint64(target)}, {"duration", 1.0}}));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const Streams s = streamsOf(out);
    QCOMPARE(QSize(s.width, s.height), expected);
    QCOMPARE(s.frames, 5);
}

// 视频提取音频文件 keeps the sound as it is: its rate and its channels.
void TestServiceJobs::audioExtractionKeepsTheSound_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz stereo") << 48000 << 2;
    QTest::newRow("44.1 kHz mono") << 44100 << 1;
    QTest::newRow("22.05 kHz stereo") << 22050 << 2;
    QTest::newRow("8 kHz mono") << 8000 << 1;
    QTest::newRow("48 kHz 5.1") << 48000 << 6;
}

void TestServiceJobs::audioExtractionKeepsTheSound()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    const QString video = media + QStringLiteral("/sound_%1_%2.mp4").arg(rate).arg(channels);
    QVERIFY(makeSoundVideo(video, 5, QStringLiteral("sine=frequency=440:sample_rate=%1").arg(rate), 2, channels));
    QCOMPARE(streamsOf(video).rate, rate);
    QCOMPARE(streamsOf(video).channels, channels);
    const QString out = env->path(QStringLiteral("sound/%1.wav").arg(QFileInfo(video).completeBaseName()));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_wav"}, {"mp4_path", video}, {"outpath", out}}));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const Streams s = streamsOf(out);
    QCOMPARE(s.rate, rate);
    QCOMPARE(s.channels, channels);
}

// 人声提取 keeps every sound where 视频提取音频文件 puts it, within a millisecond, from the first
// sample to the last: its filters hold nothing back, and lose nothing at the end. A chirp at the
// start of every second, and one to the very end, at the rates sound is usually recorded at.
void TestServiceJobs::voiceLinesUpWithTheSound_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz stereo") << 48000 << 2;
    QTest::newRow("44.1 kHz mono") << 44100 << 1;
    QTest::newRow("16 kHz mono") << 16000 << 1;
}

void TestServiceJobs::voiceLinesUpWithTheSound()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    const QString video = media + QStringLiteral("/chirps_%1_%2.mp4").arg(rate).arg(channels);
    QVERIFY(makeSoundVideo(
        video, 25, QStringLiteral("aevalsrc=0.4*sin(2*PI*(300*mod(t\\,1)+750*mod(t\\,1)*mod(t\\,1)))*(lt(mod(t\\,1)\\,0.3)+gte(t\\,9.7)):s=%1").arg(rate), 10,
        channels));
    const QString out = env->path(QStringLiteral("voice/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const JsonValue sound = job(QStringLiteral("/v1/getaudio"), toolJobForm(QStringLiteral("mp4_to_wav"), video, out, QStringLiteral("chirps"), 3, 48));
    const JsonValue voice = job(QStringLiteral("/v1/getaudio"), toolJobForm(QStringLiteral("wav_to_clear"), video, out, QStringLiteral("chirps"), 3, 48));
    QVERIFY2(sound["error"].isNull() && voice["error"].isNull(), qPrintable(sound.dump() + voice.dump()));
    const QList<qint16> a = samplesOf(sound["data"].toString()), b = samplesOf(voice["data"].toString());
    QCOMPARE(a.size(), qsizetype(10 * rate));
    QCOMPARE(b.size(), a.size());
    const qsizetype window = rate / 10, reach = rate / 20, millisecond = rate / 1000;
    for (const qsizetype at : {qsizetype(0), qsizetype(5 * rate), a.size() - window}) {
        const qsizetype lag = lagOf(a, b, at, window, reach);
        QVERIFY2(std::abs(lag) <= millisecond, qPrintable(QStringLiteral("at %1 s the voice lags %2 samples").arg(double(at) / rate).arg(lag)));
    }
}

// 语音转字幕 and 语音转文字 on a recording of any length give every stretch of speech it holds: 250
// of half a second, one a second, past the 200 that were once kept.
void TestServiceJobs::everyStretchOfSpeech_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("speech to subtitles") << "wav_to_srt";
    QTest::newRow("speech to text") << "wav_to_text";
}

void TestServiceJobs::everyStretchOfSpeech()
{
    QFETCH(QString, operation);
    const QString sound = media + QStringLiteral("/stretches.wav");
    if (!QFileInfo::exists(sound))
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                              "aevalsrc=0.3*sin(2*PI*440*t)*lt(mod(t\\,1)\\,0.5):s=16000:d=250", "-y", sound}),
                 0);
    const QString out = env->path(QStringLiteral("stretches/%1").arg(operation));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, sound, out, QStringLiteral("stretches"), 3, 48));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const QString result = answer["data"].toString();
    if (operation == QLatin1String("wav_to_text"))
        QVERIFY2(result.startsWith(QStringLiteral("（本机离线识别）《stretches.wav》，时长 00:04:10，共 250 段语音。")), qPrintable(result.section(QLatin1Char('\n'), 0, 0)));
    const std::optional<Cues> cues = cuesOf(operation, result);
    QVERIFY(cues);
    const double within = operation == QLatin1String("wav_to_srt") ? 0.05 : 1.0;
    for (qsizetype k = 0; k < cues->size(); ++k) {
        const auto [from, to] = cues->at(k);
        QVERIFY2(std::abs(from - k) <= within && std::abs(to - (k + 0.5)) <= within, qPrintable(QStringLiteral("stretch %1: %2 - %3 s").arg(k).arg(from).arg(to)));
    }
    QCOMPARE(cues->size(), qsizetype(250));
}

// Sound that never rises above the silence threshold holds no speech: 语音转文字 says so in the
// user's words, 语音转字幕 fails so and writes no file; where the sound has one stretch, the cues
// cover it alone. 30 s each: "digital silence" (a WAV of zeros), "hum below the threshold" (a
// tone at -40 dB), "silent RF64" (zeros in an RF64 WAV, as a WAV past 4 GB is written), "silent
// track" (a video whose sound track is silence) and "one stretch" (a tone from 10 s to 22 s).
void TestServiceJobs::silenceIsNoSpeech_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<double>("from"); // the stretch of sound; -1: none
    QTest::addColumn<double>("to");
    for (const char *operation : {"wav_to_srt", "wav_to_text"}) {
        for (const char *source : {"digital silence", "hum below the threshold", "silent RF64", "silent track"})
            QTest::addRow("%s: %s", source, operation) << source << operation << -1.0 << -1.0;
        QTest::addRow("one stretch: %s", operation) << "one stretch" << operation << 10.0 << 22.0;
    }
}

void TestServiceJobs::silenceIsNoSpeech()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    QFETCH(double, from);
    QFETCH(double, to);
    const bool video = source == QLatin1String("silent track");
    const QString sound = media + QStringLiteral("/quiet_%1.%2").arg(QString(source).replace(QLatin1Char(' '), QLatin1Char('_')), video ? "mp4" : "wav");
    if (!QFileInfo::exists(sound)) {
        static const QHash<QString, QString> samples{{"digital silence", "0"}, {"hum below the threshold", "0.01*sin(2*PI*440*t)"},
                                                     {"silent RF64", "0"}, {"silent track", "0"},
                                                     {"one stretch", "0.3*sin(2*PI*440*t)*between(t\\,10\\,22)"}};
        QStringList args{"-hide_banner", "-loglevel", "error"};
        if (video)
            args << "-f" << "lavfi" << "-i" << "testsrc=size=160x120:rate=15:d=30";
        args << "-f" << "lavfi" << "-i" << QStringLiteral("aevalsrc=%1:s=16000:d=30").arg(samples.value(source));
        if (video)
            args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p" << "-c:a" << "aac";
        else if (source == QLatin1String("silent RF64"))
            args << "-rf64" << "always";
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), args << "-y" << sound), 0);
    }
    const QString out = env->path(QStringLiteral("quiet/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_')));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, sound, out, QStringLiteral("quiet"), 3, 48));
    QVERIFY2(answer.contains("error") && answer.contains("data"), qPrintable(answer.dump()));
    const bool srt = operation == QLatin1String("wav_to_srt");
    if (from < 0) {
        if (srt) {
            QCOMPARE(answer["error"].toString(), QStringLiteral("未检测到语音，未生成字幕文件"));
            QVERIFY(answer["data"].isNull());
            QVERIFY(!QFileInfo::exists(out));
        } else {
            QVERIFY2(answer["error"].isNull(), qPrintable(answer.dump()));
            QCOMPARE(answer["data"].toString(), QStringLiteral("（本机离线识别）《%1》，时长 00:00:30，未检测到语音。").arg(QFileInfo(sound).fileName()));
        }
        return;
    }
    QVERIFY2(answer["error"].isNull(), qPrintable(answer.dump()));
    const std::optional<Cues> cues = cuesOf(operation, answer["data"].toString());
    QVERIFY(cues);
    QVERIFY(!cues->isEmpty());
    // The subtitles to a few hundredths, the text to the second.
    const double within = srt ? 0.05 : 1.0;
    QVERIFY2(std::abs(cues->first().first - from) <= within && std::abs(cues->last().second - to) <= within,
             qPrintable(QStringLiteral("cues from %1 s to %2 s").arg(cues->first().first).arg(cues->last().second)));
    for (qsizetype k = 1; k < cues->size(); ++k)
        QVERIFY2(std::abs(cues->at(k).first - cues->at(k - 1).second) <= within, qPrintable(QStringLiteral("cue %1 begins at %2 s").arg(k).arg(cues->at(k).first)));
}

// ---- how a job fails ----

// A job whose ffmpeg step fails ends failed with ffmpeg's own reason, and leaves no result: a disk
// that takes no more. The disk is full for ffmpeg
// alone: a program of that name first in the service's PATH runs the real one under a file-size
// limit, with the signal of that limit ignored, so that its writes fail with "File too large" as
// they fail with "No space left on device" on a full disk.
void TestServiceJobs::failedStepFailsTheJob_data()
{
    QTest::addColumn<QString>("operation");
    // numbered: with a tone; late tone: silence, then a tone from 10 s on; big: 320 x 240 with a
    // tone
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("reason");
    // ffmpeg fails while it writes, and ends with "Conversion failed!".
    QTest::newRow("compression, disk full") << "mp4_to_yasuo" << "big" << true << "File too large";
    // ffmpeg fails at the end of the file, and exits with 0.
    QTest::newRow("splitting, disk full") << "mp4_to_cutting" << "numbered" << true << "File too large";
    // The first clip fits (its half is silent), the second does not: the first goes too.
    QTest::newRow("short video, disk full") << "getshort" << "late tone" << true << "File too large";
}

void TestServiceJobs::failedStepFailsTheJob()
{
    QFETCH(QString, operation);
    QFETCH(QString, source);
    QFETCH(bool, diskFull);
    QFETCH(QString, reason);
    const QString video = media + QStringLiteral("/%1.mp4").arg(source);
    if (source == QLatin1String("big"))
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-f",
                                                              "lavfi", "-i", "sine=frequency=440", "-t", "30", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                                              "-preset", "ultrafast", "-c:a", "aac", "-y", video}),
                 0);
    else
        QVERIFY(QFileInfo::exists(video)
                || makeNumberedVideo(video, 20, QStringLiteral("30"),
                                     source == QLatin1String("late tone") ? QStringLiteral("aevalsrc=if(gte(t\\,10)\\,sin(2*PI*440*t)\\,0):s=44100")
                                                                          : QStringLiteral("sine=frequency=440")));
    // The clips are cut side by side: the second clip's cut waits until the first clip and its
    // cover are made, so that the first is there when the second fails.
    std::optional<decltype(ffmpegWrapper({}, {}))> restorePath;
    if (diskFull)
        restorePath.emplace(ffmpegWrapper(env->path(QStringLiteral("fulldisk")),
                                          "trap '' XFSZ\nulimit -f 48\n"
                                          "case \"$out\" in *_2.mp4) for i in $(seq 400); do [ -e \"${out%/*}/numbered_1.jpg\" ] && break; sleep 0.05; done;; esac"));

    const QString out = env->path(QStringLiteral("failed/%1").arg(QTest::currentDataTag()));
    QDir().mkpath(out);
    if (operation == QLatin1String("getshort")) {
        startService();
        waitUp();
        FrontendListener listener;
        QStringList messages;
        connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) { messages << m.value("message").toString(); });
        listener.start();
        QTRY_VERIFY(appglobal.pipebusState);
        const JsonValue videoinfo = JsonValue::object({{"path", video}, {"title", "numbered.mp4"}, {"name", "numbered"}, {"picurl", ""},
                                                       {"duration", 20.0}, {"id", "fulldisk"}});
        const JsonValue answer = job(QStringLiteral("/v1/getshort"),
                                     JsonValue::object({{"id", "fulldisk"}, {"outdir", out}, {"deepseekapi", "sk-test"}, {"videoinfo", videoinfo.dump()},
                                                        {"setting", JsonValue::object({{"videoType", qint64(1)}}).dump()}}));
        QVERIFY2(answer["state"].isBool() && !answer["state"].toBool(), qPrintable(answer.dump()));
        const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
        const QList<QVariantMap> record = rows(db, "SELECT * FROM long_videos WHERE id='fulldisk'");
        QCOMPARE(record.size(), 1);
        QCOMPARE(record.first().value("status").toInt(), 3);
        QVERIFY2(record.first().value("errmsg").toString().contains(reason), qPrintable(record.first().value("errmsg").toString()));
        QCOMPARE(answer["msg"].toString(), record.first().value("errmsg").toString());
        QCOMPARE(rows(db, "SELECT * FROM short_videos WHERE cid='fulldisk'").size(), 0);
        QTRY_VERIFY(messages.contains(QStringLiteral("正在剪辑第 2/2 条短片"))); // the first clip was made
        listener.stop();
    } else {
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("numbered"), 3, 480));
        QVERIFY2(answer.contains("error") && answer.contains("data") && answer["data"].isNull(), qPrintable(answer.dump()));
        const QString error = answer["error"].toString();
        QVERIFY2(error.startsWith(QStringLiteral("ffmpeg 执行失败: ")) && error.contains(reason), qPrintable(error));
    }
    QCOMPARE(entriesBelow(out), QStringList());
}

// A job writes only where no other account can change the way to its output. In a shared sticky
// folder (as /tmp is) another account has made the job's folder first, open to all, with a link at
// the output's name (or at the name of the split's or the short-video job's folder) to a file or
// folder of the user's; or it has put a link of its own where the job's folder goes. The job is
// refused in words that name the folder and why, before anything is written, and the user's files
// keep their bytes. Where the shared folder holds nothing of another account, the job makes its
// own folder there, closed to others, and is done.
void TestServiceJobs::outputsOfAnotherAccount_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("setup"); // "its folder", "a link for its folder", "nothing"
    for (const char *operation : {"mp4_to_yasuo", "mp4_to_wav", "mp4_to_cutting", "getshort"})
        for (const char *setup : {"its folder", "a link for its folder", "nothing"})
            QTest::addRow("%s, %s", operation, setup) << operation << setup;
}

void TestServiceJobs::outputsOfAnotherAccount()
{
    QFETCH(QString, operation);
    QFETCH(QString, setup);
    QString why;
    const std::optional<otheruser::Account> other = otheruser::account(&why);
    if (!other)
        QSKIP(qPrintable(why));
    const QString video = media + QStringLiteral("/numbered.mp4");
    QVERIFY(QFileInfo::exists(video) || makeNumberedVideo(video, 20, QStringLiteral("30")));
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QStringLiteral(", "), QStringLiteral("-")).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString shared = env->path(QStringLiteral("shared/") + tag);
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    // The user's own: a folder closed to others with a file in it.
    const QString mine = env->path(QStringLiteral("mine/") + tag);
    QVERIFY(QDir().mkpath(mine));
    {
        QFile kept(mine + QStringLiteral("/kept.mp4"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("the user's") == 10);
    }
    const QString out = shared + QStringLiteral("/out");
    // Where the job's output goes in `out`: a file, or the split's or the job's folder.
    const QString target = operation == QLatin1String("mp4_to_yasuo") ? QStringLiteral("numbered-480.mp4")
                         : operation == QLatin1String("mp4_to_wav")   ? QStringLiteral("numbered.wav")
                         : operation == QLatin1String("mp4_to_cutting") ? QStringLiteral("parts")
                                                                        : QStringLiteral("智能短片");
    const bool intoFolder = !target.contains(QLatin1Char('.'));
    if (setup == QLatin1String("its folder")) {
        QVERIFY(QDir().mkdir(out));
        QVERIFY(::chmod(QFile::encodeName(out).constData(), 0777) == 0);
        QVERIFY(otheruser::give(out, *other));
        const QString link = out + QLatin1Char('/') + target;
        QVERIFY(QFile::link(intoFolder ? mine : mine + QStringLiteral("/kept.mp4"), link));
        QVERIFY(otheruser::give(link, *other));
    } else if (setup == QLatin1String("a link for its folder")) {
        QVERIFY(QFile::link(mine, out));
        QVERIFY(otheruser::give(out, *other));
    }

    QString error;
    if (operation == QLatin1String("getshort")) {
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(QStringLiteral("foreign%1").arg(qHash(tag)), video, out));
        error = answer["state"].isBool() ? answer["msg"].toString() : QString();
        if (error.isEmpty())
            QCOMPARE(answer["state"].toString(), QStringLiteral("done"));
    } else {
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("numbered"), 2, 480));
        QVERIFY2(answer.contains("error"), qPrintable(answer.dump()));
        error = answer["error"].toString();
    }
    QCOMPARE(QDir(mine).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"kept.mp4"});
    QFile kept(mine + QStringLiteral("/kept.mp4"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the user's"));
    if (setup == QLatin1String("nothing")) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(otheruser::modeOf(out), 0755);
        QVERIFY(QFileInfo(out).ownerId() == ::getuid());
        const QStringList written = filesBelow(out);
        QVERIFY(!written.isEmpty());
        for (const QString &file : written)
            QVERIFY2(!QFileInfo(file).isSymLink() && !QFileInfo(file).fileName().startsWith(QLatin1Char('.')), qPrintable(file));
        return;
    }
    const QString why2 = setup == QLatin1String("its folder") ? QStringLiteral("%1 属于其他账户").arg(out) : QStringLiteral("%1 是其他账户的链接").arg(out);
    QVERIFY2(error.contains(why2), qPrintable(error));
}

// A disk that is full while a job writes is said in the user's words: which folder could not be
// written, and what to do; not in ffmpeg's ("av_interleaved_write_frame(): No space left on
// device"). An ffmpeg first in PATH puts a link to /dev/full, which takes no byte as a full disk
// does, for any user, in place of each output the job had it write (the service writes nothing
// through a link it did not make); and the job leaves no output.
void TestServiceJobs::fullDiskInTheUsersWords_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("folder"); // the outputs' below the job's
    QTest::addColumn<QStringList>("outputs");
    QTest::newRow("compression") << "mp4_to_yasuo" << "" << QStringList{"numbered-480.mp4"};
    QTest::newRow("audio extraction") << "mp4_to_wav" << "" << QStringList{"numbered.wav"};
    QTest::newRow("voice extraction") << "wav_to_clear" << "" << QStringList{"numbered-voice.wav"};
    QTest::newRow("splitting") << "mp4_to_cutting" << "parts" << QStringList{"numbered_1.mp4", "numbered_2.mp4", "numbered_3.mp4"};
    QTest::newRow("short video") << "getshort" << "智能短片/numbered_nospace1" << QStringList{"numbered_1.mp4", "numbered_2.mp4"};
}

void TestServiceJobs::fullDiskInTheUsersWords()
{
    QFETCH(QString, operation);
    QFETCH(QString, folder);
    QFETCH(QStringList, outputs);
    const QString video = media + QStringLiteral("/numbered.mp4");
    QVERIFY(QFileInfo::exists(video) || makeNumberedVideo(video, 20, QStringLiteral("30")));
    const QString out = env->path(QStringLiteral("full/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const QString written = folder.isEmpty() ? out : out + QLatin1Char('/') + folder;
    QByteArray names;
    for (const QString &output : outputs)
        names += (names.isEmpty() ? "" : "|") + QByteArray("*.") + QFile::encodeName(output);
    const auto restorePath = ffmpegWrapper(env->path(QStringLiteral("full-bin")), "case \"$out\" in " + names + ") ln -sf /dev/full \"$out\";; esac");
    QString error;
    if (operation == QLatin1String("getshort")) {
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(QStringLiteral("nospace1"), video, out));
        QVERIFY2(answer["state"].isBool() && !answer["state"].toBool(), qPrintable(answer.dump()));
        const QList<QVariantMap> record = rows(env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db")), "SELECT * FROM long_videos WHERE id='nospace1'");
        QCOMPARE(record.size(), 1);
        QCOMPARE(record.first().value("errmsg").toString(), answer["msg"].toString());
        error = answer["msg"].toString();
    } else {
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("numbered"), 3, 480));
        QVERIFY2(answer.contains("error") && answer["data"].isNull(), qPrintable(answer.dump()));
        error = answer["error"].toString();
    }
    QCOMPARE(error, QStringLiteral("磁盘空间已满，无法写入 %1：请清理该磁盘，或换一个有空间的输出文件夹后重试").arg(written));
    QCOMPARE(filesBelow(out, QDir::Files | QDir::System), QStringList());
}

// Before a job answers success, what ffmpeg wrote is counted: a part, clip or compressed file
// without the picture, or short of frames at its start (as after a seek that landed past them),
// fails the job with a reason the user reads, and nothing of it is left. A program of ffmpeg's
// name first in PATH spoils the second part or clip, or the compressed file, as its ffmpeg runs.
void TestServiceJobs::writtenOutputIsChecked_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("spoil"); // the arguments put before the output
    QTest::addColumn<QString>("reason");
    QTest::newRow("splitting, a part without its picture") << "mp4_to_cutting" << QByteArray("-vn") << "生成的视频 numbered_2.mp4 没有画面";
    QTest::newRow("splitting, a part short of its first frames")
        << "mp4_to_cutting" << QByteArray("-vf 'select=gte(n\\,10)'") << "生成的视频 numbered_2.mp4 应有 200 帧，实有 190 帧";
    QTest::newRow("short video, a clip without its picture") << "getshort" << QByteArray("-vn") << "生成的视频 numbered_2.mp4 没有画面";
    QTest::newRow("compression without its picture") << "mp4_to_yasuo" << QByteArray("-vn") << "生成的视频 numbered-480.mp4 没有画面";
}

void TestServiceJobs::writtenOutputIsChecked()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, spoil);
    QFETCH(QString, reason);
    const QString video = media + QStringLiteral("/numbered.mp4");
    QVERIFY(QFileInfo::exists(video) || makeNumberedVideo(video, 20, QStringLiteral("30")));
    const auto restorePath = ffmpegWrapper(env->path(QStringLiteral("spoiling")),
                                           "case \"$out\" in *_2.mp4|*-480.mp4) set -- \"${@:1:$#-1}\" " + spoil + " \"$out\";; esac");
    const QString out = env->path(QStringLiteral("spoilt/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(','), QLatin1Char('_')));
    QDir().mkpath(out);
    QString error;
    if (operation == QLatin1String("getshort")) {
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(QStringLiteral("spoilt"), video, out));
        QVERIFY2(answer["state"].isBool() && !answer["state"].toBool(), qPrintable(answer.dump()));
        const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
        const QList<QVariantMap> record = rows(db, "SELECT * FROM long_videos WHERE id='spoilt'");
        QCOMPARE(record.size(), 1);
        QCOMPARE(record.first().value("status").toInt(), 3);
        QCOMPARE(rows(db, "SELECT * FROM short_videos WHERE cid='spoilt'").size(), 0);
        error = record.first().value("errmsg").toString();
        QCOMPARE(answer["msg"].toString(), error);
    } else {
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("numbered"), 3, 480));
        QVERIFY2(answer.contains("error") && answer.contains("data") && answer["data"].isNull(), qPrintable(answer.dump()));
        error = answer["error"].toString();
    }
    QCOMPARE(error, reason);
    QCOMPARE(entriesBelow(out), QStringList());
}

// A video or a sound whose last third did not arrive fails in every container, as a cut-off MP4
// does: with where its streams end, in the user's words, and nothing left of the job.
void TestServiceJobs::cutOffSourceFails_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("operation");
    for (const char *container : {"MKV", "FLV", "WMV", "AVI", "MPEG-PS"})
        for (const char *operation : {"mp4_to_cutting", "mp4_to_yasuo", "getshort", "mp4_to_wav", "wav_to_srt"})
            QTest::addRow("%s: %s", container, operation) << container << operation;
    for (const char *container : {"MKV stream", "piped FLV", "piped WMV", "piped AVI"})
        for (const char *operation : {"mp4_to_cutting", "mp4_to_wav"})
            QTest::addRow("%s: %s", container, operation) << container << operation;
    for (const char *operation : {"mp4_to_cutting", "mp4_to_yasuo", "getshort", "mp4_to_wav", "wav_to_clear", "wav_to_srt", "wav_to_text"})
        QTest::addRow("fragmented MP4: %s", operation) << "fragmented MP4" << operation;
    for (const char *container : {"WAV", "AIFF", "CAF", "W64"})
        for (const char *operation : {"mp4_to_wav", "wav_to_clear", "wav_to_srt", "wav_to_text"})
            QTest::addRow("%s: %s", container, operation) << container << operation;
    for (const char *operation : {"mp4_to_wav", "wav_to_srt"})
        QTest::addRow("RF64 WAV: %s", operation) << "RF64 WAV" << operation;
}

void TestServiceJobs::cutOffSourceFails()
{
    QFETCH(QString, container);
    QFETCH(QString, operation);
    const QString video = cutOffVideo(container);
    QVERIFY(!video.isEmpty());
    const QString out = env->path(QStringLiteral("cut-off/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_')));
    QDir().mkpath(out);
    QString error;
    if (operation == QLatin1String("getshort")) {
        const QString id = QStringLiteral("cutoff%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())));
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(id, video, out));
        QVERIFY2(answer["state"].isBool() && !answer["state"].toBool(), qPrintable(answer.dump()));
        const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
        const QList<QVariantMap> record = rows(db, qPrintable(QStringLiteral("SELECT * FROM long_videos WHERE id='%1'").arg(id)));
        QCOMPARE(record.size(), 1);
        QCOMPARE(record.first().value("status").toInt(), 3);
        QCOMPARE(rows(db, qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1'").arg(id))).size(), 0);
        error = answer["msg"].toString();
    } else {
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out + QStringLiteral("/deeper"), QStringLiteral("cutoff"), 3, 16));
        QVERIFY2(answer.contains("error") && answer.contains("data") && answer["data"].isNull(), qPrintable(answer.dump()));
        error = answer["error"].toString();
    }
    static const QRegularExpression early(QStringLiteral("^ffmpeg 执行失败: 源文件在 (\\d\\d:\\d\\d:\\d\\d) 处提前结束$"));
    const QRegularExpressionMatch m = early.match(error);
    QVERIFY2(m.hasMatch(), qPrintable(error));
    // Two thirds of the bytes: about two thirds of the 15 s.
    QVERIFY2(clockSeconds(m.captured(1)) >= 8 && clockSeconds(m.captured(1)) <= 11, qPrintable(error));
    QCOMPARE(entriesBelow(out), QStringList());
}

// A source that stops before the length it declares (an mp4 cut off at 40 % of its bytes, its
// header in front), with sound or without: whatever reads it to its end fails with ffmpeg's
// reason and leaves nothing; a short-video job answers that reason too.
void TestServiceJobs::damagedSourceFails_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("sound");
    QTest::newRow("splitting") << "mp4_to_cutting" << true;
    QTest::newRow("compression") << "mp4_to_yasuo" << true;
    QTest::newRow("short video") << "getshort" << true;
    QTest::newRow("audio extraction") << "mp4_to_wav" << true;
    QTest::newRow("voice extraction") << "wav_to_clear" << true;
    QTest::newRow("speech to subtitles") << "wav_to_srt" << true;
    QTest::newRow("splitting, no sound") << "mp4_to_cutting" << false;
    QTest::newRow("compression, no sound") << "mp4_to_yasuo" << false;
    QTest::newRow("short video, no sound") << "getshort" << false;
}

void TestServiceJobs::damagedSourceFails()
{
    QFETCH(QString, operation);
    QFETCH(bool, sound);
    const QString video = media + (sound ? QStringLiteral("/damaged.mp4") : QStringLiteral("/damaged-silent.mp4"));
    if (!QFileInfo::exists(video)) {
        const QString whole = media + QStringLiteral("/damaged-whole.mp4");
        const auto removeWhole = qScopeGuard([&] { QFile::remove(whole); });
        QVERIFY(makeNumberedVideo(whole, 30, QStringLiteral("15"), sound ? QStringLiteral("sine=frequency=440") : QString()));
        const QString front = media + QStringLiteral("/damaged-front.mp4");
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", whole, "-c", "copy", "-movflags",
                                                              "+faststart", "-y", front}),
                 0);
        QFile cut(front);
        QVERIFY(cut.resize(cut.size() * 4 / 10));
        QVERIFY(cut.rename(video));
    }
    QCOMPARE(cardLength(video), 30.0); // it still declares its whole length

    const QString out = env->path(QStringLiteral("damaged/%1").arg(QTest::currentDataTag()));
    QDir().mkpath(out);
    QString error;
    // The service's log, as the client passes it on to its own.
    const QString console = env->path(QStringLiteral("damaged-stderr.txt"));
    StderrCapture capture(console);
    auto logged = [&] {
        QFile file(console);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    if (operation == QLatin1String("getshort")) {
        const QString id = sound ? QStringLiteral("damaged") : QStringLiteral("damagedsilent");
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(id, video, out));
        QVERIFY2(answer["state"].isBool() && !answer["state"].toBool(), qPrintable(answer.dump()));
        const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
        const QList<QVariantMap> record = rows(db, qPrintable(QStringLiteral("SELECT * FROM long_videos WHERE id='%1'").arg(id)));
        QCOMPARE(record.size(), 1);
        QCOMPARE(record.first().value("status").toInt(), 3);
        QCOMPARE(rows(db, qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1'").arg(id))).size(), 0);
        error = record.first().value("errmsg").toString();
        QCOMPARE(answer["msg"].toString(), error);
    } else {
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("damaged"), 3, 16));
        QVERIFY2(answer.contains("error") && answer.contains("data") && answer["data"].isNull(), qPrintable(answer.dump()));
        error = answer["error"].toString();
    }
    static const QRegularExpression early(QStringLiteral("^ffmpeg 执行失败: 源文件在 \\d\\d:\\d\\d:\\d\\d 处提前结束$"));
    QVERIFY2(early.match(error).hasMatch(), qPrintable(error));
    // ffmpeg's own words on the damage, in the log.
    QTRY_VERIFY2(logged().contains(QStringLiteral("ZelvaroService: %1: %2: stream ").arg(video, error)) && logged().contains(QStringLiteral(": partial file\n")),
                 qPrintable(logged()));
    QCOMPARE(entriesBelow(out), QStringList());
}

// An ffmpeg ended from outside in the middle of a job: the failure says that it was ended and by
// what, not the last line it happened to log. A program of ffmpeg's name first in PATH notes the
// id of the first ffmpeg that writes a video and has it read its input no faster than it plays.
void TestServiceJobs::endedFfmpegIsNamed_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("compression, killed") << "mp4_to_yasuo" << int(SIGKILL) << "SIGKILL";
    QTest::newRow("compression, terminated") << "mp4_to_yasuo" << int(SIGTERM) << "SIGTERM";
    QTest::newRow("short video, killed") << "getshort" << int(SIGKILL) << "SIGKILL";
    QTest::newRow("short video, interrupted") << "getshort" << int(SIGINT) << "SIGINT";
}

void TestServiceJobs::endedFfmpegIsNamed()
{
    QFETCH(QString, operation);
    QFETCH(int, signal);
    QFETCH(QString, name);
    const QString video = makeVideo(QStringLiteral("讲座.mp4"), 8);
    QVERIFY(!video.isEmpty());
    const QString pids = env->path(QStringLiteral("ended-pids"));
    const QString first = env->path(QStringLiteral("ended-first"));
    QFile::remove(pids);
    QDir().rmdir(first);
    const QString ffmpeg = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("ffmpeg"))).canonicalFilePath();
    const auto restorePath = ffmpegWrapper(env->path(QStringLiteral("ended/bin")),
                                           "case \"$out\" in *.mp4) mkdir '" + QFile::encodeName(first) + "' 2>/dev/null && { echo $$ > '"
                                               + QFile::encodeName(pids) + "'; set -- -re \"$@\"; };; esac");
    startService();
    waitUp();
    const QString out = env->path(QStringLiteral("ended/%1").arg(QTest::currentDataTag()));
    QDir().mkpath(out);
    asynHttpAjax ajax;
    Result r;
    if (operation == QLatin1String("getshort")) {
        post(ajax, QStringLiteral("/v1/getshort"), shortJobForm(QStringLiteral("ended"), video, out), r);
    } else {
        post(ajax, QStringLiteral("/v1/getaudio"),
             JsonValue::object({{"name", operation}, {"mp4_path", video}, {"outpathfile", out + "/讲座-96.mp4"}, {"videoname", "讲座"},
                                {"yasuofenbianlv", qint64(96)}, {"duration", 8.0}}),
             r);
    }
    // Once the wrapper has become ffmpeg itself and ffmpeg has begun its output.
    qint64 pid = 0;
    auto running = [&] {
        QFile file(pids);
        pid = file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
        return pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == ffmpeg && !filesBelow(out).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(running(), 20000);
    QCOMPARE(::kill(pid_t(pid), signal), 0);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 20000);
    QCOMPARE(r.ok, 1);
    QString error;
    if (operation == QLatin1String("getshort")) {
        QVERIFY2(r.answer["data"]["state"].isBool() && !r.answer["data"]["state"].toBool(), qPrintable(r.answer.dump()));
        const QList<QVariantMap> record = rows(env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db")),
                                               "SELECT * FROM long_videos WHERE id='ended'");
        QCOMPARE(record.size(), 1);
        QCOMPARE(record.first().value("status").toInt(), 3);
        error = record.first().value("errmsg").toString();
    } else {
        error = r.answer["data"]["error"].toString();
    }
    QCOMPARE(error, QStringLiteral("ffmpeg 执行失败: ffmpeg 被信号 %1 结束").arg(name));
    QCOMPARE(entriesBelow(out), QStringList());
}

// A job stopped halfway leaves nothing of its work: a split, a compression, an audio extraction,
// a short-video job. Ended in order (a terminate signal, the end of its standard input), the
// service ends its ffmpeg and removes what it was writing, what it had finished of the job and the
// folders it made for them; killed, what it wrote lies in the job's own folder under fresh names,
// never under an output's own name, which the client takes away with a failed job's output
// (JobOutput), once it has ended the service's ffmpeg. Nothing goes into the temporary folder,
// where a killed service's work would stay for good. A program of ffmpeg's name first in PATH has
// each ffmpeg that writes a video or a WAV read its source no faster than it plays, so that the job
// on 12 s of a DVD's program stream is caught halfway.
void TestServiceJobs::stoppedJobLeavesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("how");
    for (const char *operation : {"mp4_to_cutting", "mp4_to_yasuo", "mp4_to_wav", "getshort"}) {
        QTest::addRow("%s, terminate signal", operation) << operation << "term";
        QTest::addRow("%s, end of standard input", operation) << operation << "stdin";
        QTest::addRow("%s, killed", operation) << operation << "kill";
    }
}

void TestServiceJobs::stoppedJobLeavesNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, how);
    const QString video = media + QStringLiteral("/stopped.mpg");
    QVERIFY(QFileInfo::exists(video)
            || makeNumberedVideo(video, 12, QStringLiteral("25"), QStringLiteral("sine=frequency=440:sample_rate=48000"),
                                 {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-ar", "48000", "-f", "dvd"}));
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QStringLiteral(", "), QStringLiteral("-")).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString tmp = env->path(QStringLiteral("stopped-tmp/") + tag);
    QDir().mkpath(tmp);
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const auto restoreTmpdir = qScopeGuard([&] { hadTmpdir ? qputenv("TMPDIR", tmpdir) : qunsetenv("TMPDIR"); });
    const auto restorePath = ffmpegWrapper(env->path(QStringLiteral("stopped/bin")), "case \"$out\" in *.mp4|*.wav) set -- -re \"$@\";; esac");
    startService();
    waitUp();
    const QString out = env->path(QStringLiteral("stopped/") + tag);
    const QString id = QStringLiteral("stopped%1").arg(qHash(tag));
    JobOutput output = operation == QLatin1String("mp4_to_cutting") ? JobOutput::parts(out + QStringLiteral("/parts"), {"stopped_1.mp4", "stopped_2.mp4", "stopped_3.mp4"})
                     : operation == QLatin1String("mp4_to_yasuo")   ? JobOutput::file(out + QStringLiteral("/stopped-16.mp4"))
                     : operation == QLatin1String("mp4_to_wav")     ? JobOutput::file(out + QStringLiteral("/stopped.wav"))
                                                                    : JobOutput::clips(id, out);
    output.noteWhatIsThere();
    asynHttpAjax ajax;
    Result r;
    if (operation == QLatin1String("getshort"))
        post(ajax, QStringLiteral("/v1/getshort"), shortJobForm(id, video, out), r);
    else
        post(ajax, QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("stopped"), 3, 16), r);
    auto written = [&] {
        for (const QString &file : filesBelow(tmp) + filesBelow(out))
            if (QFileInfo(file).size() > 0)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(written(), 20000);
    const qint64 pid = service->processPid;
    const QList<processtree::Process> tree = processtree::treeOf(pid);
    const auto leaveNothing = qScopeGuard([&] { processtree::killAlive(tree); });
    QVERIFY(tree.size() >= 2); // the service and its ffmpeg
    if (how == QLatin1String("term"))
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    else if (how == QLatin1String("stdin"))
        service->process->closeWriteChannel();
    else
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessAlive(pid), 10000);
    QVERIFY(!r.done() || r.ok == 0 || !r.answer["data"]["error"].isNull() || r.answer["data"]["state"].isBool());
    if (how == QLatin1String("kill")) {
        processtree::killAlive(tree);
        // Only folders and the fresh names the outputs were written under.
        const QStringList left = entriesBelow(out);
        static const QRegularExpression fresh(QStringLiteral("/\\.[0-9a-f]{16}\\.(stopped|numbered)(_[1-5]\\.(mp4|jpg)|-16\\.mp4|\\.wav)$"));
        for (const QString &entry : left)
            QVERIFY2(QFileInfo(entry).isDir() || fresh.match(entry).hasMatch(), qPrintable(left.join(QLatin1Char('\n'))));
        output.discard();
    } else {
        QTRY_COMPARE(processtree::alive(tree), QList<processtree::Process>());
    }
    QCOMPARE(entriesBelow(tmp), QStringList());
    QCOMPARE(entriesBelow(out), QStringList());
}

QTEST_GUILESS_MAIN(TestServiceJobs)
#include "tst_service_jobs.moc"
