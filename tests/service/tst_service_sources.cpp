// How the local service reads its sources, against the stand-in program ZelvaroService over real
// sockets: every tool on the picture's own span; every frame kept from recordings, other
// containers, interlaced pictures and files that state no length; a split that reads the source
// once or by its index; the sound on the picture's time, where its length is only guessed, or
// where there is none.

#include "ServiceTest.h"

#include "MediaTools.h"

#include <QHash>
#include <QTime>

#include <numeric>

using namespace servicetest;

namespace {

// The number in the corner of a larger picture.
const QString kNumberRegion = QStringLiteral("crop=256:16:0:0,");

// The times of the frames of a video's first picture, in the order they are shown.
QList<double> frameTimes(const QString &file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time", "-of",
                                            "csv=p=0", file});
    QList<double> times;
    if (!probe.waitForFinished(60000))
        return times;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QByteArray time = line.split(',').first().trimmed();
        bool ok = false;
        const double t = time.toDouble(&ok);
        // The decoder gives the last frame of an AVI with B-frames no time: one frame after the one before.
        if (!time.isEmpty())
            times << (ok ? t : times.size() > 1 ? 2 * times.last() - times.at(times.size() - 2) : 0.0);
    }
    return times;
}

// What ffmpeg's idet filter finds in videos shown one after another, each frame looked at with
// those around it: frames of two fields woven together, the top or the bottom one first, and
// progressive frames. (A video's first frame has none before it, and idet may take a progressive
// one for woven fields, and the next few with it.)
struct Fields
{
    int top = -1, bottom = -1, progressive = -1, undetermined = -1;
    int seen() const { return top + bottom + progressive + undetermined; }
};

Fields fieldsOf(const QStringList &files)
{
    QStringList args{"-hide_banner", "-nostats"};
    QString pictures;
    for (qsizetype i = 0; i < files.size(); ++i) {
        args << "-i" << files.at(i);
        pictures += QStringLiteral("[%1:v:0]").arg(i);
    }
    args << "-filter_complex" << pictures + QStringLiteral("concat=n=%1:v=1:a=0,idet").arg(files.size()) << "-f" << "null" << "-";
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    Fields f;
    if (!ffmpeg.waitForFinished(120000))
        return f;
    static const QRegularExpression multi(QStringLiteral("Multi frame detection: TFF: *(\\d+) BFF: *(\\d+) Progressive: *(\\d+) Undetermined: *(\\d+)"));
    // The last report counts: ffmpeg may set the graph up more than once, and an idet that saw no
    // frame reports too.
    for (QRegularExpressionMatchIterator it = multi.globalMatch(QString::fromUtf8(ffmpeg.readAllStandardError())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        f = Fields{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
    }
    return f;
}

// A video stream's field order as ffprobe states it ("progressive", "tt", ...).
QString fieldOrder(const QString &file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=field_order", "-of", "default=nw=1:nk=1", file});
    return probe.waitForFinished(30000) ? QString::fromUtf8(probe.readAllStandardOutput().trimmed()) : QString();
}

// Each ffmpeg the service ran while a program of ffmpeg's name was first in PATH (reportingFfmpeg):
// what it was asked and how many frames of `source`'s picture it decoded, from the report ffmpeg
// writes of its run. An ffmpeg that reads its standard input reads the source's bytes, which the
// service gives it.
struct FfmpegRun
{
    QString command;
    qint64 decoded = 0;
};

QList<FfmpegRun> ffmpegRuns(const QString &reports, const QString &source)
{
    static const QRegularExpression input(QStringLiteral("Input file #\\d+ \\((.*)\\):$"));
    static const QRegularExpression picture(QStringLiteral("Input stream #\\d+:\\d+ \\(video\\): \\d+ packets read \\(\\d+ bytes\\); (\\d+) frames decoded"));
    QList<FfmpegRun> runs;
    for (const QString &name : QDir(reports).entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile report(QDir(reports).filePath(name));
        if (!report.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'));
        FfmpegRun run;
        run.command = lines.value(lines.indexOf(QStringLiteral("Command line:")) + 1);
        QString reading;
        for (const QString &line : lines) {
            if (const QRegularExpressionMatch m = input.match(line); m.hasMatch())
                reading = m.captured(1);
            else if (const QRegularExpressionMatch m = picture.match(line); m.hasMatch() && (reading == source || reading == QLatin1String("pipe:0")))
                run.decoded += m.captured(1).toLongLong();
        }
        runs << run;
    }
    return runs;
}

// The first sample from `from` on whose size passes `level`; -1 when none does.
qsizetype firstAbove(const QList<qint16> &samples, int level, qsizetype from = 0)
{
    for (qsizetype i = std::max<qsizetype>(0, from); i < samples.size(); ++i)
        if (std::abs(int(samples.at(i))) > level)
            return i;
    return -1;
}

// The largest size of the samples in [from, to).
int loudest(const QList<qint16> &samples, qsizetype from, qsizetype to)
{
    int most = 0;
    for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, samples.size()); ++i)
        most = std::max(most, std::abs(int(samples.at(i))));
    return most;
}
// A program named ffmpeg first in PATH while the guard it gives lives, which has every ffmpeg the
// service runs write a report of its run into `reports` (see ffmpegRuns).
[[nodiscard]] auto reportingFfmpeg(const QString &folder, const QString &reports)
{
    QDir(reports).removeRecursively();
    QDir().mkpath(reports);
    return ffmpegWrapper(folder, "[ \"$(cat /proc/$PPID/comm 2>/dev/null)\" = ZelvaroService ] && export FFREPORT=\"file=" + QFile::encodeName(reports)
                                     + "/$$.log:level=40\"");
}

} // namespace

class TestServiceSources : public ServiceTest
{
    Q_OBJECT
private Q_SLOTS:
    void cutsFollowThePicture_data();
    void cutsFollowThePicture();
    void recordedSourcesKeepEveryFrame_data();
    void recordedSourcesKeepEveryFrame();
    void programStreamsKeepEveryFrame_data();
    void programStreamsKeepEveryFrame();
    void otherContainersKeepEveryFrame_data();
    void otherContainersKeepEveryFrame();
    void sourcesWithoutAStatedLength_data();
    void sourcesWithoutAStatedLength();
    void interlacedPicturesPlayRight_data();
    void interlacedPicturesPlayRight();
    void splitsReadTheSourceOnce_data();
    void splitsReadTheSourceOnce();
    void splitsShareTheCores_data();
    void splitsShareTheCores();
    void splitsWithinTheirMemory_data();
    void splitsWithinTheirMemory();
    void indexedSourceReadByItsIndex_data();
    void indexedSourceReadByItsIndex();
    void partsBeyondTheSound_data();
    void partsBeyondTheSound();
    void silentVideoInTheUsersWords_data();
    void silentVideoInTheUsersWords();
    void lateSoundKeepsItsPlace_data();
    void lateSoundKeepsItsPlace();
    void soundOnThePicturesTime_data();
    void soundOnThePicturesTime();
    void guessedLengthIsNotTheFiles_data();
    void guessedLengthIsNotTheFiles();
    void soundFilesOnTheirOwnTime_data();
    void soundFilesOnTheirOwnTime();
    void wholeFilesAreNotCutOff_data();
    void wholeFilesAreNotCutOff();

private:
    QString skewedVideo(const QString &kind);
    QString recordedVideo(const QString &kind);
    QString noLengthVideo(const QString &kind);
    QString lateSoundVideo(const QString &kind);
    QString guessedLengthSound(const QString &kind);
    QString interlacedVideo(const QString &kind);
    QString wholeSource(const QString &kind);
    void everyFrameKept(const QString &video, const QString &operation, int parts, int slack);
};

// Numbered videos whose picture and sound do not fill the container alike, with a tone of 2 s and
// a pause of 1 s over and over: "late start", 30 s at 25 frames a second whose streams begin 5 s
// into the file (the container lasts 35 s, the sound begins a little before the picture);
// "long sound", 20 s at 15 frames a second with 26 s of sound.
QString TestServiceSources::skewedVideo(const QString &kind)
{
    const QString file = media + QStringLiteral("/%1.mp4").arg(QString(kind).replace(QLatin1Char(' '), QLatin1Char('_')));
    if (QFileInfo::exists(file))
        return file;
    const QString tone = QStringLiteral("aevalsrc=sin(2*PI*440*t)*lt(mod(t\\,3)\\,2):s=48000");
    const QString plain = media + QStringLiteral("/skewed-plain.mp4");
    const auto removePlain = qScopeGuard([&] { QFile::remove(plain); });
    int rc = -1;
    if (kind == QLatin1String("late start")) {
        if (makeNumberedVideo(plain, 30, QStringLiteral("25"), tone))
            rc = QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", plain, "-c", "copy",
                                                              "-output_ts_offset", "5", "-y", file});
    } else if (makeNumberedVideo(plain, 20, QStringLiteral("15"), QString())) {
        rc = QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", plain, "-f", "lavfi", "-t", "26", "-i", tone,
                                                          "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-y", file});
    }
    // Each frame once, from the first on.
    const int frames = kind == QLatin1String("late start") ? 750 : 300;
    if (rc != 0 || !runOf(frameNumbers(file), 0, frames).isEmpty()) {
        QFile::remove(file);
        return QString();
    }
    return file;
}

// Numbered videos as screen recorders, phones and cameras write them: "no sound", 20 s at 10
// frames a second, picture only (ffmpeg's progress falls three frames short of a picture's end,
// 0.3 s at this rate, where the stand-in allows two); "variable rate", 6 s at 24 frames a second, then 6 s at 60 (504
// frames), with a tone; "odd size", 8 s at 25 frames a second in 1279 x 719, 4:4:4, a sample
// aspect of 4:3, with a tone; "two tracks", 10 s at 30 frames a second with a 48 kHz track in
// English and a 44.1 kHz one in Chinese, and a cover picture. And in the other containers the
// drop zone takes, most without an index to seek by, each with a tone: "DVD", 12 s of MPEG-2 at 25
// frames a second in 352 x 288 (grain, as a film has, fills the packs at a DVD's rate) with a
// keyframe every 12 frames, B-frames and MP2 sound in an MPEG program stream; "DVD with AC-3", the
// same with AC-3 sound, as most DVDs have it; "one keyframe", the same with a keyframe at its
// start only; "transport stream", H.264 with B-frames and a keyframe every 2 s and AAC in an MPEG
// transport stream, as camcorders and TV recordings write it; "FLV", 12 s of H.264 with B-frames and AAC at 25 frames
// a second in an FLV without a keyframe index; "screen recording", 339 frames in 12 s at uneven
// times on a 60 frames a second grid (gaps of one to four sixtieths) in Matroska, which states
// their average as its rate; "AVI", Motion JPEG and PCM with its index, as cameras write it; "WMV",
// WMV2 and WMA in ASF; "small MPEG", the numbered picture as it is in MPEG-2 with one keyframe and
// B-frames in a program stream, which states 10.24 s for its 12 (an estimate from its last packs);
// "DivX AVI", MPEG-4 with B-frames and MP3, whose frames but the B-frames have no time of their
// own, and whose first is shown a frame after the stream's stated start; each 12 s at 25 frames a
// second. With an index ffmpeg seeks by and a keyframe every second: "indexed WMV", as "WMV", and
// "indexed FLV", as "FLV" with the keyframe index of its metadata.
QString TestServiceSources::recordedVideo(const QString &kind)
{
    const QString extension = kind.startsWith(QLatin1String("DVD")) || kind == QLatin1String("one keyframe") || kind == QLatin1String("small MPEG") ? QStringLiteral("mpg")
                              : kind == QLatin1String("transport stream")                            ? QStringLiteral("ts")
                              : kind.endsWith(QLatin1String("FLV"))                                  ? QStringLiteral("flv")
                              : kind == QLatin1String("screen recording")                            ? QStringLiteral("mkv")
                              : kind == QLatin1String("AVI") || kind == QLatin1String("DivX AVI")    ? QStringLiteral("avi")
                              : kind.endsWith(QLatin1String("WMV"))                                  ? QStringLiteral("wmv")
                                                                                                     : QStringLiteral("mp4");
    const QString file = media + QStringLiteral("/recorded_%1.%2").arg(QString(kind).replace(QLatin1Char(' '), QLatin1Char('_')), extension);
    if (QFileInfo::exists(file))
        return file;
    if (kind == QLatin1String("no sound"))
        return makeNumberedVideo(file, 20, QStringLiteral("10"), QString()) ? file : QString();
    if (extension != QLatin1String("mp4")) {
        const QStringList x264{"-c:v", "libx264", "-g", "250", "-keyint_min", "250", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac"};
        QStringList encoding;
        if (kind.startsWith(QLatin1String("DVD")) || kind == QLatin1String("one keyframe"))
            encoding = QStringList{"-vf", "scale=352:288:flags=neighbor,noise=alls=40:allf=t", "-c:v", "mpeg2video", "-g", kind.startsWith(QLatin1String("DVD")) ? "12" : "1000",
                                   "-bf", "2", "-b:v", "5M", "-maxrate", "9M", "-bufsize", "1835k", "-pix_fmt", "yuv420p", "-c:a",
                                   kind.endsWith(QLatin1String("AC-3")) ? "ac3" : "mp2", "-b:a", "192k", "-ar", "48000", "-f", "dvd"};
        else if (kind == QLatin1String("transport stream"))
            encoding = {"-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-f", "mpegts"};
        else if (kind == QLatin1String("FLV"))
            encoding = QStringList{"-preset", "veryfast"} + x264 + QStringList{"-f", "flv"};
        else if (kind == QLatin1String("small MPEG"))
            encoding = QStringList{"-c:v", "mpeg2video", "-g", "1000", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-ar", "48000", "-f", "dvd"};
        else if (kind == QLatin1String("DivX AVI"))
            encoding = {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "2", "-q:v", "4", "-g", "250", "-c:a", "libmp3lame", "-ar", "48000"};
        else if (kind == QLatin1String("AVI"))
            encoding = {"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"};
        else if (kind == QLatin1String("WMV"))
            encoding = {"-c:v", "wmv2", "-q:v", "4", "-g", "250", "-c:a", "wmav2"};
        else if (kind == QLatin1String("indexed WMV"))
            encoding = {"-c:v", "wmv2", "-q:v", "4", "-g", "25", "-c:a", "wmav2"};
        else if (kind == QLatin1String("indexed FLV"))
            encoding = {"-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-flvflags", "add_keyframe_index", "-f", "flv"};
        else if (kind == QLatin1String("screen recording"))
            encoding = QStringList{"-vf", "settb=1/60,setpts=floor(N*720/339+0.45*sin(2.1*N))", "-fps_mode", "passthrough", "-enc_time_base:v", "1/60", "-preset",
                                   "ultrafast"}
                       + x264;
        const bool screen = kind == QLatin1String("screen recording");
        if (!makeNumberedVideo(file, 12, screen ? QStringLiteral("339/12") : QStringLiteral("25"), QStringLiteral("sine=frequency=440:sample_rate=48000"),
                               encoding)
            || !runOf(frameNumbers(file), 0, screen ? 339 : 300).isEmpty()) {
            QFile::remove(file);
            return QString();
        }
        return file;
    }
    const QString plain = media + QStringLiteral("/recorded-plain.mp4");
    const auto removePlain = qScopeGuard([&] { QFile::remove(plain); });
    const QStringList sparseKeys{"-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-keyint_min", "250", "-sc_threshold", "0"};
    const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
    int rc = -1, frames = 0;
    if (kind == QLatin1String("variable rate")) {
        // The two stretches joined as they were written, at their own times: the last frame has no
        // length of its own, and the picture's declared length ends where that frame begins.
        frames = 504;
        const QString slow = media + QStringLiteral("/recorded-24.mp4"), fast = media + QStringLiteral("/recorded-60.mp4");
        const auto removeStretches = qScopeGuard([&] {
            QFile::remove(slow);
            QFile::remove(fast);
        });
        if (makeNumberedVideo(plain, 8.4, QStringLiteral("60"), QString())
            && QProcess::execute(QStringLiteral("ffmpeg"), quiet + QStringList{"-i", plain, "-vf", "trim=end_frame=144,setpts=N/24/TB", "-r", "24"} + sparseKeys
                                                               + QStringList{"-pix_fmt", "yuv420p", slow})
                   == 0
            && QProcess::execute(QStringLiteral("ffmpeg"), quiet + QStringList{"-i", plain, "-vf", "trim=start_frame=144,setpts=PTS-STARTPTS"} + sparseKeys
                                                               + QStringList{"-pix_fmt", "yuv420p", fast})
                   == 0)
            rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                   quiet + QStringList{"-i", slow, "-i", fast, "-f", "lavfi", "-t", "12", "-i", "sine=frequency=440", "-filter_complex",
                                                       "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-fps_mode", "passthrough",
                                                       "-enc_time_base:v", "-1"}
                                       + sparseKeys + QStringList{"-pix_fmt", "yuv420p", "-c:a", "aac", file});
    } else if (kind == QLatin1String("odd size")) {
        frames = 200;
        if (makeNumberedVideo(plain, 8, QStringLiteral("25")))
            rc = QProcess::execute(QStringLiteral("ffmpeg"), quiet + QStringList{"-i", plain, "-vf", "scale=1279:719:flags=neighbor,setsar=4/3"} + sparseKeys
                                                                 + QStringList{"-pix_fmt", "yuv444p", "-c:a", "copy", file});
    } else if (kind == QLatin1String("two tracks")) {
        frames = 300;
        const QString cover = media + QStringLiteral("/recorded-cover.png");
        const auto removeCover = qScopeGuard([&] { QFile::remove(cover); });
        if (makeNumberedVideo(plain, 10, QStringLiteral("30"), QString())
            && QProcess::execute(QStringLiteral("ffmpeg"), quiet + QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", cover}) == 0)
            rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                   quiet + QStringList{"-i", plain, "-f", "lavfi", "-t", "10", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-t", "10",
                                                       "-i", "sine=frequency=660:sample_rate=44100", "-i", cover, "-map", "0:v", "-map", "1:a", "-map", "2:a",
                                                       "-map", "3:v", "-c:v:0", "copy", "-c:v:1", "png", "-disposition:v:1", "attached_pic", "-c:a", "aac",
                                                       "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=chi", file});
    }
    if (rc != 0 || !runOf(frameNumbers(file), 0, frames).isEmpty()) {
        QFile::remove(file);
        return QString();
    }
    return file;
}

// Numbered videos whose container states no length, 12 s at 30 frames a second with a tone of 2 s
// and a pause of 1 s over and over: "webm stream", VP8 and Opus written as a stream, as a
// browser's recorder writes them (no length, no index); "stopped mkv", H.264 and AAC in Matroska
// whose recording stopped at 70 % of its bytes, after a whole cluster (no length, no index: a
// recording cut in the middle of a cluster is cut off, see cutOffSourceFails).
QString TestServiceSources::noLengthVideo(const QString &kind)
{
    const bool webm = kind == QLatin1String("webm stream");
    const QString file = media + (webm ? QStringLiteral("/stream.webm") : QStringLiteral("/stopped.mkv"));
    if (QFileInfo::exists(file))
        return file;
    const QString plain = media + QStringLiteral("/no-length-plain.mp4");
    const auto removePlain = qScopeGuard([&] { QFile::remove(plain); });
    if (!makeNumberedVideo(plain, 12, QStringLiteral("30"), QStringLiteral("aevalsrc=sin(2*PI*440*t)*lt(mod(t\\,3)\\,2):s=48000")))
        return QString();
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(file);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-i", plain}
                     + (webm ? QStringList{"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M", "-c:a", "libopus", "-f", "webm"}
                             : QStringList{"-c", "copy", "-f", "matroska"})
                     + QStringList{"pipe:1"});
    bool made = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (made && !webm) {
        QFile cut(file);
        const QByteArray bytes = cut.open(QIODevice::ReadOnly) ? cut.readAll() : QByteArray();
        cut.close();
        const qsizetype cluster = bytes.lastIndexOf(QByteArray::fromHex("1f43b675"), bytes.size() * 7 / 10);
        made = cluster > 0 && cut.resize(cluster);
    }
    // Each frame it holds once, from the first on, and no length stated.
    const QList<int> numbers = frameNumbers(file);
    if (!made || numbers.size() < 200 || (webm && numbers.size() != 360) || !runOf(numbers, 0, int(numbers.size())).isEmpty()
        || formatDuration(file) != 0) {
        QFile::remove(file);
        return QString();
    }
    return file;
}

// 8 s of picture at 25 frames a second whose sound begins 0.5 s after it and ends 1 s before its
// end: a hum with a burst of a louder tone 1.5 s into the sound, 2 s into the picture; "mov" with
// its sound in 16-bit PCM, as cameras write it, "mp4" in AAC.
QString TestServiceSources::lateSoundVideo(const QString &kind)
{
    // "mov" and "mkv stream" in PCM, "mp4" in AAC; "sound first": the picture begins 0.48 s (12
    // frames) after the sound, not the sound 0.5 s after the picture. "mkv stream" is written as a
    // stream, without cues to seek by.
    const bool pcm = !kind.contains(QLatin1String("mp4")), early = kind.startsWith(QLatin1String("sound first")),
               stream = kind.contains(QLatin1String("mkv"));
    const QString suffix = stream ? QStringLiteral("mkv") : pcm ? QStringLiteral("mov") : QStringLiteral("mp4");
    const QString file = media + QStringLiteral("/late-sound_%1.%2").arg(QString(kind).replace(QLatin1Char(' '), QLatin1Char('_')), suffix);
    if (QFileInfo::exists(file))
        return file;
    QStringList args{"-hide_banner", "-loglevel", "error"};
    if (early)
        args << "-itsoffset" << "0.48";
    args << "-f" << "lavfi" << "-t" << "8" << "-i" << "testsrc=size=64x48:rate=25";
    if (!early)
        args << "-itsoffset" << "0.5";
    args << "-f" << "lavfi" << "-t" << "6.5" << "-i" << "aevalsrc=0.05*cos(2*PI*200*t)+0.5*cos(2*PI*1000*t)*between(t\\,1.5\\,1.6):s=48000"
         << "-map" << "0:v" << "-map" << "1:a" << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p" << "-c:a"
         << (pcm ? "pcm_s16le" : "aac");
    QProcess ffmpeg;
    if (stream) {
        args << "-f" << "matroska" << "pipe:1";
        ffmpeg.setStandardOutputFile(file);
    } else {
        args << "-y" << file;
    }
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    const bool made = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (!made)
        QFile::remove(file);
    return made ? file : QString();
}

// Interlaced pictures as camcorders and TV recordings give them, each frame two fields 1/50 s
// apart: "1080i MPEG-PS", 4 s of 1920 x 1080 at 25 frames a second, top field first, in MPEG-2
// with MP2 sound in an MPEG program stream (.mpeg), which states its field order; "PAL DV AVI",
// 4 s of 720 x 576 at 25 frames a second (4:3), bottom field first, in DV with PCM sound in an AVI,
// which states none (ffprobe says "unknown"), as every DV frame of 576 lines is woven. And a
// broadcast recording that changes on the way, 8 s of 720 x 576 at 25 frames a second in MPEG-2:
// "progressive then interlaced MPEG-PS", 4 s of progressive frames and then 4 s of frames woven
// top field first (its stream states "progressive", as its first frames are), and "interlaced
// then progressive MPEG-PS" the other way round (its stream states "tt"); their picture is
// testsrc, whose progressive frames idet sees as such (testsrc2's fine lines it takes for woven
// fields). A moving test picture combs where the fields are shown woven; the number of each frame (the same in both its fields)
// is in the top left corner: kNumberRegion.
QString TestServiceSources::interlacedVideo(const QString &kind)
{
    const bool dv = kind == QLatin1String("PAL DV AVI");
    const bool changing = kind.contains(QLatin1String(" then "));
    const bool progressiveFirst = kind.startsWith(QLatin1String("progressive"));
    const QString file = media + (dv ? QStringLiteral("/interlaced-dv.avi")
                                     : changing ? QStringLiteral("/%1.mpeg").arg(progressiveFirst ? "progressive-first" : "interlaced-first")
                                                : QStringLiteral("/interlaced.mpeg"));
    if (QFileInfo::exists(file))
        return file;
    const int frames = changing ? 200 : 100;
    const QStringList mpeg2{"-c:v", "mpeg2video", "-b:v", "25M", "-maxrate", "30M", "-bufsize", "9M", "-g", "12", "-bf", "2", "-c:a", "mp2", "-f", "mpeg"};
    const QStringList woven{"-flags", "+ildct+ilme", "-top", "1"};
    QStringList numbered{"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "gray", "-s", "256x16", "-r", "50", "-i", "-",
                         "-f", "lavfi", "-i", changing ? "testsrc=size=720x576:rate=50" : dv ? "testsrc2=size=720x576:rate=50" : "testsrc2=size=1920x1080:rate=50", "-f", "lavfi", "-t",
                         QString::number(frames / 25), "-i", "sine=frequency=440:sample_rate=48000"};
    bool made = false;
    if (changing) {
        // Each half into a file of its own, then the two in one program stream, the second 4 s
        // after the first (not after its sound's last frame).
        const QString halves[] = {media + QStringLiteral("/half-1.mpeg"), media + QStringLiteral("/half-2.mpeg")};
        const QString list = media + QStringLiteral("/halves.txt");
        const auto removeHalves = qScopeGuard([&] {
            for (const QString &half : halves)
                QFile::remove(half);
            QFile::remove(list);
        });
        const QString progressive = QStringLiteral("framestep=2"), interlaced = QStringLiteral("tinterlace=interleave_top,setfield=tff");
        numbered << "-filter_complex"
                 << QStringLiteral("[1:v][0:v]overlay=shortest=1,split[a][b];[a]trim=end=4,setpts=PTS-STARTPTS,%1[v1];"
                                   "[b]trim=start=4,setpts=PTS-STARTPTS,%2[v2];[2:a]asplit[x][y];[x]atrim=end=4[a1];[y]atrim=start=4,asetpts=PTS-STARTPTS[a2]")
                        .arg(progressiveFirst ? progressive : interlaced, progressiveFirst ? interlaced : progressive)
                 << "-map" << "[v1]" << "-map" << "[a1]" << mpeg2 << (progressiveFirst ? QStringList() : woven) << "-y" << halves[0]
                 << "-map" << "[v2]" << "-map" << "[a2]" << mpeg2 << (progressiveFirst ? woven : QStringList()) << "-y" << halves[1];
        bool listed = false;
        {
            QFile f(list);
            listed = f.open(QIODevice::WriteOnly) && f.write(QStringLiteral("file '%1'\nduration 4\nfile '%2'\nduration 4\n").arg(halves[0], halves[1]).toUtf8()) > 0;
        }
        made = numberedThrough(numbered, frames, 2) && listed
            && QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy",
                                                            "-f", "mpeg", "-y", file})
                   == 0;
    } else {
        const QStringList encoding = dv ? QStringList{"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-aspect", "4:3", "-c:a", "pcm_s16le", "-ac", "2", "-f", "avi"}
                                        : woven + mpeg2;
        made = numberedThrough(numbered + QStringList{"-filter_complex",
                                                      dv ? "[1:v][0:v]overlay=shortest=1,tinterlace=interleave_bottom,setfield=bff[v]"
                                                         : "[1:v][0:v]overlay=shortest=1,tinterlace=interleave_top,setfield=tff[v]",
                                                      "-map", "[v]", "-map", "2:a", "-ar", "48000"}
                                   + encoding + QStringList{"-y", file},
                               frames, 2);
    }
    // Each frame once, seen as woven fields, the top or the bottom one first (a changing one: half
    // of them, and the others progressive), and marked so, or not at all, or as its first frames are.
    const Fields fields = fieldsOf({file});
    const QString order = dv ? QStringLiteral("unknown") : changing && progressiveFirst ? QStringLiteral("progressive") : QStringLiteral("tt");
    const int wovenFrames = changing ? frames / 2 : frames;
    if (!made || !runOf(frameNumbers(file, kNumberRegion), 0, frames).isEmpty() || fieldOrder(file) != order
        || (dv ? fields.bottom : fields.top) < wovenFrames - 5 || (changing && fields.progressive < frames / 2 - 5)) {
        QFile::remove(file);
        return QString();
    }
    return file;
}

// One minute of sound whose container only lets ffmpeg guess its length from the bit rate of its
// first frames: an MP3 without a Xing header, as many encoders and streams write it, or ADTS AAC.
// "loud first": 4 s of loud noise (a high bit rate: the guess falls short), then from 5 s on a
// tone of 1 s and a pause of 1 s over and over; "quiet first": 4 s of near silence (the guess runs
// long), then noise of 1 s and a pause of 1 s. The last stretch ends with the file, at 60 s.
QString TestServiceSources::guessedLengthSound(const QString &kind)
{
    const bool loud = kind.contains(QLatin1String("loud first")), adts = kind.startsWith(QLatin1String("ADTS"));
    const QString file = media + QStringLiteral("/guessed_%1.%2").arg(loud ? QStringLiteral("loud") : QStringLiteral("quiet"), adts ? "aac" : "mp3");
    if (QFileInfo::exists(file))
        return file;
    const QString head = loud ? QStringLiteral("0.5*(random(0)-0.5)") : QStringLiteral("0.001*sin(2*PI*440*t)");
    const QString burst = loud ? QStringLiteral("0.3*sin(2*PI*440*t)") : QStringLiteral("0.5*(random(0)-0.5)");
    const QString sound = QStringLiteral("aevalsrc=if(lt(t\\,4)\\,%1\\,%2*gte(t\\,5)*lt(mod(t-5\\,2)\\,1)):s=44100:d=60").arg(head, burst);
    const QStringList encoding = adts ? QStringList{"-c:a", "aac", "-b:a", "256k", "-f", "adts"} : QStringList{"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"};
    if (QProcess::execute(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", sound} + encoding + QStringList{"-y", file}) != 0)
        return QString();
    // ffmpeg's guess is far from the minute the file holds.
    const double guess = formatDuration(file);
    if (std::abs(guess - 60) < 10 || (guess < 60) != loud) {
        QFile::remove(file);
        return QString();
    }
    return file;
}

// ---- the picture's own span, every frame of every kind of source ----

// Sources whose picture does not fill the container: every tool works on the picture's own span,
// the one the card shows. Parts and clips hold its frames once each, their sound lasts as long as
// their picture, the clips' labels and the speech tools' cues lie within the card's length and
// count from the first frame.
void TestServiceSources::cutsFollowThePicture_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<int>>("bounds"); // clips: start and end of each, in seconds
    for (const char *source : {"late start", "long sound"}) {
        const QList<int> clips = QByteArray(source) == "late start" ? QList<int>{0, 10, 10, 20, 20, 30} : QList<int>{0, 10, 10, 20};
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo", "mp4_to_wav", "wav_to_clear", "wav_to_srt", "wav_to_text"})
            QTest::addRow("%s: %s", source, operation) << source << operation << (QByteArray(operation) == "getshort" ? clips : QList<int>());
    }
}

void TestServiceSources::cutsFollowThePicture()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    QFETCH(QList<int>, bounds);
    const QString video = skewedVideo(source);
    QVERIFY(!video.isEmpty());
    const double card = cardLength(video);
    QCOMPARE(card, source == QLatin1String("late start") ? 30.0 : 20.0);
    const double fps = source == QLatin1String("late start") ? 25 : 15;
    const int frames = int(std::lround(card * fps));
    // A cut's sound may end up to a frame from its picture's end (the picture ends with a whole frame).
    const double soundSlack = 1 / fps + 0.03;
    const QString out = env->path(QStringLiteral("picture/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')));
    QDir().mkpath(out);

    if (operation == QLatin1String("getshort")) {
        const QString id = QStringLiteral("skew%1").arg(source == QLatin1String("late start") ? 1 : 2);
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(id, video, out));
        QCOMPARE(answer["state"].toString(), QStringLiteral("done"));
        const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
        const QList<QVariantMap> clips = rows(db, qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id)));
        QCOMPARE(clips.size(), bounds.size() / 2);
        for (qsizetype i = 0; i < clips.size(); ++i) {
            const int start = bounds.at(2 * i), end = bounds.at(2 * i + 1);
            const JsonValue info = JsonValue::parse(clips.at(i).value("info").toString().toUtf8()).value_or(JsonValue());
            const QString topic = info["topic"].toString();
            static const QRegularExpression label(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d) 至 (\\d\\d:\\d\\d:\\d\\d)"));
            const QRegularExpressionMatch m = label.match(topic);
            QVERIFY2(m.hasMatch() && clockSeconds(m.captured(2)) <= card, qPrintable(topic));
            QCOMPARE(clockSeconds(m.captured(1)), double(start));
            QCOMPARE(clockSeconds(m.captured(2)), double(end));
            const QString clip = clips.at(i).value("path").toString();
            const QList<int> numbers = frameNumbers(clip);
            const QString run = runOf(numbers, int(std::lround(start * fps)), int(std::lround(end * fps)));
            QVERIFY2(run.isEmpty(), qPrintable(QStringLiteral("clip %1: %2").arg(i + 1).arg(run)));
            const Streams s = streamsOf(clip);
            QCOMPARE(s.frames, int(numbers.size()));
            QVERIFY2(std::abs(s.picture - (end - start)) <= 1 / fps && std::abs(s.sound - s.picture) <= soundSlack,
                     qPrintable(QStringLiteral("clip %1: picture %2 s, sound %3 s").arg(i + 1).arg(s.picture).arg(s.sound)));
        }
        return;
    }

    JsonValue form = toolJobForm(operation, video, out, QStringLiteral("skewed"), 4, 16); // 16: the numbered picture's height, no scaling
    form.insert("duration", card);
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), form);
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const QString result = answer["data"].toString();

    if (operation == QLatin1String("mp4_to_cutting")) {
        int next = 0;
        for (int i = 1; i <= 4; ++i) {
            const QString part = result + QStringLiteral("/skewed_%1.mp4").arg(i);
            const QList<int> numbers = frameNumbers(part);
            const QString run = runOf(numbers, next, next + int(numbers.size()));
            QVERIFY2(run.isEmpty(), qPrintable(QStringLiteral("part %1: %2").arg(i).arg(run)));
            QVERIFY2(std::abs(numbers.size() - frames / 4.0) <= 1,
                     qPrintable(QStringLiteral("part %1: %2 frames of %3").arg(i).arg(numbers.size()).arg(frames)));
            const Streams s = streamsOf(part);
            QCOMPARE(s.frames, int(numbers.size()));
            QVERIFY2(std::abs(s.picture - numbers.size() / fps) <= 0.5 / fps && std::abs(s.sound - s.picture) <= soundSlack,
                     qPrintable(QStringLiteral("part %1: picture %2 s, sound %3 s").arg(i).arg(s.picture).arg(s.sound)));
            next += int(numbers.size());
        }
        QCOMPARE(next, frames);
    } else if (operation == QLatin1String("mp4_to_yasuo")) {
        QCOMPARE(runOf(frameNumbers(result), 0, frames), QString());
        const Streams s = streamsOf(result);
        QCOMPARE(s.frames, frames);
        QVERIFY2(std::abs(s.picture - card) <= 0.5 / fps && std::abs(s.sound - s.picture) <= soundSlack,
                 qPrintable(QStringLiteral("picture %1 s, sound %2 s").arg(s.picture).arg(s.sound)));
    } else if (operation == QLatin1String("mp4_to_wav") || operation == QLatin1String("wav_to_clear")) {
        const Streams s = streamsOf(result);
        QVERIFY2(std::abs(s.sound - card) <= 0.03, qPrintable(QStringLiteral("sound %1 s").arg(s.sound)));
    } else {
        // The tone sounds 2 s out of every 3 from the first frame on: each cue begins with a tone.
        if (operation == QLatin1String("wav_to_text"))
            QVERIFY2(result.contains(QStringLiteral("时长 %1，").arg(QTime(0, 0).addSecs(int(card)).toString(QStringLiteral("HH:mm:ss")))), qPrintable(result));
        const std::optional<Cues> cues = cuesOf(operation, result);
        QVERIFY(cues);
        QVERIFY(cues->size() >= 5);
        for (const auto &cue : *cues) {
            const QString text = QStringLiteral("cue %1 - %2").arg(cue.first).arg(cue.second);
            QVERIFY2(cue.first >= 0 && cue.first < cue.second && cue.second <= card, qPrintable(text));
            const double onset = 3 * std::round(cue.first / 3);
            QVERIFY2(std::abs(cue.first - onset) <= (operation == QLatin1String("wav_to_text") ? 1.0 : 0.1), qPrintable(text));
        }
    }
}

// Sources as people record them: without sound, at a variable frame rate, at an odd size, with
// two sound tracks. Parts, clips and the compressed file hold every frame of theirs once, each at
// its own time from the first; the picture at the even size 4:2:0 needs, shown in the same shape;
// every sound track with its language, and no cover picture. A part begins with the frame
// nearest its share, a clip with the frame nearest its label's second.
// A row for each of the recorded `sources` (see recordedVideo) and each job that splits, clips or
// compresses it.
static void jobRows(std::initializer_list<const char *> sources)
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    for (const char *source : sources)
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
}

void TestServiceSources::recordedSourcesKeepEveryFrame_data()
{
    jobRows({"no sound", "variable rate", "odd size", "two tracks"});
}

void TestServiceSources::recordedSourcesKeepEveryFrame()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    everyFrameKept(recordedVideo(source), operation, 4, 0);
}

// Sources in the other containers the drop zone takes, most without an index to seek by (see
// recordedVideo): split in 3, clipped and compressed as the recorded sources are, each picture
// beginning with its sound. Their containers state lengths that differ from the card's by up to
// two frames (an FLV's counts from before its first frame), so a part or clip may begin a frame
// from the one the card's length gives; the parts still hold every frame once. The MPEG program
// and transport streams, the heaviest, are a test function of their own, which runs beside the
// others.
void TestServiceSources::programStreamsKeepEveryFrame_data()
{
    jobRows({"DVD", "DVD with AC-3", "one keyframe", "transport stream", "small MPEG"});
}

void TestServiceSources::programStreamsKeepEveryFrame()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    everyFrameKept(recordedVideo(source), operation, 3, 0);
}

void TestServiceSources::otherContainersKeepEveryFrame_data()
{
    jobRows({"FLV", "screen recording", "AVI", "WMV", "DivX AVI", "indexed WMV", "indexed FLV"});
}

void TestServiceSources::otherContainersKeepEveryFrame()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    everyFrameKept(recordedVideo(source), operation, 3, 0);
}

// The parts (`parts` of them), clips or compressed file made from the numbered source `video`:
// each holds the source frames it is to hold (its first and its end within `slack` frames), once
// each at its own time from the first, with every sound track, beginning and ending with its
// picture; the parts together hold every frame once.
void TestServiceSources::everyFrameKept(const QString &video, const QString &operation, int parts, int slack)
{
    QVERIFY(!video.isEmpty());
    const QList<double> times = frameTimes(video); // of source frame n, which shows n
    const double card = cardLength(video);
    const Streams original = streamsOf(video);
    QCOMPARE(original.frames, int(times.size()));
    // What the picture lasts: in an MP4 what the card says (its edit list), elsewhere its frames,
    // one after another, the last as long as the one before it, where the card may state more or
    // less (an FLV's file lasts from its sound's first sample on, a program stream's length is an
    // estimate from its last packs).
    const double length = video.endsWith(QLatin1String(".mp4")) || times.size() < 2 ? card : 2 * times.last() - times.at(times.size() - 2) - times.first();
    // The source frame nearest `t` seconds into the picture; past its end, the end.
    auto nearest = [&](double t) {
        if (t >= length - 1e-6)
            return int(times.size());
        const auto after = std::lower_bound(times.cbegin(), times.cend(), times.first() + t);
        const int i = int(after - times.cbegin());
        return i > 0 && (i == times.size() || times.first() + t - times.at(i - 1) < times.at(i) - times.first() - t) ? i - 1 : i;
    };
    struct Output
    {
        QString file;
        int first, last; // the source frames it holds: first up to last
    };
    QList<Output> outputs;
    const QString out = env->path(QStringLiteral("recorded/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')));
    QDir().mkpath(out);
    if (operation == QLatin1String("getshort")) {
        const QString id = QStringLiteral("rec%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())));
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(id, video, out));
        QVERIFY2(answer["state"].toString() == QLatin1String("done"), qPrintable(answer.dump()));
        const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
        for (const QVariantMap &clip : rows(db, qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id)))) {
            static const QRegularExpression label(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d) 至 (\\d\\d:\\d\\d:\\d\\d)"));
            const QRegularExpressionMatch m = label.match(JsonValue::parse(clip.value("info").toString().toUtf8()).value_or(JsonValue())["topic"].toString());
            QVERIFY(m.hasMatch());
            outputs << Output{clip.value("path").toString(), nearest(clockSeconds(m.captured(1))), nearest(clockSeconds(m.captured(2)))};
        }
        QCOMPARE(outputs.size(), 2);
    } else {
        // 1080: no smaller than any of the pictures, so that compression keeps its size.
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("recorded"), parts, 1080));
        QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
        if (operation == QLatin1String("mp4_to_yasuo"))
            outputs << Output{answer["data"].toString(), 0, int(times.size())};
        for (int k = 0; operation == QLatin1String("mp4_to_cutting") && k < parts; ++k)
            outputs << Output{answer["data"].toString() + QStringLiteral("/recorded_%1.mp4").arg(k + 1), nearest(k * length / parts),
                              nearest((k + 1) * length / parts)};
    }
    int next = 0; // the first frame the next part must hold
    for (const Output &o : std::as_const(outputs)) {
        const QString name = QFileInfo(o.file).fileName();
        const QList<int> numbers = frameNumbers(o.file);
        QVERIFY2(!numbers.isEmpty(), qPrintable(name + QStringLiteral(" holds no picture")));
        const int first = std::abs(numbers.first() - o.first) <= slack ? numbers.first() : o.first;
        const int last = std::abs(numbers.first() + int(numbers.size()) - o.last) <= slack ? numbers.first() + int(numbers.size()) : o.last;
        const QString run = runOf(numbers, first, last);
        QVERIFY2(run.isEmpty(), qPrintable(name + QStringLiteral(": ") + run));
        if (operation == QLatin1String("mp4_to_cutting")) {
            QVERIFY2(first == next, qPrintable(QStringLiteral("%1 begins with source frame %2, not %3").arg(name).arg(first).arg(next)));
            next = last;
        }
        const QList<double> own = frameTimes(o.file);
        QCOMPARE(own.size(), qsizetype(last - first));
        double longest = 0; // between two frames
        for (qsizetype j = 0; j < own.size(); ++j) {
            const double expected = times.at(first + j) - times.at(first);
            QVERIFY2(std::abs(own.at(j) - own.first() - expected) < 0.001,
                     qPrintable(QStringLiteral("%1: frame %2 at %3 s from the first, not %4 s").arg(name).arg(j).arg(own.at(j) - own.first()).arg(expected)));
            if (j > 0)
                longest = std::max(longest, own.at(j) - own.at(j - 1));
        }
        const Streams s = streamsOf(o.file);
        QCOMPARE(QSize(s.width, s.height), QSize(original.width / 2 * 2, original.height / 2 * 2));
        QVERIFY2(std::abs(s.aspect / original.aspect - 1) < 1e-6, qPrintable(QStringLiteral("%1: shown %2 to 1, not %3").arg(name).arg(s.aspect).arg(original.aspect)));
        QCOMPARE(s.videos, 1);
        QCOMPARE(s.tracks, original.tracks);
        if (original.tracks.isEmpty())
            continue;
        const double frame = longest > 0 ? longest : 0.04;
        QVERIFY2(std::abs(s.soundStart - s.pictureStart) <= frame && std::abs(s.sound - s.picture) <= frame + 0.03,
                 qPrintable(QStringLiteral("%1: picture %2 s from %3 s, sound %4 s from %5 s").arg(name).arg(s.picture).arg(s.pictureStart).arg(s.sound).arg(s.soundStart)));
    }
    if (operation == QLatin1String("mp4_to_cutting"))
        QCOMPARE(next, int(times.size()));
}

// Files that play everywhere though their container states no length: every tool and the
// short-video job take the length from the streams, to the end of the last frame and sample, and
// work as on any source, with the client's record of the file saying 0.0. The parts hold every
// frame once, the compressed file all of them, the extracted sound and the clips' and parts'
// sound last as long as their picture.
void TestServiceSources::sourcesWithoutAStatedLength_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    for (const char *source : {"webm stream", "stopped mkv"})
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo", "mp4_to_wav", "wav_to_clear", "wav_to_srt"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
}

void TestServiceSources::sourcesWithoutAStatedLength()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    const QString video = noLengthVideo(source);
    QVERIFY(!video.isEmpty());
    const int frames = int(frameNumbers(video).size());
    const double fps = 30, picture = frames / fps;
    const double soundSlack = 1 / fps + 0.03;
    const double card = cardLength(video);
    QCOMPARE(card, 0.0); // the client's record of a file whose container states no length
    const QString out = env->path(QStringLiteral("no-length/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')));
    QDir().mkpath(out);

    if (operation == QLatin1String("getshort")) {
        const QString id = QStringLiteral("nolength%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())));
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(id, video, out));
        QVERIFY2(answer["state"].toString() == QLatin1String("done"), qPrintable(answer.dump()));
        const QString db = env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db"));
        const QList<QVariantMap> clips = rows(db, qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id)));
        QCOMPARE(clips.size(), 2);
        for (const QVariantMap &clip : clips) {
            static const QRegularExpression label(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d) 至 (\\d\\d:\\d\\d:\\d\\d)"));
            const QRegularExpressionMatch m = label.match(JsonValue::parse(clip.value("info").toString().toUtf8()).value_or(JsonValue())["topic"].toString());
            QVERIFY(m.hasMatch());
            const double start = clockSeconds(m.captured(1)), end = clockSeconds(m.captured(2));
            QVERIFY2(end <= picture, qPrintable(m.captured(0)));
            const QString file = clip.value("path").toString();
            const QString run = runOf(frameNumbers(file), int(std::lround(start * fps)), int(std::lround(end * fps)));
            QVERIFY2(run.isEmpty(), qPrintable(QFileInfo(file).fileName() + QStringLiteral(": ") + run));
            const Streams s = streamsOf(file);
            QVERIFY2(std::abs(s.sound - s.picture) <= soundSlack, qPrintable(QStringLiteral("%1: picture %2 s, sound %3 s").arg(file).arg(s.picture).arg(s.sound)));
        }
        return;
    }

    JsonValue form = toolJobForm(operation, video, out, QStringLiteral("nolength"), 3, 16); // 16: the picture's height, no scaling
    form.insert("duration", card);
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), form);
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const QString result = answer["data"].toString();
    if (operation == QLatin1String("mp4_to_cutting")) {
        int next = 0;
        for (int i = 1; i <= 3; ++i) {
            const QString part = result + QStringLiteral("/nolength_%1.mp4").arg(i);
            const QList<int> numbers = frameNumbers(part);
            const QString run = runOf(numbers, next, next + int(numbers.size()));
            QVERIFY2(run.isEmpty(), qPrintable(QStringLiteral("part %1: %2").arg(i).arg(run)));
            QVERIFY2(std::abs(numbers.size() - frames / 3.0) <= 1, qPrintable(QStringLiteral("part %1: %2 frames of %3").arg(i).arg(numbers.size()).arg(frames)));
            const Streams s = streamsOf(part);
            QCOMPARE(s.frames, int(numbers.size()));
            QVERIFY2(std::abs(s.sound - s.picture) <= soundSlack, qPrintable(QStringLiteral("part %1: picture %2 s, sound %3 s").arg(i).arg(s.picture).arg(s.sound)));
            next += int(numbers.size());
        }
        QCOMPARE(next, frames);
    } else if (operation == QLatin1String("mp4_to_yasuo")) {
        QCOMPARE(runOf(frameNumbers(result), 0, frames), QString());
        const Streams s = streamsOf(result);
        QCOMPARE(s.frames, frames);
        QVERIFY2(std::abs(s.picture - picture) <= 0.5 / fps && std::abs(s.sound - s.picture) <= soundSlack,
                 qPrintable(QStringLiteral("picture %1 s, sound %2 s").arg(s.picture).arg(s.sound)));
    } else if (operation == QLatin1String("wav_to_srt")) {
        const std::optional<Cues> cues = cuesOf(operation, result);
        QVERIFY(cues);
        for (const auto &cue : *cues)
            QVERIFY2(cue.first < cue.second && cue.second <= picture + 0.001, qPrintable(QStringLiteral("cue %1 - %2 s").arg(cue.first).arg(cue.second)));
        QVERIFY(cues->size() >= 2);
    } else {
        const Streams s = streamsOf(result);
        QVERIFY2(std::abs(s.sound - picture) <= 0.002, qPrintable(QStringLiteral("sound %1 s of a picture of %2 s").arg(s.sound).arg(picture)));
    }
}

// An interlaced source (1080i, top field first, its field order stated; PAL DV, bottom field
// first, stating none; a recording that turns from progressive to interlaced or back) is
// deinterlaced where its frames are woven, a frame for each frame, in its parts, clips and
// compressed file: ffmpeg's idet finds their frames, shown one after another, progressive, as
// they are marked, where they held the two fields woven in frames marked progressive, combed
// wherever the picture moves (the woven half of a recording whose stream states progressive).
// Every frame is kept once, with its number.
void TestServiceSources::interlacedPicturesPlayRight_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("frames");
    for (const char *source : {"1080i MPEG-PS", "PAL DV AVI", "progressive then interlaced MPEG-PS", "interlaced then progressive MPEG-PS"}) {
        // The clips of 8 s leave out what lies past their whole seconds.
        const bool changing = QByteArray(source).contains(" then ");
        const int frames = changing ? 200 : 100;
        QTest::addRow("%s: splitting", source) << source << "mp4_to_cutting" << frames;
        QTest::addRow("%s: compression", source) << source << "mp4_to_yasuo" << frames;
        if (!changing)
            QTest::addRow("%s: short video", source) << source << "getshort" << frames;
    }
}

void TestServiceSources::interlacedPicturesPlayRight()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    QFETCH(int, frames);
    const QString video = interlacedVideo(source);
    QVERIFY(!video.isEmpty());
    const Streams original = streamsOf(video);
    const QString out = env->path(QStringLiteral("interlaced/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char(':'), QLatin1Char('_')));
    QDir().mkpath(out);
    QStringList outputs;
    if (operation == QLatin1String("getshort")) {
        const QString id = QStringLiteral("interlaced%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())));
        const JsonValue answer = job(QStringLiteral("/v1/getshort"), shortJobForm(id, video, out));
        QVERIFY2(answer["state"].toString() == QLatin1String("done"), qPrintable(answer.dump()));
        for (const QVariantMap &clip : rows(env->path(QStringLiteral("appdata/ZelvaroAI/config/zelvaroai.db")),
                                            qPrintable(QStringLiteral("SELECT * FROM short_videos WHERE cid='%1' ORDER BY rowid").arg(id))))
            outputs << clip.value("path").toString();
        QCOMPARE(outputs.size(), 2);
    } else {
        // 压缩至 1080 keeps the picture's size: a smaller one would blend the fields it scales.
        const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("interlaced"), 3, 1080));
        QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
        if (operation == QLatin1String("mp4_to_yasuo"))
            outputs << answer["data"].toString();
        for (int k = 1; operation == QLatin1String("mp4_to_cutting") && k <= 3; ++k)
            outputs << answer["data"].toString() + QStringLiteral("/interlaced_%1.mp4").arg(k);
    }
    const Fields fields = fieldsOf(outputs);
    QVERIFY2(fields.seen() == frames && fields.progressive >= frames - 5,
             qPrintable(QStringLiteral("%1 frames woven top field first, %2 bottom first, %3 progressive, %4 undetermined")
                            .arg(fields.top).arg(fields.bottom).arg(fields.progressive).arg(fields.undetermined)));
    int next = 0;
    for (const QString &output : std::as_const(outputs)) {
        const QString name = QFileInfo(output).fileName();
        QCOMPARE(fieldOrder(output), QStringLiteral("progressive"));
        const Streams s = streamsOf(output);
        QCOMPARE(QSize(s.width, s.height), QSize(original.width, original.height));
        QVERIFY2(std::abs(s.aspect / original.aspect - 1) < 1e-6, qPrintable(QStringLiteral("%1: shown %2 to 1, not %3").arg(name).arg(s.aspect).arg(original.aspect)));
        if (operation == QLatin1String("mp4_to_yasuo")) {
            QCOMPARE(s.frames, frames);
            continue;
        }
        const QList<int> numbers = frameNumbers(output, kNumberRegion);
        QVERIFY2(!numbers.isEmpty() && numbers.first() == next, qPrintable(QStringLiteral("%1 begins with frame %2, not %3").arg(name).arg(numbers.value(0)).arg(next)));
        const QString run = runOf(numbers, next, next + int(numbers.size()));
        QVERIFY2(run.isEmpty(), qPrintable(name + QStringLiteral(": ") + run));
        next += int(numbers.size());
    }
    if (operation != QLatin1String("mp4_to_yasuo"))
        QCOMPARE(next, frames);
}

// ---- reading the source: by its index, once for all parts ----

// A split reads the source once, however many parts it makes: where ffmpeg can seek the file by its
// index (a WMV's index object, an FLV's keyframe index) each part is read from the keyframe before
// it, and a file without one is decoded about once for all its parts, where each part decoded it
// from its start before (30 parts of a DVD's program stream: 15 times); where its packets carry
// their own times (a program or transport stream, an FLV) in readings side by side, none of them
// of the whole file, which a single reading was before. The parts hold every frame once, with its
// sound (everyFrameKept); the reports of the service's ffmpeg runs say what each was asked and how
// many of the source's frames it decoded, a keyframe a second in the indexed files; without an
// index each frame once and less than half a second more for each reading (from the keyframe
// before its first part, with the sound a little before, to the last frame it needs).
void TestServiceSources::splitsReadTheSourceOnce_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("seeks");      // by the file's index
    QTest::addColumn<bool>("sideBySide"); // in readings of its own stretches, its packets carrying their times
    QTest::newRow("indexed WMV in 3") << "indexed WMV" << 3 << true << false;
    QTest::newRow("indexed FLV in 3") << "indexed FLV" << 3 << true << false;
    QTest::newRow("DVD in 30") << "DVD" << 30 << false << true;
    QTest::newRow("transport stream in 10") << "transport stream" << 10 << false << true;
    QTest::newRow("FLV without an index in 30") << "FLV" << 30 << false << true;
    QTest::newRow("DivX AVI in 10") << "DivX AVI" << 10 << false << false;
}

void TestServiceSources::splitsReadTheSourceOnce()
{
    QFETCH(QString, source);
    QFETCH(int, parts);
    QFETCH(bool, seeks);
    QFETCH(bool, sideBySide);
    const QString video = recordedVideo(source);
    QVERIFY(!video.isEmpty());
    const int frames = int(frameTimes(video).size());
    const QString reports = env->path(QStringLiteral("reports"));
    {
        const auto restorePath = reportingFfmpeg(env->path(QStringLiteral("reporting")), reports);
        everyFrameKept(video, QStringLiteral("mp4_to_cutting"), parts, 0);
        if (QTest::currentTestFailed())
            return;
    }
    qint64 decoded = 0, most = 0;
    int seeking = 0, reading = 0;
    for (const FfmpegRun &run : ffmpegRuns(reports, video)) {
        decoded += run.decoded;
        most = std::max(most, run.decoded);
        qsizetype input = run.command.indexOf(QStringLiteral(" -i ") + video);
        if (input < 0)
            input = run.command.indexOf(QStringLiteral(" -i pipe:0"));
        if (input < 0)
            continue;
        ++reading;
        const qsizetype seek = run.command.indexOf(QStringLiteral(" -ss "));
        if (seek >= 0 && seek < input)
            ++seeking;
    }
    QVERIFY(reading > 0);
    if (seeks) {
        // Every part after the first seeks by the index, and reads from the keyframe before it.
        QVERIFY2(seeking >= parts - 1, qPrintable(QStringLiteral("%1 of %2 runs seek before they read").arg(seeking).arg(reading)));
        QVERIFY2(decoded <= frames + parts * 25, qPrintable(QStringLiteral("%1 frames decoded for %2").arg(decoded).arg(frames)));
    } else {
        QVERIFY2(decoded <= frames + reading * 12, qPrintable(QStringLiteral("%1 frames decoded for %2 in %3 runs").arg(decoded).arg(frames).arg(reading)));
        // Side by side: none reads all of it.
        QVERIFY2(!sideBySide || (reading >= 2 && most < frames), qPrintable(QStringLiteral("%1 runs, one decoded %2 of %3 frames").arg(reading).arg(most).arg(frames)));
    }
}

// A split's readings at once share the machine's cores, each ffmpeg's decoder, filters and
// encoders told their threads (ffmpeg's own, a decoder's thread for each core and x264's one and a
// half, sized their frames by them: eight readings of a 1080p picture held 7 GB), and still go
// side by side: read from within, or cut part by part by the index.
void TestServiceSources::splitsShareTheCores_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("parts");
    // In 30 most of the DVD's readings give several parts and take every core: they may all go
    // one after another.
    QTest::addColumn<bool>("sideBySide");
    QTest::newRow("DVD in 30") << "DVD" << 30 << false;
    QTest::newRow("DVD in 10") << "DVD" << 10 << true;
    QTest::newRow("indexed WMV in 10") << "indexed WMV" << 10 << true;
    QTest::newRow("indexed FLV in 10") << "indexed FLV" << 10 << true;
}

void TestServiceSources::splitsShareTheCores()
{
    QFETCH(QString, source);
    QFETCH(int, parts);
    QFETCH(bool, sideBySide);
    const QString video = recordedVideo(source);
    QVERIFY(!video.isEmpty());
    const QString folder = env->path(QStringLiteral("sharing/%1").arg(source).replace(QLatin1Char(' '), QLatin1Char('_')));
    const QString log = folder + QStringLiteral("/runs.txt");
    QFile::remove(log);
    {
        // Each ffmpeg's start and end, in nanoseconds, and its arguments.
        const QByteArray ffmpeg = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")));
        const auto restorePath = wrapperInPath(QStringLiteral("ffmpeg"), folder,
                                               "start=$(date +%s%N); '" + ffmpeg + "' \"$@\"; rc=$?; echo \"$start $(date +%s%N) $*\" >> '"
                                                   + QFile::encodeName(log) + "'; exit $rc");
        everyFrameKept(video, QStringLiteral("mp4_to_cutting"), parts, 0);
        if (QTest::currentTestFailed())
            return;
    }
    QFile runs(log);
    QVERIFY(runs.open(QIODevice::ReadOnly));
    const int cores = QThread::idealThreadCount();
    static const QRegularExpression threadsOption(QStringLiteral(" -threads (\\d+)"));
    QList<QPair<qint64, int>> changes; // the threads that start (above 0) or end (below) then
    int readings = 0;
    QString untold; // a reading whose decoder or encoders take ffmpeg's own threads
    for (const QByteArray &line : runs.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The readings that write parts (not the client's look at the file for its card).
        if ((!text.contains(QStringLiteral(" -i ") + video) && !text.contains(QStringLiteral(" -i pipe:0"))) || !text.contains(QStringLiteral("/recorded/")))
            continue;
        ++readings;
        const QStringList words = text.split(QLatin1Char(' '));
        int threads = cores; // ffmpeg's own: a decoder's thread for each core, and more
        QList<int> given;
        for (QRegularExpressionMatchIterator it = threadsOption.globalMatch(text); it.hasNext();)
            given << it.next().captured(1).toInt();
        if (!given.isEmpty())
            threads = *std::max_element(given.cbegin(), given.cend());
        if (given.size() < 2) // the decoder's and at least one encoder's
            untold = text;
        changes << qMakePair(words.at(0).toLongLong(), threads) << qMakePair(words.at(1).toLongLong(), -threads);
    }
    QVERIFY(readings >= 2);
    std::sort(changes.begin(), changes.end(), [](const auto &a, const auto &b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    int busy = 0, most = 0, atOnce = 0, mostAtOnce = 0;
    for (const auto &change : std::as_const(changes)) {
        busy += change.second;
        atOnce += change.second > 0 ? 1 : -1;
        most = std::max(most, busy);
        mostAtOnce = std::max(mostAtOnce, atOnce);
    }
    QVERIFY2(most <= cores, qPrintable(QStringLiteral("%1 threads at once on %2 cores, in %3 readings").arg(most).arg(cores).arg(mostAtOnce)));
    QVERIFY2(!sideBySide || cores < 2 || mostAtOnce >= 2, qPrintable(QStringLiteral("%1 readings, never two at once").arg(readings)));
    QVERIFY2(untold.isEmpty(), qPrintable(QStringLiteral("a reading with threads not its own: ") + untold));
}

// How many readings go at once and with how many threads, where memory is plenty and where it is
// short: the threads add up to the cores, or fewer where even one reading with them all would not
// fit; the readings at once hold no more than the split may, which is at most a quarter of the
// machine and half of what is free; a reading of several parts fits alone.
void TestServiceSources::splitsWithinTheirMemory_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("cores");
    QTest::addColumn<qint64>("total");     // the machine's memory, in MiB
    QTest::addColumn<qint64>("available"); // of which free
    QTest::addColumn<int>("leastAtOnce");
    QTest::newRow("1080p in 10 on 16 cores") << QSize(1920, 1080) << 10 << 16 << qint64(24576) << qint64(20000) << 3;
    QTest::newRow("1080p in 2 on 16 cores") << QSize(1920, 1080) << 2 << 16 << qint64(24576) << qint64(20000) << 2;
    QTest::newRow("DVD in 30 on 16 cores") << QSize(720, 576) << 30 << 16 << qint64(24576) << qint64(20000) << 2;
    QTest::newRow("1080p in 30, a laptop of 8 GB") << QSize(1920, 1080) << 30 << 8 << qint64(8192) << qint64(5000) << 2;
    QTest::newRow("1080p in 30, 2 GB free") << QSize(1920, 1080) << 30 << 16 << qint64(24576) << qint64(2048) << 1;
    QTest::newRow("4K in 10, a laptop of 4 GB") << QSize(3840, 2160) << 10 << 8 << qint64(4096) << qint64(3000) << 1;
    QTest::newRow("small picture in 30 on 16 cores") << QSize(352, 288) << 30 << 16 << qint64(24576) << qint64(20000) << 2;
}

void TestServiceSources::splitsWithinTheirMemory()
{
    QFETCH(QSize, picture);
    QFETCH(int, readings);
    QFETCH(int, cores);
    QFETCH(qint64, total);
    QFETCH(qint64, available);
    QFETCH(int, leastAtOnce);
    stubmedia::Media m;
    m.width = picture.width();
    m.height = picture.height();
    platform::MemorySize machine;
    machine.total = total << 20;
    machine.available = available << 20;
    const qint64 budget = stubmedia::splitMemory(m, cores, machine);
    QVERIFY(budget <= machine.total / 4 && budget <= machine.available / 2);
    const stubmedia::ReadingShare share = stubmedia::shareReadings(m, readings, cores, budget);
    const qsizetype atOnce = share.threads.size();
    QVERIFY2(atOnce >= leastAtOnce && atOnce <= std::min(readings, cores), qPrintable(QStringLiteral("%1 readings at once").arg(atOnce)));
    const int threads = std::accumulate(share.threads.cbegin(), share.threads.cend(), 0);
    qint64 held = 0;
    for (const int t : share.threads)
        held += stubmedia::readingMemory(m, t, 1);
    const QString heldText = QStringLiteral("%1 MiB at once of %2 MiB, %3 threads").arg(held >> 20).arg(budget >> 20).arg(threads);
    if (atOnce > 1 || stubmedia::readingMemory(m, cores, 1) <= budget)
        QCOMPARE(threads, cores);
    if (stubmedia::readingMemory(m, 1, 1) <= budget)
        QVERIFY2(held <= budget, qPrintable(heldText));
    else // alone, with as few threads as can be
        QCOMPARE(threads, 1);
    QVERIFY(share.encoders >= 1);
    QVERIFY(share.encoders == 1 || stubmedia::readingMemory(m, share.threads.last(), share.encoders) <= budget);
    // Less memory, no more readings at once.
    platform::MemorySize smaller = machine;
    smaller.total /= 2;
    smaller.available /= 2;
    QVERIFY(stubmedia::shareReadings(m, readings, cores, stubmedia::splitMemory(m, cores, smaller)).threads.size() <= atOnce);
}

// A Matroska file with its cues, an AVI with its index: the probe reads the first frames and the
// last seconds by the index, not every packet of the file, and the parts stay exact.
void TestServiceSources::indexedSourceReadByItsIndex_data()
{
    QTest::addColumn<QString>("container");
    QTest::newRow("MKV with cues") << "mkv";
    QTest::newRow("AVI with its index") << "avi";
}

void TestServiceSources::indexedSourceReadByItsIndex()
{
    QFETCH(QString, container);
    const QString video = media + QStringLiteral("/indexed.") + container;
    if (!QFileInfo::exists(video))
        QVERIFY(makeNumberedVideo(video, 12, QStringLiteral("25"), QStringLiteral("sine=frequency=440:sample_rate=48000"),
                                  container == QLatin1String("avi") ? QStringList{"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"}
                                                                    : QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
    // A program of ffprobe's name first in PATH notes each reading of packets.
    const QString folder = env->path(QStringLiteral("indexed-probe/%1").arg(container));
    const QString log = folder + QStringLiteral("/readings.txt");
    QFile::remove(log);
    const auto restorePath = wrapperInPath(QStringLiteral("ffprobe"), folder, "case \"$*\" in *packet=*) echo \"$*\" >> '" + QFile::encodeName(log) + "';; esac");
    const QString out = env->path(QStringLiteral("indexed/%1").arg(container));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(QStringLiteral("mp4_to_cutting"), video, out, QStringLiteral("indexed"), 3, 16));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    QFile readings(log);
    QVERIFY(readings.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = readings.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.contains(QFile::encodeName(video)))
            QVERIFY2(line.contains("-read_intervals"), line.constData());
    int next = 0;
    for (int i = 1; i <= 3; ++i) {
        const QList<int> numbers = frameNumbers(answer["data"].toString() + QStringLiteral("/indexed_%1.mp4").arg(i));
        QCOMPARE(runOf(numbers, next, next + 100), QString());
        next += 100;
    }
}

// A source without an index whose sound covers only some of its parts (it begins late, or ends
// early): the parts outside it hold their picture alone, as the parts of an MP4 do, every frame
// once; those within it, their sound.
void TestServiceSources::partsBeyondTheSound_data()
{
    QTest::addColumn<double>("from"); // 5 s of sound in 12 s of picture, in a DVD's program stream
    QTest::addColumn<QList<bool>>("sounding"); // which of 4 parts of 3 s have sound
    QTest::newRow("sound ending at 5 s") << 0.0 << QList<bool>{true, true, false, false};
    QTest::newRow("sound from 7 s on") << 7.0 << QList<bool>{false, false, true, true};
}

void TestServiceSources::partsBeyondTheSound()
{
    QFETCH(double, from);
    QFETCH(QList<bool>, sounding);
    const QString video = media + QStringLiteral("/beyond_%1.mpg").arg(from);
    if (!QFileInfo::exists(video)) {
        const QString picture = media + QStringLiteral("/beyond-picture.mpg");
        const auto removePicture = qScopeGuard([&] { QFile::remove(picture); });
        QVERIFY(QFileInfo::exists(picture)
                || makeNumberedVideo(picture, 12, QStringLiteral("25"), QString(), {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-f", "dvd"}));
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", picture, "-itsoffset", QString::number(from), "-f",
                                                              "lavfi", "-t", "5", "-i", "sine=frequency=440:sample_rate=48000", "-map", "0:v", "-map",
                                                              "1:a", "-c:v", "copy", "-c:a", "mp2", "-f", "dvd", "-y", video}),
                 0);
    }
    const QString out = env->path(QStringLiteral("beyond/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(QStringLiteral("mp4_to_cutting"), video, out, QStringLiteral("beyond"), 4, 16));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    int next = 0;
    for (int k = 0; k < 4; ++k) {
        const QString part = answer["data"].toString() + QStringLiteral("/beyond_%1.mp4").arg(k + 1);
        const QList<int> numbers = frameNumbers(part);
        QCOMPARE(runOf(numbers, next, next + 75), QString());
        next += 75;
        QCOMPARE(streamsOf(part).tracks.size(), qsizetype(sounding.at(k) ? 1 : 0));
    }
}

// ---- the sound ----

// 语音转文字, 语音转字幕, 视频提取音频文件 and 人声提取 on a video without sound say so in the user's
// words, and write nothing.
void TestServiceSources::silentVideoInTheUsersWords_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("speech to text") << "wav_to_text" << "该视频没有声音，无法转成文字";
    QTest::newRow("speech to subtitles") << "wav_to_srt" << "该视频没有声音，无法生成字幕";
    QTest::newRow("audio extraction") << "mp4_to_wav" << "该视频没有声音，无法提取音频";
    QTest::newRow("voice extraction") << "wav_to_clear" << "该视频没有声音，无法提取人声";
}

void TestServiceSources::silentVideoInTheUsersWords()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);
    const QString video = recordedVideo(QStringLiteral("no sound"));
    QVERIFY(!video.isEmpty());
    const QString out = env->path(QStringLiteral("silent/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QDir().mkpath(out);
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out + QStringLiteral("/deeper"), QStringLiteral("silent"), 3, 48));
    QVERIFY2(answer.contains("data") && answer["data"].isNull(), qPrintable(answer.dump()));
    QCOMPARE(answer["error"].toString(), error);
    QCOMPARE(entriesBelow(out), QStringList());
}

// 视频提取音频文件 and 人声提取 of a video whose sound begins 0.5 s after its picture and ends 1 s
// before it: the WAV is on the picture's time, silent until the sound begins and after it ends,
// the picture's 8 s in all, to the sample; the tone burst 2 s into the picture lies there. Sound in
// PCM keeps every sample's place; through AAC or the voice's filters, within a millisecond.
void TestServiceSources::lateSoundKeepsItsPlace_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("slack"); // samples
    QTest::addColumn<int>("sound"); // where the hum begins, the burst begins and the hum ends, in samples
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("end");
    // A Matroska file counts in milliseconds: its sound is placed to within half of one.
    for (const char *source : {"mov", "mp4", "mkv stream", "sound first mkv stream"}) {
        const bool early = QByteArray(source).startsWith("sound first");
        const int sound = early ? 0 : 24000, burst = early ? 48960 : 96000, end = early ? 288960 : 336000;
        const bool aac = QByteArray(source) == "mp4", mkv = QByteArray(source).contains("mkv");
        QTest::addRow("%s, %s: audio extraction", source, aac ? "AAC" : "PCM") << source << "mp4_to_wav" << (aac || mkv ? 48 : 0) << sound << burst << end;
        QTest::addRow("%s, %s: voice extraction", source, aac ? "AAC" : "PCM") << source << "wav_to_clear" << 48 << sound << burst << end;
    }
}

void TestServiceSources::lateSoundKeepsItsPlace()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    QFETCH(int, slack);
    QFETCH(int, sound);
    QFETCH(int, burst);
    QFETCH(int, end);
    const QString video = lateSoundVideo(source);
    QVERIFY(!video.isEmpty());
    const QString out = env->path(QStringLiteral("late-sound/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("late"), 3, 48));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const QString wav = answer["data"].toString();
    QCOMPARE(streamsOf(wav).rate, 48000);
    const QList<qint16> samples = samplesOf(wav);
    QCOMPARE(samples.size(), qsizetype(8 * 48000));
    // The hum (at least 1,300 through the filters) until 6.5 s of sound, the burst (16,000) 1.5 s
    // into the sound, each on the picture's time.
    const qsizetype heard = firstAbove(samples, 600), loud = firstAbove(samples, 8000);
    QVERIFY2(std::abs(heard - sound) <= slack, qPrintable(QStringLiteral("the sound begins at sample %1, not %2").arg(heard).arg(sound)));
    QVERIFY2(std::abs(loud - burst) <= slack, qPrintable(QStringLiteral("the burst begins at sample %1, not %2").arg(loud).arg(burst)));
    // Silence until the sound begins and after it ends, but for what AAC smears around its ends.
    QCOMPARE(loudest(samples, 0, sound - 1200), 0);
    QCOMPARE(loudest(samples, end + 1200, samples.size()), 0);
    QVERIFY(loudest(samples, end - 6000, end - 1000) > 600);
}

// 视频提取音频文件 and 人声提取 put the sound on the picture's time as ffmpeg plays the file, by the
// streams' first decoded frames: a tone made to begin with the picture's frame 50 begins 2 s into
// the WAV, to a millisecond (7 ms before in the WebM, whose muxer puts the picture 7 ms after the
// sound's first sample). A WMA decoder gives its first samples two packets in (86
// ms, where the stream states 0, its picture 43 ms); an Opus sound read from a seek lands 20 ms
// early.
void TestServiceSources::soundOnThePicturesTime_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("expected"); // the tone's first sample
    for (const char *container : {"WMV", "MKV", "AVI", "WebM"})
        for (const char *operation : {"mp4_to_wav", "wav_to_clear"})
            QTest::addRow("%s: %s", container, operation) << container << operation << (QByteArray(container) == "WebM" ? 96000 - 336 : 96000);
}

void TestServiceSources::soundOnThePicturesTime()
{
    QFETCH(QString, container);
    QFETCH(QString, operation);
    QFETCH(int, expected);
    const QString video = media + QStringLiteral("/in-time.") + container.toLower();
    if (!QFileInfo::exists(video)) {
        QStringList encoding{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};
        if (container == QLatin1String("WMV"))
            encoding = {"-c:v", "wmv2", "-c:a", "wmav2"};
        else if (container == QLatin1String("AVI"))
            encoding = {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"};
        else if (container == QLatin1String("WebM"))
            encoding = {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"};
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f",
                                                                         "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\,2\\,2.1):s=48000", "-t", "4"}
                                                                 + encoding + QStringList{"-y", video}),
                 0);
    }
    const QString out = env->path(QStringLiteral("in-time/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_')));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, video, out, QStringLiteral("in-time"), 3, 48));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const QList<qint16> samples = samplesOf(answer["data"].toString());
    const qsizetype tone = firstAbove(samples, 4000);
    QVERIFY2(std::abs(tone - expected) <= 48, qPrintable(QStringLiteral("the tone begins at sample %1, not %2").arg(tone).arg(expected)));
}

// A minute of sound whose length ffmpeg only guesses, too short or too long, is taken whole by
// every sound tool: 视频提取音频文件 and 人声提取 write every sample it decodes to, 语音转字幕 and
// 语音转文字 find every stretch to the last, which ends with the file.
void TestServiceSources::guessedLengthIsNotTheFiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("stretches");
    for (const char *source : {"MP3 without a Xing header, loud first", "MP3 without a Xing header, quiet first", "ADTS, loud first"})
        for (const char *operation : {"mp4_to_wav", "wav_to_clear", "wav_to_srt", "wav_to_text"})
            QTest::addRow("%s: %s", source, operation) << source << operation << (QByteArray(source).contains("loud first") ? 29 : 28);
}

void TestServiceSources::guessedLengthIsNotTheFiles()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    QFETCH(int, stretches);
    const QString sound = guessedLengthSound(source);
    QVERIFY(!sound.isEmpty());
    const QList<qint16> decoded = samplesOf(sound);
    QVERIFY(std::abs(decoded.size() - 60 * 44100) < 4096);
    const QString out = env->path(QStringLiteral("guessed/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_')));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, sound, out, QStringLiteral("guessed"), 3, 48));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const QString result = answer["data"].toString();
    if (operation == QLatin1String("mp4_to_wav") || operation == QLatin1String("wav_to_clear")) {
        const QList<qint16> samples = samplesOf(result);
        QCOMPARE(samples.size(), decoded.size());
        // The last stretch is there, to the end.
        QVERIFY(loudest(samples, samples.size() - 22050, samples.size() - 2205) > 3000);
        if (operation == QLatin1String("mp4_to_wav"))
            QVERIFY(samples == decoded);
        return;
    }
    if (operation == QLatin1String("wav_to_text"))
        QVERIFY2(result.startsWith(QStringLiteral("（本机离线识别）《%1》，时长 00:01:00，共 %2 段语音。").arg(QFileInfo(sound).fileName()).arg(stretches)),
                 qPrintable(result.section(QLatin1Char('\n'), 0, 0)));
    const std::optional<Cues> found = cuesOf(operation, result);
    QVERIFY(found);
    const Cues &cues = *found;
    QCOMPARE(cues.size(), qsizetype(stretches));
    // Each stretch of a second from 5 s on, where it is: the subtitles to a few hundredths, the
    // text to the second.
    const double within = operation == QLatin1String("wav_to_srt") ? 0.05 : 1.0;
    for (int k = 0; k < 28; ++k) {
        const QPair<double, double> cue = cues.at(cues.size() - 28 + k);
        QVERIFY2(std::abs(cue.first - (5 + 2 * k)) <= within && std::abs(cue.second - (6 + 2 * k)) <= within,
                 qPrintable(QStringLiteral("stretch %1: %2 - %3 s").arg(k).arg(cue.first).arg(cue.second)));
    }
}

// Sound files of other kinds, 30 s of a tone of 1 s and a pause of 1 s, come out whole and on
// their own time from 视频提取音频文件 and 人声提取: each tone where it began and ended in the
// source, to a millisecond, and the WAV as long as the source, or up to the codec's last frame
// more. "WMA" (WMA two at 48 kHz in ASF, whose decoder gives nothing for the first packet, the
// encoder's padding, and each frame a packet late), "RealAudio" (RealAudio 1.0 at 8 kHz, .ra,
// whose packets all state the time of the first; its encoder delays the sound by a frame, 20 ms,
// as every player plays it).
void TestServiceSources::soundFilesOnTheirOwnTime_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("delay"); // ms
    for (const char *source : {"WMA", "RealAudio"})
        for (const char *operation : {"mp4_to_wav", "wav_to_clear"})
            QTest::addRow("%s: %s", source, operation) << source << operation << (QByteArray(source) == "WMA" ? 0 : 20);
}

void TestServiceSources::soundFilesOnTheirOwnTime()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    QFETCH(int, delay);
    const bool wma = source == QLatin1String("WMA");
    const int rate = wma ? 48000 : 8000;
    const QString sound = media + (wma ? QStringLiteral("/own-time.wma") : QStringLiteral("/own-time.ra"));
    if (!QFileInfo::exists(sound))
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                                         QStringLiteral("aevalsrc=0.5*sin(2*PI*440*t)*lt(mod(t\\,2)\\,1):s=%1:d=30").arg(rate)}
                                                                 + (wma ? QStringList{"-c:a", "wmav2", "-b:a", "128k"} : QStringList{"-c:a", "real_144", "-f", "rm"})
                                                                 + QStringList{"-y", sound}),
                 0);
    const QString out = env->path(QStringLiteral("own-time/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_')));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, sound, out, QStringLiteral("own-time"), 3, 48));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    QCOMPARE(streamsOf(answer["data"].toString()).rate, rate);
    const QList<qint16> samples = samplesOf(answer["data"].toString());
    const qsizetype ms = rate / 1000;
    QVERIFY2(samples.size() >= 30 * rate - ms && samples.size() <= 30 * rate + 50 * ms,
             qPrintable(QStringLiteral("%1 s of sound, not 30 s").arg(double(samples.size()) / rate, 0, 'f', 4)));
    // Each tone from 2 s to 28 s: where it begins and, after its last loud sample, ends.
    for (int k = 1; k < 15; ++k) {
        const qsizetype begins = firstAbove(samples, 6000, (2 * k - 1) * rate + rate / 2);
        qsizetype ends = begins;
        for (qsizetype i = std::max<qsizetype>(0, begins); i < std::min<qsizetype>(samples.size(), (2 * k + 1) * rate + rate / 2); ++i)
            if (std::abs(int(samples.at(i))) > 6000)
                ends = i;
        QVERIFY2(std::abs(begins - 2 * k * rate - delay * ms) <= ms && std::abs(ends - (2 * k + 1) * rate - delay * ms) <= ms,
                 qPrintable(QStringLiteral("the tone of %1 s lies from %2 s to %3 s").arg(2 * k).arg(double(begins) / rate, 0, 'f', 4).arg(double(ends) / rate, 0, 'f', 4)));
    }
}

// Whole files that state no size, or a length longer than their streams, as programs that write
// to a pipe or stream to disk, and recorders that state the length they planned, write them: 5 s
// of numbered video at 25 frames a second with a tone, "piped AVI" (Motion JPEG and PCM, its RIFF
// and movi sizes all ones, no index), "piped WMV" (WMV2 and WMA marked as a broadcast, its file
// size 0), "FLV stated longer" (H.264 and AAC, its metadata stating 15 s), "WMV stated longer"
// (its properties 10 s more), "MKV stated longer" (its segment's duration 15 s); and 5 s of a tone
// of 1 s and a pause of 1 s, "piped WAV" (its RIFF and data sizes all ones; ffmpeg reads no AIFF
// written to a pipe, whose sizes are 0), "RF64 WAV" (the same all ones, its real sizes in its
// ds64 chunk, as a WAV past 4 GB is written), "CAF" and "W64" (Core Audio and Wave64) and a
// CAF written to a pipe ("piped CAF": its data's size -1), each under a .wav name. And
// "fragmented MP4" (the numbered video in fragments of a second), also as written to a pipe.
QString TestServiceSources::wholeSource(const QString &kind)
{
    static const QHash<QString, QString> suffixes{{"piped AVI", "avi"},        {"piped WMV", "wmv"},  {"FLV stated longer", "flv"},
                                                  {"WMV stated longer", "wmv"}, {"MKV stated longer", "mkv"}, {"piped WAV", "wav"},
                                                  {"RF64 WAV", "wav"}, {"CAF", "wav"}, {"piped CAF", "wav"}, {"W64", "wav"}, {"piped W64", "wav"},
                                                  {"fragmented MP4", "mp4"}, {"piped fragmented MP4", "mp4"}};
    const QString suffix = suffixes.value(kind);
    const QString file = media + QStringLiteral("/whole_%1.%2").arg(QString(kind).replace(QLatin1Char(' '), QLatin1Char('_')), suffix);
    if (QFileInfo::exists(file))
        return file;
    const QString plain = media + QStringLiteral("/whole-plain.") + suffix;
    bool made = false;
    const auto removeUnmade = qScopeGuard([&] {
        QFile::remove(plain);
        if (!made)
            QFile::remove(file);
    });
    const bool piped = kind.startsWith(QLatin1String("piped"));
    if (suffix == QLatin1String("wav")) {
        const QString format = kind.contains(QLatin1String("CAF")) ? QStringLiteral("caf") : kind.contains(QLatin1String("W64")) ? QStringLiteral("w64") : QStringLiteral("wav");
        const bool rf64 = kind == QLatin1String("RF64 WAV");
        if (QProcess::execute(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                                    "aevalsrc=0.5*sin(2*PI*440*t)*lt(mod(t\\,2)\\,1):s=48000:d=5"}
                                                            + (rf64 ? QStringList{"-rf64", "always", "-y", file} : QStringList{"-y", plain}))
                != 0
            || (piped && !writtenToPipe(plain, format, file))
            || (!piped && !rf64 && QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", plain, "-c", "copy", "-f", format, "-y", file}) != 0)
            || std::abs(formatDuration(file) - 5) > 0.01)
            return QString();
        static const QHash<QString, QByteArray> starts{{"wav", "RIFF"}, {"caf", "caff"}, {"w64", "riff"}};
        QFile written(file);
        made = written.open(QIODevice::ReadOnly) && written.read(4) == (rf64 ? QByteArray("RF64") : starts.value(format));
        return made ? file : QString();
    }
    QStringList encoding;
    if (suffix == QLatin1String("avi"))
        encoding = {"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"};
    else if (suffix == QLatin1String("wmv"))
        encoding = {"-c:v", "wmv2", "-q:v", "4", "-g", "25", "-c:a", "wmav2"};
    else
        encoding = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    const QStringList fragments{"-movflags", "+frag_keyframe+empty_moov+default_base_moof"};
    if (suffix == QLatin1String("mp4") && !piped)
        encoding << fragments;
    if (!makeNumberedVideo(piped ? plain : file, 5, QStringLiteral("25"), QStringLiteral("sine=frequency=440:sample_rate=48000"), encoding))
        return QString();
    if (piped && suffix == QLatin1String("mp4")) {
        QProcess ffmpeg;
        ffmpeg.setStandardOutputFile(file);
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-i", plain, "-map", "0", "-c", "copy"} + fragments + QStringList{"-f", "mp4", "pipe:1"});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
            return QString();
    } else if (piped && !writtenToPipe(plain, suffix == QLatin1String("wmv") ? QStringLiteral("asf") : suffix, file)) {
        return QString();
    }
    if (kind.endsWith(QLatin1String("stated longer"))) {
        // The stated length, in place: an FLV's metadata ("duration", a big-endian double in
        // seconds), a Matroska segment's (its Duration element, a double in milliseconds) or an
        // ASF file's properties (play and send duration in 100 ns).
        QFile f(file);
        if (!f.open(QIODevice::ReadWrite))
            return QString();
        QByteArray bytes = f.readAll();
        auto patch = [&](qsizetype at, int size, auto change) {
            quint64 value = 0;
            for (int i = 0; i < size; ++i)
                value = suffix == QLatin1String("wmv") ? value | quint64(uchar(bytes.at(at + i))) << (8 * i) : value << 8 | uchar(bytes.at(at + i));
            value = change(value);
            for (int i = 0; i < size; ++i)
                bytes[at + (suffix == QLatin1String("wmv") ? i : size - 1 - i)] = char(value >> (8 * i));
        };
        auto tripled = [](quint64 bits) {
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            d *= 3;
            std::memcpy(&bits, &d, sizeof d);
            return bits;
        };
        if (suffix == QLatin1String("flv")) {
            const qsizetype at = bytes.indexOf(QByteArray("\x00\x08" "duration\x00", 11));
            if (at < 0)
                return QString();
            patch(at + 11, 8, tripled);
        } else if (suffix == QLatin1String("mkv")) {
            const qsizetype at = bytes.indexOf(QByteArray::fromHex("448988"));
            if (at < 0)
                return QString();
            patch(at + 3, 8, tripled);
        } else {
            const qsizetype at = bytes.indexOf(QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365"));
            if (at < 0)
                return QString();
            for (const int field : {40, 48})
                patch(at + 24 + field, 8, [](quint64 t) { return t + 100000000; });
        }
        if (!f.seek(0) || f.write(bytes) != bytes.size())
            return QString();
    }
    // Each frame once, and a length stated beyond the streams' where one was patched in.
    if (!runOf(frameNumbers(file), 0, 125).isEmpty() || (kind.endsWith(QLatin1String("stated longer")) && formatDuration(file) < 14))
        return QString();
    made = true;
    return file;
}

// Whole files are not taken for cut-off ones, though they state no size or a longer length than
// their streams (see wholeSource): every tool works on them as on any source, the parts, clips and
// compressed file holding every frame once with their sound (everyFrameKept), the extracted sound
// the picture's length, the sound tools every sample and every stretch of the tone to the end.
void TestServiceSources::wholeFilesAreNotCutOff_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    for (const char *source : {"piped AVI", "piped WMV", "FLV stated longer", "WMV stated longer", "MKV stated longer"})
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo", "mp4_to_wav"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
    // (Their sound, without the edit list that drops AAC's first samples, runs 21 ms past the
    // picture, and ffprobe takes that for the picture's length too: not a matter of cut files.)
    for (const char *source : {"fragmented MP4", "piped fragmented MP4"})
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
    for (const char *source : {"piped WAV", "CAF", "piped CAF", "W64"})
        for (const char *operation : {"mp4_to_wav", "wav_to_clear", "wav_to_srt", "wav_to_text"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
    for (const char *operation : {"mp4_to_wav", "wav_to_srt"})
        QTest::addRow("RF64 WAV: %s", operation) << "RF64 WAV" << operation;
}

void TestServiceSources::wholeFilesAreNotCutOff()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    const QString file = wholeSource(source);
    QVERIFY(!file.isEmpty());
    const bool sound = file.endsWith(QLatin1String(".wav"));
    if (!sound && operation != QLatin1String("mp4_to_wav")) {
        everyFrameKept(file, operation, 2, 0);
        return;
    }
    const QString out = env->path(QStringLiteral("whole/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_')));
    const JsonValue answer = job(QStringLiteral("/v1/getaudio"), toolJobForm(operation, file, out, QStringLiteral("whole"), 2, 16));
    QVERIFY2(answer.contains("error") && answer["error"].isNull(), qPrintable(answer.dump()));
    const QString result = answer["data"].toString();
    if (!sound) {
        const Streams s = streamsOf(result);
        QVERIFY2(std::abs(s.sound - 5) <= 0.002, qPrintable(QStringLiteral("sound %1 s of a picture of 5 s").arg(s.sound)));
        return;
    }
    if (operation == QLatin1String("mp4_to_wav") || operation == QLatin1String("wav_to_clear")) {
        const QList<qint16> samples = samplesOf(result);
        QCOMPARE(samples.size(), qsizetype(5 * 48000));
        if (operation == QLatin1String("mp4_to_wav"))
            QVERIFY(samples == samplesOf(file));
        QVERIFY(loudest(samples, 4 * 48000 + 4800, 5 * 48000 - 4800) > 3000); // the last tone, to the end
        return;
    }
    const std::optional<Cues> cues = cuesOf(operation, result);
    QVERIFY(cues);
    const double within = operation == QLatin1String("wav_to_srt") ? 0.05 : 1.0;
    QCOMPARE(cues->size(), qsizetype(3));
    for (qsizetype k = 0; k < cues->size(); ++k)
        QVERIFY2(std::abs(cues->at(k).first - 2 * k) <= within && std::abs(cues->at(k).second - (2 * k + 1)) <= within,
                 qPrintable(QStringLiteral("stretch %1: %2 - %3 s").arg(k).arg(cues->at(k).first).arg(cues->at(k).second)));
}

QTEST_GUILESS_MAIN(TestServiceSources)
#include "tst_service_sources.moc"
