// The local service: start argument, port hand-over, ping, supervision, stop, the request
// envelope and the progress pipe, against the stand-in program ZelvaroService started as the
// client's own child over real sockets.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "media/VideoProbe.h"
#include "net/AsynHttpAjax.h"
#include "net/NetConfig.h"
#include "platform/Platform.h"
#include "service/FrontendListener.h"
#include "service/LocalJob.h"
#include "service/LocalService.h"
#include "service/Processes.h"
#include "service/ServiceObject.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/ForeignListener.h"
#include "support/SharedState.h"
#include "support/TestEnv.h"
#include "support/ProcessTree.h"
#include "support/ServiceControl.h"
#include "support/TestParts.h"
#include "support/WithoutNetlink.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTime>
#include <QtTest>

#include <sqlite3.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

namespace {

struct Result
{
    int ok = 0, err = 0;
    JsonValue answer;
    QString error;
    bool done() const { return ok + err > 0; }
};

// Every callback must run on the GUI thread; one that does not fails the test at once.
void post(asynHttpAjax &ajax, const QString &path, const JsonValue &data, Result &r)
{
    ajax.post(
        path, data,
        [&r](const JsonValue &v) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            ++r.ok;
            r.answer = v;
        },
        [&r](const QString &t) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            ++r.err;
            r.error = t;
        });
}

// Collects what this process writes on standard error (the console trace) while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &file) : m_file(file)
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QString m_file;
    int m_saved = -1;
};

QStringList keysOf(const JsonValue &v)
{
    QStringList keys;
    for (const JsonValue &k : v.items())
        keys << k.toString();
    return keys;
}

// Rows of one table of the task database.
QList<QVariantMap> rows(const QString &db, const char *sql)
{
    QList<QVariantMap> out;
    sqlite3 *h = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QVariantMap row;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row.insert(QString::fromUtf8(sqlite3_column_name(st, i)),
                           QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
            out << row;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

// ---- numbered videos: which frames of the source a cut holds ----

// Each frame of a numbered video shows its own number as 16 blocks of 16 x 16 pixels, white for
// a set bit and black for a clear one, which any encoding keeps.
constexpr int kNumberBits = 16;
// The number in the corner of a larger picture.
const QString kNumberRegion = QStringLiteral("crop=256:16:0:0,");

double frameRate(const QString &rate)
{
    const QStringList parts = rate.split(QLatin1Char('/'));
    return parts.value(0).toDouble() / (parts.size() > 1 ? parts.at(1).toDouble() : 1.0);
}

// ffmpeg run with `args`, its first input `frames` numbered frames of 256 x 16 gray pixels on its
// standard input, each number `repeat` times over.
bool numberedThrough(const QStringList &args, int frames, int repeat = 1)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForStarted())
        return false;
    QByteArray frame(256 * 16, '\0');
    for (int n = 0; n < frames * repeat; ++n) {
        for (int bit = 0; bit < kNumberBits; ++bit)
            for (int y = 0; y < 16; ++y)
                std::memset(frame.data() + y * 256 + bit * 16, (n / repeat >> bit) & 1 ? 255 : 0, 16);
        ffmpeg.write(frame);
        if (ffmpeg.bytesToWrite() > (4 << 20))
            ffmpeg.waitForBytesWritten(-1);
    }
    ffmpeg.closeWriteChannel();
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// `seconds` of numbered frames at `rate` ("30", "30000/1001") with a keyframe only every 250
// frames, where a cut that copies would have to start, and the sound of the lavfi source `audio`
// (none when empty). `encoding` replaces that H.264 and AAC in the file's container: other codecs,
// containers, filters.
bool makeNumberedVideo(const QString &file, double seconds, const QString &rate, const QString &audio = QStringLiteral("sine=frequency=440"),
                       const QStringList &encoding = {})
{
    const int frames = int(std::lround(seconds * frameRate(rate)));
    QStringList args{"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "gray", "-s", "256x16", "-r", rate, "-i", "-"};
    if (!audio.isEmpty())
        args << "-f" << "lavfi" << "-t" << QString::number(seconds) << "-i" << audio;
    if (encoding.isEmpty())
        args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "250" << "-keyint_min" << "250" << "-sc_threshold" << "0"
             << "-pix_fmt" << "yuv420p" << "-c:a" << "aac" << "-y" << file;
    else
        args << "-y" << encoding << file;
    return numberedThrough(args, frames);
}

// `seconds` of a small test picture at `fps` with the sound of the lavfi source `sound` in
// `channels` channels, in AAC.
bool makeSoundVideo(const QString &file, int fps, const QString &sound, double seconds, int channels)
{
    return QFileInfo::exists(file)
        || QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", QStringLiteral("testsrc=size=64x48:rate=%1").arg(fps), "-f", "lavfi",
                              "-i", sound, "-t", QString::number(seconds), "-ac", QString::number(channels), "-c:v", "libx264", "-preset", "ultrafast",
                              "-pix_fmt", "yuv420p", "-c:a", "aac", "-y", file})
        == 0;
}

// The numbers of the frames of a video made from a numbered one, in order; `region` (a crop
// filter and a comma) where the number is only part of the picture.
QList<int> frameNumbers(const QString &file, const QString &region = QString())
{
    QProcess ffmpeg;
    // Every frame the file holds, once: no frame repeated or dropped to a constant rate on the way.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", file, "-map", "0:v:0", "-fps_mode", "passthrough",
                                            "-vf", region + "scale=16:1:flags=area,format=gray", "-f", "rawvideo", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return {};
    const QByteArray pixels = ffmpeg.readAllStandardOutput();
    QList<int> numbers;
    for (qsizetype at = 0; at + kNumberBits <= pixels.size(); at += kNumberBits) {
        int n = 0;
        for (int bit = 0; bit < kNumberBits; ++bit)
            if (uchar(pixels.at(at + bit)) > 128)
                n |= 1 << bit;
        numbers << n;
    }
    return numbers;
}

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

// first, first + 1, ..., last - 1 as a text, or where the run breaks.
QString runOf(const QList<int> &numbers, int first, int last)
{
    for (qsizetype i = 0; i < numbers.size(); ++i)
        if (numbers.at(i) != first + i)
            return QStringLiteral("frame %1 of the cut is source frame %2, not %3").arg(i).arg(numbers.at(i)).arg(first + i);
    if (numbers.size() != last - first)
        return QStringLiteral("%1 frames from %2, not %3 up to %4").arg(numbers.size()).arg(first).arg(last - first).arg(last);
    return QString();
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
// writes of its run.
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
            else if (const QRegularExpressionMatch m = picture.match(line); m.hasMatch() && reading == source)
                run.decoded += m.captured(1).toLongLong();
        }
        runs << run;
    }
    return runs;
}

double formatDuration(const QString &file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    return probe.waitForFinished(30000) ? probe.readAllStandardOutput().trimmed().toDouble() : -1;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).exists() ? QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot) : QStringList();
}

QStringList filesBelow(const QString &dir, QDir::Filters kinds = QDir::Files)
{
    QStringList files;
    QDirIterator it(dir, kinds | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// A failed job leaves nothing below the folder it was given, no folder it made either.
QStringList entriesBelow(const QString &dir)
{
    return filesBelow(dir, QDir::Files | QDir::Dirs | QDir::System);
}

// What ffprobe finds in a file: the frames of its first video stream, counted by decoding them,
// the picture's and the sound's start and length, the sound's rate and channels and the picture's
// size as it is shown (turned by its rotation), with the shape it is shown in; the video streams,
// and each sound track as "<rate> <language>" ("und" for none, as an mp4 names it).
struct Streams
{
    int frames = 0;
    double picture = 0, sound = 0;
    double pictureStart = 0, soundStart = 0;
    int rate = 0, channels = 0;
    int width = 0, height = 0;
    double aspect = 0; // width to height as shown, its sample aspect counted
    int videos = 0;
    QStringList tracks;
};

Streams streamsOf(const QString &file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_entries",
                                            "stream=codec_type,nb_read_frames,start_time,duration,sample_rate,channels,width,height,sample_aspect_ratio"
                                            ":stream_tags=language:stream_side_data=rotation",
                                            "-of", "json", file});
    Streams s;
    if (!probe.waitForFinished(60000))
        return s;
    const JsonValue doc = JsonValue::parse(probe.readAllStandardOutput()).value_or(JsonValue());
    bool video = false, audio = false;
    for (const JsonValue &stream : doc["streams"].items()) {
        if (stream["codec_type"].toString() == QLatin1String("video") && !video) {
            video = true;
            s.frames = stream["nb_read_frames"].toString().toInt();
            s.picture = stream["duration"].toString().toDouble();
            s.pictureStart = stream["start_time"].toString().toDouble();
            s.width = int(stream["width"].toInt());
            s.height = int(stream["height"].toInt());
            const double sample = frameRate(stream["sample_aspect_ratio"].toString().replace(QLatin1Char(':'), QLatin1Char('/')));
            s.aspect = s.width * (sample > 0 ? sample : 1.0) / s.height;
            for (const JsonValue &side : stream["side_data_list"].items())
                if (std::abs(side["rotation"].toInt()) % 180 == 90) {
                    std::swap(s.width, s.height);
                    s.aspect = 1 / s.aspect;
                }
        } else if (stream["codec_type"].toString() == QLatin1String("audio") && !audio) {
            audio = true;
            s.sound = stream["duration"].toString().toDouble();
            s.soundStart = stream["start_time"].toString().toDouble();
            s.rate = stream["sample_rate"].toString().toInt();
            s.channels = int(stream["channels"].toInt());
        }
        if (stream["codec_type"].toString() == QLatin1String("video"))
            ++s.videos;
        if (stream["codec_type"].toString() == QLatin1String("audio"))
            s.tracks << stream["sample_rate"].toString() + QLatin1Char(' ')
                            + (stream["tags"].contains("language") ? stream["tags"]["language"].toString() : QStringLiteral("und"));
    }
    return s;
}

// The samples of the first channel of a sound file, as 16-bit numbers.
QList<qint16> samplesOf(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", file, "-map", "0:a:0", "-af", "pan=mono|c0=c0", "-c:a",
                                            "pcm_s16le", "-f", "s16le", "-"});
    QList<qint16> samples;
    if (!ffmpeg.waitForFinished(60000))
        return samples;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    samples.resize(bytes.size() / 2);
    if (!samples.isEmpty())
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
    return samples;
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

// "HH:MM:SS" or "HH:MM:SS,mmm" in seconds.
double clockSeconds(const QString &text)
{
    const QStringList parts = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).split(QLatin1Char(':'));
    return parts.size() == 3 ? parts.at(0).toInt() * 3600 + parts.at(1).toInt() * 60 + parts.at(2).toDouble() : -1;
}

// Where each stretch of speech begins and ends, in seconds.
using Cues = QList<QPair<double, double>>;

// The cues of what 语音转字幕 or 语音转文字 (`operation`) gave, `result`: the subtitle file's
// "HH:MM:SS,mmm --> HH:MM:SS,mmm" lines or the text's "[HH:MM:SS - HH:MM:SS]"; nothing when the
// subtitle file cannot be read.
std::optional<Cues> cuesOf(const QString &operation, const QString &result)
{
    static const QRegularExpression subtitle(QStringLiteral("^(\\S+) --> (\\S+)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression line(QStringLiteral("^\\[(\\S+) - (\\S+)\\]"), QRegularExpression::MultilineOption);
    const bool srt = operation == QLatin1String("wav_to_srt");
    QString text = result;
    if (srt) {
        QFile file(result);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        text = QString::fromUtf8(file.readAll());
    }
    Cues cues;
    for (QRegularExpressionMatchIterator it = (srt ? subtitle : line).globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        cues.append({clockSeconds(m.captured(1)), clockSeconds(m.captured(2))});
    }
    return cues;
}

// The form of the media tool `operation` on `video` with every field any of the tools reads, its
// results named `name` in `out`: parts in `cutcount`, compression to `height` lines.
JsonValue toolJobForm(const QString &operation, const QString &video, const QString &out, const QString &name, int cutcount, int height)
{
    JsonValue form = JsonValue::object({{"name", operation}});
    form.insert(operation.startsWith(QLatin1String("mp4")) ? "mp4_path" : "in_wav", video);
    form.insert("outpath", operation == QLatin1String("mp4_to_cutting") ? out + "/parts" : out + "/" + name + ".wav");
    form.insert("videoname", name);
    form.insert("cutcount", qint64(cutcount));
    form.insert("outpathfile", out + QStringLiteral("/%1-%2.mp4").arg(name).arg(height));
    form.insert("yasuofenbianlv", qint64(height));
    form.insert("out_wav", out + "/" + name + "-voice.wav");
    form.insert("out_srt_path", out + "/" + name + ".srt");
    return form;
}

// A program named `program` (ffmpeg, ffprobe) in `folder`, first in PATH while the guard it gives
// lives, that runs `script` (bash, with "$out" the last argument, the output) and then the real
// program with the same arguments.
[[nodiscard]] auto wrapperInPath(const QString &program, const QString &folder, const QByteArray &script)
{
    QDir().mkpath(folder);
    QFile wrapper(folder + QLatin1Char('/') + program);
    if (wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate))
        wrapper.write("#!/bin/bash\nout=\"${@: -1}\"\n" + script + "\nexec " + QFile::encodeName(QStandardPaths::findExecutable(program))
                      + " \"$@\"\n");
    wrapper.close();
    wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder) + ':' + path);
    return qScopeGuard([path] { qputenv("PATH", path); });
}

[[nodiscard]] auto ffmpegWrapper(const QString &folder, const QByteArray &script)
{
    return wrapperInPath(QStringLiteral("ffmpeg"), folder, script);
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

class TestService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startArgument();
    void portHandOverAndPing();
    void slowPingsRaiseTheBusOnce();
    void supervision_data();
    void supervision();
    void restartBudget_data();
    void restartBudget();
    void stopTerminatesThenKills_data();
    void stopTerminatesThenKills();
    void secondStartDiscardsFirst();
    void serviceTreeEnded_data();
    void serviceTreeEnded();
    void standInEndsItsChildren_data();
    void standInEndsItsChildren();
    void endedFromAnotherThread();

    void requestEnvelope();
    void noPortNothingSent();
    void portOfAnotherProcess();
    void portBesideAnotherProgram_data();
    void portBesideAnotherProgram();
    void portWithoutSocketDiagnostics_data();
    void portWithoutSocketDiagnostics();
    void portOfAProcessBelowTheChild();
    void serviceDiesMidRequest();
    void httpStatusesAreAnswers_data();
    void httpStatusesAreAnswers();

    void pipeRelaysInOrder();
    void pipeMessages_data();
    void pipeMessages();
    void pipePeerMustBeOurChild();
    void oneListenerPerProcess();
    void noPipeYet_data();
    void noPipeYet();
    void pipePathTooLong();
    void longTemporaryFolder();

    void shortVideoJob_data();
    void shortVideoJob();
    void mediaJobs_data();
    void mediaJobs();
    void splittingCutsEqualParts_data();
    void splittingCutsEqualParts();
    void shortClipsLastWhatTheirLabelsSay_data();
    void shortClipsLastWhatTheirLabelsSay();
    void failedStepFailsTheJob_data();
    void failedStepFailsTheJob();
    void writtenOutputIsChecked_data();
    void writtenOutputIsChecked();
    void damagedSourceFails_data();
    void damagedSourceFails();
    void cutsFollowThePicture_data();
    void cutsFollowThePicture();
    void compressionSize_data();
    void compressionSize();
    void endedFfmpegIsNamed_data();
    void endedFfmpegIsNamed();
    void audioExtractionKeepsTheSound_data();
    void audioExtractionKeepsTheSound();
    void clipsAreCutSideBySide_data();
    void clipsAreCutSideBySide();
    void recordedSourcesKeepEveryFrame_data();
    void recordedSourcesKeepEveryFrame();
    void sourcesWithoutAStatedLength_data();
    void sourcesWithoutAStatedLength();
    void lateSoundKeepsItsPlace_data();
    void lateSoundKeepsItsPlace();
    void voiceLinesUpWithTheSound_data();
    void voiceLinesUpWithTheSound();
    void silentVideoInTheUsersWords_data();
    void silentVideoInTheUsersWords();
    void otherContainersKeepEveryFrame_data();
    void otherContainersKeepEveryFrame();
    void guessedLengthIsNotTheFiles_data();
    void guessedLengthIsNotTheFiles();
    void everyStretchOfSpeech_data();
    void everyStretchOfSpeech();
    void cutOffSourceFails_data();
    void cutOffSourceFails();
    void soundOnThePicturesTime_data();
    void soundOnThePicturesTime();
    void indexedSourceReadByItsIndex_data();
    void indexedSourceReadByItsIndex();
    void splitsReadTheSourceOnce_data();
    void splitsReadTheSourceOnce();
    void interlacedPicturesPlayRight_data();
    void interlacedPicturesPlayRight();
    void partsBeyondTheSound_data();
    void partsBeyondTheSound();

private:
    ServiceObject *startService(const QString &mode = QString());
    void waitUp(int expectedBus = 1);
    QString makeVideo(const QString &name, double seconds);
    QString skewedVideo(const QString &kind);
    QString recordedVideo(const QString &kind);
    QString noLengthVideo(const QString &kind);
    QString lateSoundVideo(const QString &kind);
    QString guessedLengthSound(const QString &kind);
    QString cutOffVideo(const QString &container);
    QString interlacedVideo();
    void everyFrameKept(const QString &source, const QString &operation, int parts, int slack);
    double cardLength(const QString &video);
    JsonValue shortJobForm(const QString &id, const QString &video, const QString &outdir);
    // Posts a job to the service (started when it is not running) and waits for its answer's `data`.
    JsonValue job(const QString &path, const JsonValue &form);

    std::unique_ptr<TestEnv> env;
    QPointer<ServiceObject> service;
    std::unique_ptr<QSignalSpy> busSpy;
    QString media;
};

void TestService::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    QVERIFY(initDeviceCiphers());
    media = env->path(QStringLiteral("media"));
    QDir().mkpath(media);
}

void TestService::init()
{
    ZELVARO_TEST_PART_GUARD();
    qunsetenv("ZELVARO_SERVICESTUB_MODE");
    resetSharedState();
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    appglobal.servicedir = env->path(QStringLiteral("root/service"));
    appglobal.servicecore = appglobal.servicedir + QStringLiteral("/core");
    appglobal.servicemodel = appglobal.servicedir + QStringLiteral("/models");
    appglobal.token = QStringLiteral("tok-123");
    QDir().mkpath(appglobal.servicecore);
    QDir().mkpath(appglobal.servicemodel);
    const QString program = appglobal.servicecore + QStringLiteral("/ZelvaroService");
    QFile::remove(program);
    QVERIFY(QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"), program));
    busSpy = std::make_unique<QSignalSpy>(&signalBus, &MainSignalBus::serviceBus);
}

void TestService::cleanup()
{
    delete service.data();
    busSpy.reset();
    localservice::setChildPid(0);
}

ServiceObject *TestService::startService(const QString &mode)
{
    if (mode.isEmpty())
        qunsetenv("ZELVARO_SERVICESTUB_MODE");
    else
        qputenv("ZELVARO_SERVICESTUB_MODE", mode.toUtf8());
    service = new ServiceObject;
    service->start_process();
    return service;
}

void TestService::waitUp(int expectedBus)
{
    QTRY_COMPARE_WITH_TIMEOUT(busSpy->count(), expectedBus, 15000);
    QVERIFY(appglobal.servicestatus);
}

QString TestService::makeVideo(const QString &name, double seconds)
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

// Numbered videos whose picture and sound do not fill the container alike, with a tone of 2 s and
// a pause of 1 s over and over: "late start", 30 s at 25 frames a second whose streams begin 5 s
// into the file (the container lasts 35 s, the sound begins a little before the picture);
// "long sound", 20 s at 15 frames a second with 26 s of sound.
QString TestService::skewedVideo(const QString &kind)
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
// keyframe every 12 frames, B-frames and MP2 sound in an MPEG program stream; "one keyframe", the
// same with a keyframe at its start only; "FLV", 12 s of H.264 with B-frames and AAC at 25 frames
// a second in an FLV without a keyframe index; "screen recording", 339 frames in 12 s at uneven
// times on a 60 frames a second grid (gaps of one to four sixtieths) in Matroska, which states
// their average as its rate; "AVI", Motion JPEG and PCM with its index, as cameras write it; "WMV",
// WMV2 and WMA in ASF; "small MPEG", the numbered picture as it is in MPEG-2 with one keyframe and
// B-frames in a program stream, which states 10.24 s for its 12 (an estimate from its last packs);
// "DivX AVI", MPEG-4 with B-frames and MP3, whose frames but the B-frames have no time of their
// own, and whose first is shown a frame after the stream's stated start; each 12 s at 25 frames a
// second. With an index ffmpeg seeks by and a keyframe every second: "indexed WMV", as "WMV", and
// "indexed FLV", as "FLV" with the keyframe index of its metadata.
QString TestService::recordedVideo(const QString &kind)
{
    const QString extension = kind == QLatin1String("DVD") || kind == QLatin1String("one keyframe") || kind == QLatin1String("small MPEG") ? QStringLiteral("mpg")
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
        if (kind == QLatin1String("DVD") || kind == QLatin1String("one keyframe"))
            encoding = QStringList{"-vf", "scale=352:288:flags=neighbor,noise=alls=40:allf=t", "-c:v", "mpeg2video", "-g", kind == QLatin1String("DVD") ? "12" : "1000",
                                   "-bf", "2", "-b:v", "5M", "-maxrate", "9M", "-bufsize", "1835k", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-b:a", "192k",
                                   "-ar", "48000", "-f", "dvd"};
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
// browser's recorder writes them (no length, no index); "cut-off mkv", H.264 and AAC in Matroska
// whose recording stopped at 70 % of its bytes (no length, no index, its last cluster cut short).
QString TestService::noLengthVideo(const QString &kind)
{
    const bool webm = kind == QLatin1String("webm stream");
    const QString file = media + (webm ? QStringLiteral("/stream.webm") : QStringLiteral("/cut-off.mkv"));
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
        made = cut.resize(cut.size() * 7 / 10);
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
QString TestService::lateSoundVideo(const QString &kind)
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

// 4 s of an interlaced picture as camcorders and TV recordings give it: 1920 x 1080 at 25 frames a
// second, each frame two fields 1/50 s apart, top field first, in MPEG-2 with MP2 sound in an MPEG
// program stream (.mpeg). A moving test picture combs where the fields are shown woven; the number
// of each frame (the same in both its fields) is in the top left corner: kNumberRegion.
QString TestService::interlacedVideo()
{
    const QString file = media + QStringLiteral("/interlaced.mpeg");
    if (QFileInfo::exists(file))
        return file;
    const bool made = numberedThrough({"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "gray", "-s", "256x16", "-r", "50", "-i", "-",
                                       "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=50", "-f", "lavfi", "-t", "4", "-i",
                                       "sine=frequency=440:sample_rate=48000", "-filter_complex",
                                       "[1:v][0:v]overlay=shortest=1,tinterlace=interleave_top,setfield=tff[v]", "-map", "[v]", "-map", "2:a",
                                       "-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1", "-b:v", "25M", "-maxrate", "30M", "-bufsize", "9M",
                                       "-g", "12", "-bf", "2", "-c:a", "mp2", "-ar", "48000", "-f", "mpeg", "-y", file},
                                      100, 2);
    // Each frame once, marked and seen as woven fields, the top one first.
    const Fields fields = fieldsOf({file});
    if (!made || !runOf(frameNumbers(file, kNumberRegion), 0, 100).isEmpty() || fieldOrder(file) != QLatin1String("tt") || fields.top < 95) {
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
QString TestService::guessedLengthSound(const QString &kind)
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

// 15 s of numbered video at 25 frames a second with a tone in `container`, whose last third did
// not arrive, as a download that did not finish: "MKV" (H.264 and AAC, its length stated), "FLV"
// (the same, its length in its metadata), "WMV" (WMV2 and WMA, its bytes in its header), "AVI"
// (Motion JPEG and PCM, its RIFF chunk's size), "MPEG-PS" (MPEG-2 and MP2 as a DVD writes it, its
// last pack cut short).
QString TestService::cutOffVideo(const QString &container)
{
    static const QHash<QString, QString> suffixes{{"MKV", "mkv"}, {"FLV", "flv"}, {"WMV", "wmv"}, {"AVI", "avi"}, {"MPEG-PS", "mpg"}};
    const QString file = media + QStringLiteral("/cut-off_%1.%2").arg(suffixes.value(container), suffixes.value(container));
    if (QFileInfo::exists(file))
        return file;
    QStringList encoding;
    if (container == QLatin1String("MKV") || container == QLatin1String("FLV"))
        encoding = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    else if (container == QLatin1String("WMV"))
        encoding = {"-c:v", "wmv2", "-q:v", "4", "-g", "50", "-c:a", "wmav2"};
    else if (container == QLatin1String("AVI"))
        encoding = {"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"};
    else
        encoding = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-ar", "48000", "-f", "dvd"};
    const QString whole = media + QStringLiteral("/cut-off-whole.") + suffixes.value(container);
    const auto removeWhole = qScopeGuard([&] { QFile::remove(whole); });
    if (!makeNumberedVideo(whole, 15, QStringLiteral("25"), QStringLiteral("sine=frequency=440:sample_rate=48000"), encoding)
        || !runOf(frameNumbers(whole), 0, 375).isEmpty())
        return QString();
    QFile cut(whole);
    if (!cut.resize(cut.size() * 2 / 3) || !cut.rename(file))
        return QString();
    return file;
}

// The length the card shows for a video: the client's own probe.
double TestService::cardLength(const QString &video)
{
    ProbeRequest request;
    request.videoPath = video;
    request.outPath = env->path(QStringLiteral("covers/%1.jpg").arg(QFileInfo(video).completeBaseName()));
    QDir().mkpath(QFileInfo(request.outPath).absolutePath());
    const ProbeResult probe = probeVideo(request);
    return probe.info ? probe.info->duration : -1;
}

// The short-video job's request for `video` as the job page sends it, the card's length included.
JsonValue TestService::shortJobForm(const QString &id, const QString &video, const QString &outdir)
{
    const JsonValue videoinfo = JsonValue::object({{"path", video}, {"title", QFileInfo(video).fileName()}, {"name", "numbered"}, {"picurl", ""},
                                                   {"duration", cardLength(video)}, {"id", id}});
    return JsonValue::object({{"id", id}, {"outdir", outdir}, {"deepseekapi", "sk-test"}, {"videoinfo", videoinfo.dump()},
                              {"setting", JsonValue::object({{"videoType", qint64(1)}}).dump()}});
}

JsonValue TestService::job(const QString &path, const JsonValue &form)
{
    if (!service)
        startService();
    waitUp(busSpy->count() ? busSpy->count() : 1);
    asynHttpAjax ajax;
    Result r;
    post(ajax, path, form, r);
    if (!QTest::qWaitFor([&] { return r.done(); }, 120000) || r.ok != 1)
        return JsonValue();
    return r.answer["data"];
}

// ---- start argument, port, ping ----

void TestService::startArgument()
{
    appglobal.servicecore = env->path(QStringLiteral("根目录/service/core"));
    appglobal.ffmpeg_dir = QString();
    const JsonValue object = ServiceObject::startParameters(1757344657.5130885);
    QCOMPARE(object.keys(), (QStringList{"token", "servicemodel", "servicecore", "ffmpeg_dir", "t"}));
    const QString text = object.dump();
    QVERIFY2(text.contains(QStringLiteral("\\u6839\\u76ee\\u5f55")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\"ffmpeg_dir\": null")));
    QVERIFY(text.endsWith(QStringLiteral("\"t\": 1757344657.5130885}")));

    // The argument the child was started with decrypts to the five members, in order; the child
    // itself reads it (it ends with code 2 when it cannot) and comes up.
    init();
    appglobal.ffmpeg_dir = appglobal.servicecore + QStringLiteral("/_internal/ffmpeg/bin");
    startService();
    const QStringList args = service->process->arguments();
    QCOMPARE(args.size(), 1);
    const std::optional<QByteArray> plain = _aesCrypto->decryptChecked(args.first().toLatin1());
    QVERIFY(plain);
    const std::optional<JsonValue> got = JsonValue::parse(*plain);
    QVERIFY(got);
    QCOMPARE(got->keys(), (QStringList{"token", "servicemodel", "servicecore", "ffmpeg_dir", "t"}));
    QCOMPARE((*got)["token"].toString(), QStringLiteral("tok-123"));
    QCOMPARE((*got)["ffmpeg_dir"].toString(), appglobal.ffmpeg_dir);
    QVERIFY((*got)["t"].isDouble());
    QVERIFY(qAbs((*got)["t"].toDouble() - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 30);
    waitUp();
}

void TestService::portHandOverAndPing()
{
    // The pauses are counted in ping intervals (200 ms in the program unless shortened).
    const int tick = intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000);
    RegWindowSettings.setValue(QStringLiteral("servicecore"), 43210); // left over from an earlier run
    qputenv("ZELVARO_SERVICESTUB_DELAY_MS", QByteArray::number(4 * tick));
    startService(QStringLiteral("slow-start"));
    QCOMPARE(localservice::storedPort(), quint16(0)); // reset before the launch
    QTest::qWait(2 * tick);
    QCOMPARE(busSpy->count(), 0);

    waitUp();
    const quint16 port = localservice::storedPort();
    QVERIFY(port != 0);
    QCOMPARE(platform::portListeners(port).pids, QList<qint64>{service->processPid});
    QVERIFY(!platform::portListeners(port).others);
    QCOMPARE(localservice::childPid(), service->processPid);
    QTest::qWait(4 * tick); // several more ticks: the bus is raised once per start
    QCOMPARE(busSpy->count(), 1);
}

// Pings answered later than the next tick: several are out at once, every answer arrives, and
// the service still comes up once.
void TestService::slowPingsRaiseTheBusOnce()
{
    // Each answer comes more than three ticks after its ping.
    qputenv("ZELVARO_SERVICESTUB_DELAY_MS", QByteArray::number(7 * intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000) / 2));
    startService(QStringLiteral("slow-ping"));
    waitUp();
    QCOMPARE(service->asynhttp->_workers.size() > 0, true); // later pings still out
    QTRY_VERIFY_WITH_TIMEOUT(service->asynhttp->_workers.isEmpty(), 5000);
    QCOMPARE(busSpy->count(), 1);
}

// ---- supervision ----

void TestService::supervision_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("missingProgram");
    QTest::addColumn<int>("launches");   // process ends seen (stop_close)
    QTest::addColumn<int>("busCount");
    QTest::addColumn<int>("downCount");
    QTest::addColumn<bool>("statusAfter");
    QTest::addColumn<int>("restarts");

    QTest::newRow("exits at start four times") << "exit-at-start" << false << 4 << 0 << 0 << false << 3;
    // Each launch answers and then ends: started again each time, three times at most.
    QTest::newRow("exits each time after it was up") << "exit-after-ping" << false << 4 << 4 << 4 << false << 3;
    QTest::newRow("missing program") << "" << true << 0 << 0 << 0 << false << 0;
    QTest::newRow("no service folder") << "no-folder" << false << 0 << 0 << 0 << false << 0;
}

void TestService::supervision()
{
    QFETCH(QString, mode);
    QFETCH(bool, missingProgram);
    QFETCH(int, launches);
    QFETCH(int, busCount);
    QFETCH(int, downCount);
    QFETCH(bool, statusAfter);
    QFETCH(int, restarts);

    if (missingProgram)
        QVERIFY(QFile::remove(appglobal.servicecore + QStringLiteral("/ZelvaroService")));
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    if (mode == QLatin1String("no-folder")) {
        appglobal.servicecore.clear(); // a program named ZelvaroService in PATH must not be started
        qputenv("PATH", TestEnv::buildDir().toLocal8Bit() + "/bin:" + path);
        mode.clear();
    }
    if (mode.isEmpty())
        qunsetenv("ZELVARO_SERVICESTUB_MODE");
    else
        qputenv("ZELVARO_SERVICESTUB_MODE", mode.toUtf8());
    service = new ServiceObject;
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QSignalSpy down(service.data(), &ServiceObject::service_down);
    QSignalSpy ended(service.data(), &ServiceObject::stop_close);
    service->start_process();

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("推理服务启动失败，请联系客服解决。"));
    QTest::qWait(500); // nothing more follows
    QCOMPARE(failed.count(), 1);
    QCOMPARE(ended.count(), launches);
    QCOMPARE(busSpy->count(), busCount);
    QCOMPARE(down.count(), downCount);
    QCOMPARE(appglobal.servicestatus, statusAfter);
    QCOMPARE(service->errorcount, restarts);
    QVERIFY(service->process->state() == QProcess::NotRunning);
    QCOMPARE(localservice::childPid(), 0);
    // A job start now says that the service failed, not that it is starting.
    QCOMPARE(LocalJob::startRefusal(), QStringLiteral("推理服务启动失败，请联系客服解决。"));
}

// Each launch answers, stays up for its while and is then killed. One that stayed up for the
// steady time (a minute in the program) starts a fresh budget of three restarts; ends soon after
// the answer use the budget up, so that a crash loop still ends.
void TestService::restartBudget_data()
{
    QTest::addColumn<QString>("runs");   // per launch: 's' up longer than the steady time, 'q' killed at once
    QTest::addColumn<int>("gaveUpAfter"); // the end after which the supervision gives up; 0 for never

    QTest::newRow("crash loop") << "qqqq" << 4;
    QTest::newRow("steady each time") << "sssss" << 0;
    QTest::newRow("a steady run between quick ends") << "qqsqqq" << 6;
}

void TestService::restartBudget()
{
    QFETCH(QString, runs);
    QFETCH(int, gaveUpAfter);
    const int steady = 500;
    qputenv("ZELVARO_SERVICE_STEADY_MS", QByteArray::number(steady));
    const auto restore = qScopeGuard([] { qunsetenv("ZELVARO_SERVICE_STEADY_MS"); });
    startService();
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    for (int i = 0; i < runs.size(); ++i) {
        waitUp(i + 1);
        if (runs.at(i) == QLatin1Char('s'))
            QTest::qWait(steady * 3 / 2);
        const qint64 pid = service->processPid;
        platform::killPid(pid);
        // Started again, or given up.
        QTRY_VERIFY_WITH_TIMEOUT(service->processPid != pid || !failed.isEmpty(), 10000);
        QCOMPARE(failed.count(), i + 1 == gaveUpAfter ? 1 : 0);
    }
    if (!gaveUpAfter)
        waitUp(int(runs.size()) + 1);
}

void TestService::stopTerminatesThenKills_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    // The kill's pause is 1000 ms unless shortened: its share of the rows' bounds.
    const int pause = ServiceObject::killDelayMs();
    QTest::newRow("ends on terminate") << "" << 0 << pause * 9 / 10;
    QTest::newRow("ignores terminate, killed after the pause") << "ignore-term" << pause * 95 / 100 << pause + 1500;
}

void TestService::stopTerminatesThenKills()
{
    QFETCH(QString, mode);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    startService(mode);
    waitUp();
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QSignalSpy ended(service.data(), &ServiceObject::stop_close);
    const qint64 pid = service->processPid;
    QElapsedTimer clock;
    clock.start();
    service->stop();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QVERIFY2(clock.elapsed() >= minMs && clock.elapsed() <= maxMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!platform::isProcessAlive(pid));
    QCOMPARE(service->process->exitStatus(), QProcess::CrashExit);
    QCOMPARE(failed.count(), 0);

    // Without a running process stop only reports the end.
    service->stop();
    QCOMPARE(ended.count(), 2);
}

// A second start stops and discards the first supervisor without any message.
void TestService::secondStartDiscardsFirst()
{
    QPointer<ServiceObject> first = startService();
    waitUp();
    QSignalSpy failed(first.data(), &ServiceObject::service_failed);
    const qint64 firstPid = first->processPid;

    QPointer<ServiceObject> second = new ServiceObject;
    QCOMPARE(ServiceObject::current(), second.data());
    QVERIFY(!platform::isProcessAlive(firstPid));
    QTRY_VERIFY(first.isNull());
    QCOMPARE(failed.count(), 0);
    second->start_process();
    service = second;
    waitUp(2);
    QVERIFY(service->processPid != firstPid);
}

// Whichever way the service ends, nothing it started is left: not the child that outlives it
// when it is killed (keep-child), nor the service itself, nor its pipe's socket, which a killed
// service cannot remove. Programs of the same names outside our service root and outside its
// tree go on. A kill from outside is a failure: the service is started again (and makes its
// socket anew), until no restart is left; an end on purpose is not.
void TestService::serviceTreeEnded_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("lastRestart"); // the restarts were used up before this end
    QTest::newRow("killed") << "kill" << "keep-child" << true << false;
    QTest::newRow("killed, ignores terminate") << "kill" << "keep-child,ignore-term" << true << false;
    QTest::newRow("killed, no restart left") << "kill" << "keep-child" << false << true;
    QTest::newRow("stopped, ignores terminate") << "stop" << "keep-child,ignore-term" << false << false;
    QTest::newRow("ended on purpose") << "kill_service_exe" << "keep-child" << false << false;
}

void TestService::serviceTreeEnded()
{
    QFETCH(QString, how);
    QFETCH(QString, mode);
    QFETCH(bool, restarted);
    QFETCH(bool, lastRestart);
    processtree::Strangers strangers;
    QVERIFY(strangers.start(env->path(QStringLiteral("elsewhere"))));
    startService(mode);
    waitUp();
    const QString pipe = localservice::pipePath();
    QVERIFY(QFileInfo(pipe).exists());
    if (lastRestart)
        service->errorcount = 3;
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QSignalSpy down(service.data(), &ServiceObject::service_down);
    QSignalSpy ended(service.data(), &ServiceObject::stop_close);
    const qint64 pid = service->processPid;
    QTRY_VERIFY(processtree::treeOf(pid).size() >= 2); // the service and its child
    const QList<processtree::Process> tree = processtree::treeOf(pid);
    const auto leaveNothing = qScopeGuard([&] { processtree::killAlive(tree); });

    if (how == QLatin1String("kill"))
        platform::killPid(pid);
    else if (how == QLatin1String("stop"))
        service->stop();
    else
        kill_service_exe();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QCOMPARE(processtree::alive(tree), QList<processtree::Process>());
    QVERIFY(strangers.allRunning());
    QCOMPARE(down.count(), 1);
    QCOMPARE(failed.count(), lastRestart ? 1 : 0);
    if (restarted) {
        waitUp(2);
        QVERIFY(service->processPid != pid);
        QCOMPARE(service->errorcount, 1);
        QVERIFY(QFileInfo(pipe).exists());
    } else {
        QVERIFY(!QFileInfo(pipe).exists());
        QTest::qWait(3 * intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(busSpy->count(), 1);
        QVERIFY(!appglobal.servicestatus);
    }
}

// kill_service_exe on another thread (the fatal-error hook may run on any): the supervisor's
// health-check timer is stopped on the supervisor's own thread, without Qt's warning, and the
// service is not started again.
void TestService::endedFromAnotherThread()
{
    qputenv("ZELVARO_SERVICESTUB_DELAY_MS", "60000");
    startService(QStringLiteral("slow-start")); // no port yet: the health check keeps ticking
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QVERIFY(service->check_status_timer->isActive());

    static QStringList warnings;
    static QMutex warningsLock;
    static QtMessageHandler previous = nullptr;
    warnings.clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains(QLatin1String("Timers cannot be stopped from another thread"))) {
            QMutexLocker lock(&warningsLock);
            warnings << text;
        }
        previous(type, context, text);
    });
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
    std::unique_ptr<QThread> other(QThread::create([] { kill_service_exe(); }));
    other->start();
    QVERIFY(other->wait(10000));
    {
        QMutexLocker lock(&warningsLock);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
    // What was posted to the supervisor's thread, and nothing else (not the process's end).
    QCoreApplication::sendPostedEvents(service.data(), QEvent::MetaCall);
    QVERIFY(!service->check_status_timer->isActive());

    QTRY_VERIFY(service->process->state() == QProcess::NotRunning);
    QTest::qWait(3 * intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000));
    QCOMPARE(service->errorcount, 0);
    QVERIFY(service->process->state() == QProcess::NotRunning);
    QCOMPARE(failed.count(), 0);
}

// The stand-in ends what it started and removes its pipe's socket when it ends in order, and
// leaves both when it is killed.
void TestService::standInEndsItsChildren_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("childEnds"); // and the socket goes
    QTest::newRow("terminate signal") << "term" << true;
    QTest::newRow("interrupt signal") << "int" << true;
    QTest::newRow("end of standard input") << "stdin" << true;
    QTest::newRow("killed") << "kill" << false;
}

void TestService::standInEndsItsChildren()
{
    QFETCH(QString, how);
    QFETCH(bool, childEnds);
    const QString socket = localservice::pipePath();
    appsettings::setServicePort(0);
    QProcess stub;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_SERVICESTUB_MODE"), QStringLiteral("keep-child"));
    stub.setProcessEnvironment(e);
    stub.start(appglobal.servicecore + QStringLiteral("/ZelvaroService"), {ServiceObject::startArgument()});
    QVERIFY(stub.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(localservice::storedPort() != 0, 10000);
    QTRY_COMPARE(processtree::treeOf(stub.processId()).size(), 2);
    const QList<processtree::Process> tree = processtree::treeOf(stub.processId());
    const auto leaveNothing = qScopeGuard([&] { processtree::killAlive(tree); });
    const processtree::Process child = tree.last();
    QVERIFY(QFileInfo::exists(socket));

    if (how == QLatin1String("term"))
        ::kill(pid_t(stub.processId()), SIGTERM);
    else if (how == QLatin1String("int"))
        ::kill(pid_t(stub.processId()), SIGINT);
    else if (how == QLatin1String("stdin"))
        stub.closeWriteChannel();
    else
        stub.kill();
    QVERIFY(stub.waitForFinished(5000));
    QCOMPARE(QFileInfo::exists(socket), !childEnds);
    if (childEnds) {
        QTRY_COMPARE(processtree::alive(tree), QList<processtree::Process>());
    } else {
        QCOMPARE(processtree::alive(tree), QList<processtree::Process>{child});
        platform::killPid(child.first);
        QVERIFY(platform::waitForPidExit(child.first, 3000));
    }
}

// ---- requests ----

// The payload as the service decrypts it: the caller's fields, then token, in the wire form.
void TestService::requestEnvelope()
{
    startService();
    waitUp();
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/ping"),
         JsonValue::object({{"id", "job-1"}, {"outdir", "输出/目录"}, {"flag", false}, {"n", 2.5}}), r);
    QTRY_VERIFY(r.done());
    QCOMPARE(r.ok, 1);
    QCOMPARE(r.answer["status"].toInt(), 200);
    const JsonValue &body = r.answer["data"];
    QCOMPARE(keysOf(body["fields"]), (QStringList{"id", "outdir", "flag", "n", "token"}));
    QVERIFY(body["token_ok"].toBool());
    QCOMPARE(body["echo"]["outdir"].toString(), QStringLiteral("输出/目录"));
    QCOMPARE(body["echo"]["flag"].toBool(), false);
    QCOMPARE(appglobal.port, qint64(localservice::storedPort()));

    // The percent-encoding keeps "/" and writes "+" and "=" as escapes.
    bool sawSlash = false;
    for (int i = 0; i < 40 && !sawSlash; ++i) {
        const QString payload = asynHttpAjax::payloadFor(JsonValue::object({{"i", qint64(i)}}));
        QVERIFY(!payload.contains(QLatin1Char('+')) && !payload.contains(QLatin1Char('=')));
        sawSlash = payload.contains(QLatin1Char('/'));
        const std::optional<QByteArray> plain = _aesCrypto->decryptChecked(QByteArray::fromPercentEncoding(payload.toLatin1()));
        QVERIFY(plain);
        QCOMPARE(QString::fromUtf8(*plain), QStringLiteral("{\"i\": %1, \"token\": \"tok-123\"}").arg(i));
    }
    QVERIFY(sawSlash);
}

void TestService::noPortNothingSent()
{
    RegWindowSettings.setValue(QStringLiteral("servicecore"), 0);
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "wav_to_text"}}), r);
    QCOMPARE(r.err, 1); // before post returned
    QCOMPARE(r.error, QStringLiteral("服务端未启动"));
    QVERIFY(ajax._workers.isEmpty());
    RegWindowSettings.setValue(QStringLiteral("servicecore"), QStringLiteral(""));
    post(ajax, QStringLiteral("/v1/ping"), JsonValue::object(), r);
    QCOMPARE(r.err, 2);
}

// A port held by some other process never receives the token.
void TestService::portOfAnotherProcess()
{
    QTcpServer stranger;
    QVERIFY(stranger.listen(QHostAddress::LocalHost));
    RegWindowSettings.setValue(QStringLiteral("servicecore"), int(stranger.serverPort()));
    asynHttpAjax ajax;
    for (qint64 child : {qint64(0), platform::currentPid() + 100000}) {
        localservice::setChildPid(child);
        Result r;
        post(ajax, QStringLiteral("/v1/ping"), JsonValue::object(), r);
        QCOMPARE(r.err, 1);
        QCOMPARE(r.error, QStringLiteral("服务端未启动"));
    }
    QTest::qWait(100);
    QVERIFY(!stranger.hasPendingConnections());
}

// The port is the child's only when every socket that a connection to 127.0.0.1 reaches there
// is: not when another user's program listens on 127.0.0.1 beside the child's IPv6-only one, nor
// when the child shares it with another program.
void TestService::portBesideAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("childs");
    QTest::addColumn<int>("childOptions");
    QTest::addColumn<QByteArray>("others");
    QTest::addColumn<int>("otherOptions");
    QTest::addColumn<bool>("accepted");
    const int another = ForeignListener::AsAnotherUser, shared = ForeignListener::SharedPort;
    QTest::newRow("the child on :: IPv6-only, another user's program on 127.0.0.1")
        << QByteArray("::") << 0 << QByteArray("127.0.0.1") << another << false;
    QTest::newRow("the child on 127.0.0.1, another user's program on :: IPv6-only")
        << QByteArray("127.0.0.1") << 0 << QByteArray("::") << another << true;
    QTest::newRow("the child shares 127.0.0.1 with another program")
        << QByteArray("127.0.0.1") << shared << QByteArray("127.0.0.1") << shared << false;
}

void TestService::portBesideAnotherProgram()
{
    QFETCH(QByteArray, childs);
    QFETCH(int, childOptions);
    QFETCH(QByteArray, others);
    QFETCH(int, otherOptions);
    QFETCH(bool, accepted);
    for (bool childFirst : {true, false}) {
        ForeignListener child, other;
        if (!listenSideBySide(child, {childs.constData(), childOptions}, other, {others.constData(), otherOptions}, childFirst)) {
            if (other.userRefused())
                QSKIP("another user's program cannot be started here");
            QFAIL("no listeners");
        }
        localservice::setChildPid(child.pid());
        QString why;
        QCOMPARE(localservice::portBelongsToChild(child.port(), &why), accepted);
        QCOMPARE(why, accepted ? QString() : QStringLiteral("port %1 does not belong to the service started by this client").arg(child.port()));
    }
}

// Where the kernel refuses its socket diagnostics (a sandbox that filters netlink), what
// /proc/net/tcp{,6} tell may refuse the port but never take a socket for the child's that a
// connection to 127.0.0.1 does not reach: the child's socket on `::` alone, IPv6-only or not,
// which those lists cannot tell apart, is refused.
void TestService::portWithoutSocketDiagnostics_data()
{
    QTest::addColumn<QByteArray>("childs");
    QTest::addColumn<int>("childOptions");
    QTest::addColumn<QByteArray>("others"); // another program's beside it, or none
    QTest::addColumn<bool>("accepted");
    const int both = ForeignListener::BothStacks;
    QTest::newRow("the child on 127.0.0.1") << QByteArray("127.0.0.1") << 0 << QByteArray() << true;
    QTest::newRow("the child on 0.0.0.0") << QByteArray("0.0.0.0") << 0 << QByteArray() << true;
    QTest::newRow("the child on ::ffff:127.0.0.1") << QByteArray("::ffff:127.0.0.1") << 0 << QByteArray() << true;
    QTest::newRow("the child on :: IPv6-only alone") << QByteArray("::") << 0 << QByteArray() << false;
    QTest::newRow("the child on :: for both stacks alone") << QByteArray("::") << both << QByteArray() << false;
    QTest::newRow("the child on :: IPv6-only, another program on 127.0.0.1") << QByteArray("::") << 0 << QByteArray("127.0.0.1") << false;
    QTest::newRow("the child on 127.0.0.1, another program on :: IPv6-only") << QByteArray("127.0.0.1") << 0 << QByteArray("::") << true;
}

void TestService::portWithoutSocketDiagnostics()
{
    QFETCH(QByteArray, childs);
    QFETCH(int, childOptions);
    QFETCH(QByteArray, others);
    QFETCH(bool, accepted);
    ForeignListener child, other;
    if (others.isEmpty())
        QVERIFY(child.listen(0, childs.constData(), childOptions));
    else
        QVERIFY(listenSideBySide(child, {childs.constData(), childOptions}, other, {others.constData(), 0}, true));
    localservice::setChildPid(child.pid());
    const quint16 port = child.port();
    const std::optional<std::pair<bool, QString>> answer = withoutnetlink::run([port] {
        QString why;
        const bool ours = localservice::portBelongsToChild(port, &why);
        return std::pair{ours, why};
    });
    if (!answer)
        QSKIP("netlink sockets cannot be refused here");
    QCOMPARE(answer->first, accepted);
    QCOMPARE(answer->second, accepted ? QString() : QStringLiteral("port %1 does not belong to the service started by this client").arg(port));
}

// A socket held by a process that the child started is the child's; one held by the child's
// sibling is not.
void TestService::portOfAProcessBelowTheChild()
{
    ForeignListener below;
    QVERIFY(below.listen(0));
    // This process started the listener: it is below this process.
    localservice::setChildPid(platform::currentPid());
    QString why;
    QVERIFY2(localservice::portBelongsToChild(below.port(), &why), qPrintable(why));
    QProcess sibling;
    sibling.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sibling.waitForStarted());
    localservice::setChildPid(sibling.processId());
    QVERIFY(!localservice::portBelongsToChild(below.port(), &why));
    QCOMPARE(why, QStringLiteral("port %1 does not belong to the service started by this client").arg(below.port()));
    sibling.kill();
    sibling.waitForFinished();
}

void TestService::serviceDiesMidRequest()
{
    startService(QStringLiteral("die-in-job"));
    waitUp();
    const quint16 port = localservice::storedPort();
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_wav"}}), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 10000);
    QCOMPARE(r.err, 1);
    QVERIFY2(r.error.startsWith(QStringLiteral("HTTPConnectionPool(host='127.0.0.1', port=%1): ").arg(port)), qPrintable(r.error));
}

// An answer with an error status is an answer, whatever Qt makes of the status: only a failed
// connection is a failure.
void TestService::httpStatusesAreAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    const QString error = QStringLiteral(R"({"error":"bad request","data":null})");
    for (int status : {400, 401, 404, 407, 418, 500, 503})
        QTest::addRow("%d, JSON", status) << status << error;
    QTest::newRow("400, text") << 400 << "Bad Request";
    QTest::newRow("500, empty") << 500 << "";
}

void TestService::httpStatusesAreAnswers()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    startService();
    waitUp();
    serviceControl("POST", QStringLiteral("/_stub/answer"), JsonValue::object({{"status", status}, {"body", body}}));
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_wav"}}), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 10000);
    QVERIFY2(r.ok == 1, qPrintable(r.error));
    QCOMPARE(r.answer["status"].toInt(), qint64(status));
    const std::optional<JsonValue> json = JsonValue::parse(body.toUtf8());
    QCOMPARE(r.answer["data"].dump(), json ? json->dump() : JsonValue(body).dump());
}

// ---- the progress pipe ----

void TestService::pipeRelaysInOrder()
{
    startService();
    waitUp();
    FrontendListener listener;
    QList<qint64> seqs;
    bool inOrder = true;
    // The listener as the receiver: deliveries still queued when a test ends go with it.
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) {
        inOrder = inOrder && QThread::currentThread() == thread();
        if (m.value("id").toString() == QLatin1String("burst"))
            seqs << m.value("seq").toInteger();
    });
    listener.start();
    QTRY_VERIFY(appglobal.pipebusState);

    asynHttpAjax ajax;
    Result r;
    const int count = 10000;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "pipe_burst"}, {"count", qint64(count)}}), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done() && seqs.size() >= count, 60000);
    QCOMPARE(r.answer["data"]["data"].toInt(), qint64(count));
    QCOMPARE(seqs.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(seqs.at(i), qint64(i));
    QVERIFY(inOrder);
    listener.stop();
}

void TestService::pipeMessages_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QStringList>("delivered");   // ids of the objects that reach message_ing
    QTest::addColumn<bool>("reconnects");         // the listener drops the connection and comes back

    QTest::newRow("objects in order") << QList<QByteArray>{R"({"id": "a", "message": "1%"})", R"( {"id": "b"} )"}
                                      << QStringList{"a", "b"} << false;
    QTest::newRow("empty packet ignored") << QList<QByteArray>{"", R"({"id": "a"})"} << QStringList{"a"} << false;
    QTest::newRow("valid JSON, not an object, dropped")
        << QList<QByteArray>{"[1, 2]", "\"text\"", R"({"id": "a"})"} << QStringList{"a"} << false;
    QTest::newRow("bad JSON ends the connection") << QList<QByteArray>{R"({"id": "a"})", "{oops", R"({"id": "lost"})"}
                                                  << QStringList{"a"} << true;
    QTest::newRow("two objects in one packet") << QList<QByteArray>{R"({"id": "a"}{"id": "b"})"} << QStringList{} << true;
    QTest::newRow("invalid UTF-8") << QList<QByteArray>{QByteArray("{\"id\": \"\xff\"}")} << QStringList{} << true;
    QTest::newRow("longer than 65536 bytes") << QList<QByteArray>{"{\"id\": \"" + QByteArray(70000, 'x') + "\"}"} << QStringList{} << true;
}

// The listener against a pipe server of the test's own, as another process of this user.
void TestService::pipeMessages()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QStringList, delivered);
    QFETCH(bool, reconnects);

    const QString path = env->runtime(QStringLiteral("testpipe"));
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    qputenv("ZELVARO_PIPE_RETRY_MS", "150"); // long enough pauses to see the flag down
    FrontendListener listener(nullptr, path);
    QStringList ids;
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) { ids << m.value("id").toString(); });
    listener.start();
    std::unique_ptr<platform::MessageSocket> peer = server.accept();
    QVERIFY(peer);
    QTRY_VERIFY(appglobal.pipebusState);
    // A packet that ends the connection may have done so before the next one is sent.
    bool open = true;
    for (const QByteArray &p : packets)
        open = open && peer->send(p, 2000);
    QVERIFY(open || reconnects);
    QTest::qWait(150);
    QCOMPARE(ids, delivered);
    if (reconnects) {
        QTRY_VERIFY(!appglobal.pipebusState);
        std::unique_ptr<platform::MessageSocket> again = server.accept(); // it comes back on its own
        QVERIFY(again);
        QTRY_VERIFY(appglobal.pipebusState);
        QVERIFY(again->send(R"({"id": "after"})", 2000));
        QTRY_VERIFY(ids.contains(QStringLiteral("after")));
        QCOMPARE(ids, delivered + QStringList{"after"});
    } else {
        // The peer goes away: the flag stays up during the pause, then the next open fails.
        peer.reset();
        server.close();
        QTest::qWait(30);
        QVERIFY(appglobal.pipebusState);
        QTRY_VERIFY(!appglobal.pipebusState);
    }
    QElapsedTimer clock;
    clock.start();
    listener.stop(); // wakes a blocked read at once
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!listener.running());
    qputenv("ZELVARO_PIPE_RETRY_MS", "50");
}

// With a service child of our own, a pipe served by anyone else is refused.
void TestService::pipePeerMustBeOurChild()
{
    const QString path = env->runtime(QStringLiteral("strangerpipe"));
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    localservice::setChildPid(sleeper.processId()); // our "child" is someone else than the server

    FrontendListener listener(nullptr, path);
    int count = 0;
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &) { ++count; });
    listener.start();
    std::unique_ptr<platform::MessageSocket> peer = server.accept();
    QVERIFY(peer);
    peer->send(R"({"id": "x"})", 500);
    QTest::qWait(200);
    QCOMPARE(count, 0);
    QVERIFY(!appglobal.pipebusState);
    listener.stop();
    sleeper.kill();
    sleeper.waitForFinished();
}

// Starting a second listener stops the first: every message is relayed once.
void TestService::oneListenerPerProcess()
{
    const QString path = env->runtime(QStringLiteral("onepipe"));
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    int count = 0;
    FrontendListener first(nullptr, path), second(nullptr, path);
    for (FrontendListener *l : {&first, &second})
        connect(l, &FrontendListener::message_ing, l, [&](const QJsonObject &) { ++count; });
    first.start();
    std::unique_ptr<platform::MessageSocket> a = server.accept();
    QVERIFY(a);
    second.start();
    std::unique_ptr<platform::MessageSocket> b = server.accept();
    QVERIFY(b);
    QTRY_VERIFY(!first.running());
    a->send(R"({"id": "x"})", 500);
    b->send(R"({"id": "y"})", 500);
    QTRY_COMPARE(count, 1);
    QTest::qWait(100);
    QCOMPARE(count, 1);
    first.start(); // running again: the second one stops in turn
    QTRY_VERIFY(!second.running());
    first.stop();
}

// Before the service has made its pipe, and after a killed service left its socket file behind
// (nobody listens: connecting is refused), the listener waits for the service the same way.
void TestService::noPipeYet_data()
{
    QTest::addColumn<bool>("staleFile");
    QTest::newRow("no socket file") << false;
    QTest::newRow("socket file of a killed service") << true;
}

void TestService::noPipeYet()
{
    QFETCH(bool, staleFile);
    const QString path = env->runtime(QStringLiteral("nopipe"));
    QFile::remove(path);
    if (staleFile) {
        // What a server killed without cleaning up leaves: a bound socket file with no one behind it.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(path));
    }
    appglobal.pipebusState = true;
    FrontendListener listener(nullptr, path);
    QString console;
    {
        StderrCapture capture(env->path(QStringLiteral("stderr.txt")));
        listener.start();
        QTRY_VERIFY(!appglobal.pipebusState);
        QTest::qWait(200); // a few attempts at 50 ms per pause unit
        console = capture.text();
    }
    QVERIFY2(console.contains(QStringLiteral("尝试连接后端管道...\n管道不存在，等待后端启动...\n")), qPrintable(console));
    QVERIFY2(!console.contains(QStringLiteral("连接错误")), qPrintable(console));

    // The service comes up and makes its pipe: the next attempt connects.
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    std::unique_ptr<platform::MessageSocket> peer = server.accept();
    QVERIFY(peer);
    QTRY_VERIFY(appglobal.pipebusState);
    listener.stop();
}

// A pipe path longer than a Unix socket takes: the listener says why, once, and tries no
// connection that could never succeed.
void TestService::pipePathTooLong()
{
    const QString path = env->runtime(QString(120, QLatin1Char('p')));
    appglobal.pipebusState = true;
    FrontendListener listener(nullptr, path);
    QString console;
    {
        StderrCapture capture(env->path(QStringLiteral("stderr.txt")));
        listener.start();
        QTRY_VERIFY(!appglobal.pipebusState);
        QTest::qWait(300); // several attempts' worth of 50 ms pause units
        console = capture.text();
    }
    const QString said = QStringLiteral("无法使用后端管道: the socket path is %1 bytes long, and a Unix socket's takes at most 107: %2\n")
                             .arg(QFile::encodeName(path).size())
                             .arg(path);
    QCOMPARE(console.count(said), 1);
    QVERIFY2(!console.contains(QStringLiteral("尝试连接后端管道")), qPrintable(console));
    QElapsedTimer clock;
    clock.start();
    listener.stop();
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!listener.running());
}

// The suite may run under a temporary folder of any length (TMPDIR): the runtime folder of the
// test's private folders stays short enough for the pipe's socket, and the service comes up with
// its pipe.
void TestService::longTemporaryFolder()
{
    QTemporaryDir base;
    const QString deep = base.path() + QLatin1Char('/') + QString(100 - int(QFile::encodeName(base.path()).size()) - 1, QLatin1Char('t'));
    QVERIFY(QDir().mkpath(deep));
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(deep));
    auto longEnv = std::make_unique<TestEnv>();
    if (hadTmpdir)
        qputenv("TMPDIR", tmpdir);
    else
        qunsetenv("TMPDIR");
    QVERIFY(longEnv->path().startsWith(deep));
    longEnv->apply();
    const auto restore = qScopeGuard([&] {
        delete service.data();
        env->apply();
    });

    startService();
    waitUp();
    QVERIFY(TestEnv::socketFits(platform::runtimeDir()));
    QVERIFY(QFileInfo::exists(localservice::pipePath()));
    FrontendListener listener;
    listener.start();
    QTRY_VERIFY(appglobal.pipebusState);
    listener.stop();
}

// ---- jobs ----

void TestService::shortVideoJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::newRow("short name") << "讲座" << "job0001";
    // 249 bytes: the folder and the clips' names would pass 255 with their suffixes.
    QTest::newRow("name of 83 characters") << QString(QStringLiteral("人工智能与未来教育论坛")).repeated(8).left(83) << "job0002";
}

// The clips in a folder of the job's own, each name within 255 bytes; the record and the clips'
// rows keep the video's whole name.
void TestService::shortVideoJob()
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

void TestService::mediaJobs_data()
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

void TestService::mediaJobs()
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
void TestService::splittingCutsEqualParts_data()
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

void TestService::splittingCutsEqualParts()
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
void TestService::shortClipsLastWhatTheirLabelsSay_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QList<int>>("bounds"); // start and end of each clip, in seconds
    QTest::newRow("45 s: five clips of 9 s") << 45.0 << "15" << QList<int>{0, 9, 9, 18, 18, 27, 27, 36, 36, 45};
    QTest::newRow("90 s: five clips of 18 s") << 90.0 << "15" << QList<int>{0, 18, 18, 36, 36, 54, 54, 72, 72, 90};
    QTest::newRow("47.5 s: whole seconds") << 47.5 << "30" << QList<int>{0, 9, 9, 19, 19, 28, 28, 38, 38, 47};
    QTest::newRow("400 s: 30 s from each fifth") << 400.0 << "10" << QList<int>{0, 30, 80, 110, 160, 190, 240, 270, 320, 350};
}

void TestService::shortClipsLastWhatTheirLabelsSay()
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

// A job whose ffmpeg step fails ends failed with ffmpeg's own reason, and leaves no result: a disk
// that takes no more. The disk is full for ffmpeg
// alone: a program of that name first in the service's PATH runs the real one under a file-size
// limit, with the signal of that limit ignored, so that its writes fail with "File too large" as
// they fail with "No space left on device" on a full disk.
void TestService::failedStepFailsTheJob_data()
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

void TestService::failedStepFailsTheJob()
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
                                          "case \"$out\" in *_2.mp4) for i in $(seq 400); do [ -e \"${out%_2.mp4}_1.jpg\" ] && break; sleep 0.05; done;; esac"));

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

// Sources whose picture does not fill the container: every tool works on the picture's own span,
// the one the card shows. Parts and clips hold its frames once each, their sound lasts as long as
// their picture, the clips' labels and the speech tools' cues lie within the card's length and
// count from the first frame.
void TestService::cutsFollowThePicture_data()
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

void TestService::cutsFollowThePicture()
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

// Before a job answers success, what ffmpeg wrote is counted: a part, clip or compressed file
// without the picture, or short of frames at its start (as after a seek that landed past them),
// fails the job with a reason the user reads, and nothing of it is left. A program of ffmpeg's
// name first in PATH spoils the second part or clip, or the compressed file, as its ffmpeg runs.
void TestService::writtenOutputIsChecked_data()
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

void TestService::writtenOutputIsChecked()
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

// A source that stops before the length it declares (an mp4 cut off at 40 % of its bytes, its
// header in front), with sound or without: whatever reads it to its end fails with ffmpeg's
// reason and leaves nothing; a short-video job answers that reason too.
void TestService::damagedSourceFails_data()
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

void TestService::damagedSourceFails()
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
void TestService::endedFfmpegIsNamed_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("compression, killed") << "mp4_to_yasuo" << int(SIGKILL) << "SIGKILL";
    QTest::newRow("compression, terminated") << "mp4_to_yasuo" << int(SIGTERM) << "SIGTERM";
    QTest::newRow("short video, killed") << "getshort" << int(SIGKILL) << "SIGKILL";
    QTest::newRow("short video, interrupted") << "getshort" << int(SIGINT) << "SIGINT";
}

void TestService::endedFfmpegIsNamed()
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

// 压缩至 n: the number is the picture's short side, whatever its shape; a picture already that
// small keeps its size. Sizes are even, as the encoding needs.
void TestService::compressionSize_data()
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

void TestService::compressionSize()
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
void TestService::audioExtractionKeepsTheSound_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz stereo") << 48000 << 2;
    QTest::newRow("44.1 kHz mono") << 44100 << 1;
    QTest::newRow("22.05 kHz stereo") << 22050 << 2;
    QTest::newRow("8 kHz mono") << 8000 << 1;
    QTest::newRow("48 kHz 5.1") << 48000 << 6;
}

void TestService::audioExtractionKeepsTheSound()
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

// The clips of a short-video job are cut side by side, each once its row is written: a program of
// ffmpeg's name first in PATH holds every cut of a clip at its start until the test lets them go.
// One cut keeps about two cores busy: the service, started on 16 of the machine's cores, cuts the
// five clips all at once; on 4, two at a time.
void TestService::clipsAreCutSideBySide_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("16 cores") << 16 << 5;
    QTest::newRow("4 cores") << 4 << 2;
}

void TestService::clipsAreCutSideBySide()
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
    for (const QString &clip : held)
        QVERIFY2(rowPaths.contains(clip), qPrintable(clip + QStringLiteral(" is cut without a row: ") + rowPaths.join(QLatin1Char(' '))));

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

// Sources as people record them: without sound, at a variable frame rate, at an odd size, with
// two sound tracks. Parts, clips and the compressed file hold every frame of theirs once, each at
// its own time from the first; the picture at the even size 4:2:0 needs, shown in the same shape;
// every sound track with its language, and no cover picture. A part begins with the frame
// nearest its share, a clip with the frame nearest its label's second.
void TestService::recordedSourcesKeepEveryFrame_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    for (const char *source : {"no sound", "variable rate", "odd size", "two tracks"})
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
}

void TestService::recordedSourcesKeepEveryFrame()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    everyFrameKept(source, operation, 4, 0);
}

// Sources in the other containers the drop zone takes, most without an index to seek by (see
// recordedVideo): split in 3, clipped and compressed as the recorded sources are, each picture
// beginning with its sound. Their containers state lengths that differ from the card's by up to
// two frames (an FLV's counts from before its first frame), so a part or clip may begin a frame
// from the one the card's length gives; the parts still hold every frame once.
void TestService::otherContainersKeepEveryFrame_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    for (const char *source : {"DVD", "one keyframe", "FLV", "screen recording", "AVI", "WMV", "small MPEG", "DivX AVI", "indexed WMV", "indexed FLV"})
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
}

void TestService::otherContainersKeepEveryFrame()
{
    QFETCH(QString, source);
    QFETCH(QString, operation);
    everyFrameKept(source, operation, 3, 0);
}

// A split reads the source once, however many parts it makes: where ffmpeg can seek the file by its
// index (a WMV's index object, an FLV's keyframe index) each part is read from the keyframe before
// it, and a file without one is decoded once for all its parts, where each part decoded it from its
// start before (30 parts of a DVD's program stream: 15 times). The parts hold every frame once,
// with its sound (everyFrameKept); the reports of the service's ffmpeg runs say what each was
// asked and how many of the source's frames it decoded, a keyframe a second in the indexed files.
void TestService::splitsReadTheSourceOnce_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("seeks"); // by the file's index
    QTest::newRow("indexed WMV in 3") << "indexed WMV" << 3 << true;
    QTest::newRow("indexed FLV in 3") << "indexed FLV" << 3 << true;
    QTest::newRow("DVD in 30") << "DVD" << 30 << false;
    QTest::newRow("FLV without an index in 30") << "FLV" << 30 << false;
    QTest::newRow("DivX AVI in 10") << "DivX AVI" << 10 << false;
}

void TestService::splitsReadTheSourceOnce()
{
    QFETCH(QString, source);
    QFETCH(int, parts);
    QFETCH(bool, seeks);
    const QString video = recordedVideo(source);
    QVERIFY(!video.isEmpty());
    const int frames = int(frameTimes(video).size());
    const QString reports = env->path(QStringLiteral("reports"));
    {
        const auto restorePath = reportingFfmpeg(env->path(QStringLiteral("reporting")), reports);
        everyFrameKept(source, QStringLiteral("mp4_to_cutting"), parts, 0);
        if (QTest::currentTestFailed())
            return;
    }
    qint64 decoded = 0;
    int seeking = 0, reading = 0;
    for (const FfmpegRun &run : ffmpegRuns(reports, video)) {
        decoded += run.decoded;
        const qsizetype input = run.command.indexOf(QStringLiteral(" -i ") + video);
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
        QVERIFY2(decoded <= frames + frames / 10, qPrintable(QStringLiteral("%1 frames decoded for %2 in %3 runs").arg(decoded).arg(frames).arg(reading)));
    }
}

// A source without an index whose sound covers only some of its parts (it begins late, or ends
// early): the parts outside it hold their picture alone, as the parts of an MP4 do, every frame
// once; those within it, their sound.
void TestService::partsBeyondTheSound_data()
{
    QTest::addColumn<double>("from"); // 5 s of sound in 12 s of picture, in a DVD's program stream
    QTest::addColumn<QList<bool>>("sounding"); // which of 4 parts of 3 s have sound
    QTest::newRow("sound ending at 5 s") << 0.0 << QList<bool>{true, true, false, false};
    QTest::newRow("sound from 7 s on") << 7.0 << QList<bool>{false, false, true, true};
}

void TestService::partsBeyondTheSound()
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

// An interlaced source (1080i, top field first) is deinterlaced, a frame for each frame, in its
// parts, clips and compressed file: ffmpeg's idet finds their frames, shown one after another,
// progressive, as they are marked, where they held the two fields woven in frames marked
// progressive, combed wherever the picture moves. Every frame is kept once, with its number.
void TestService::interlacedPicturesPlayRight_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("splitting") << "mp4_to_cutting";
    QTest::newRow("compression") << "mp4_to_yasuo";
    QTest::newRow("short video") << "getshort";
}

void TestService::interlacedPicturesPlayRight()
{
    QFETCH(QString, operation);
    const QString video = interlacedVideo();
    QVERIFY(!video.isEmpty());
    const QString out = env->path(QStringLiteral("interlaced/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QDir().mkpath(out);
    QStringList outputs;
    if (operation == QLatin1String("getshort")) {
        const QString id = QStringLiteral("interlaced");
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
    QVERIFY2(fields.seen() == 100 && fields.progressive >= 95,
             qPrintable(QStringLiteral("%1 frames woven top field first, %2 bottom first, %3 progressive, %4 undetermined")
                            .arg(fields.top).arg(fields.bottom).arg(fields.progressive).arg(fields.undetermined)));
    int next = 0;
    for (const QString &output : std::as_const(outputs)) {
        const QString name = QFileInfo(output).fileName();
        QCOMPARE(fieldOrder(output), QStringLiteral("progressive"));
        if (operation == QLatin1String("mp4_to_yasuo")) {
            QCOMPARE(streamsOf(output).frames, 100);
            QCOMPARE(streamsOf(output).height, 1080);
            continue;
        }
        const QList<int> numbers = frameNumbers(output, kNumberRegion);
        QVERIFY2(!numbers.isEmpty() && numbers.first() == next, qPrintable(QStringLiteral("%1 begins with frame %2, not %3").arg(name).arg(numbers.value(0)).arg(next)));
        const QString run = runOf(numbers, next, next + int(numbers.size()));
        QVERIFY2(run.isEmpty(), qPrintable(name + QStringLiteral(": ") + run));
        next += int(numbers.size());
    }
    if (operation != QLatin1String("mp4_to_yasuo"))
        QCOMPARE(next, 100);
}

// The parts (`parts` of them), clips or compressed file made from the recorded source `source`:
// each holds the source frames it is to hold (its first and its end within `slack` frames), once
// each at its own time from the first, with every sound track, beginning and ending with its
// picture; the parts together hold every frame once.
void TestService::everyFrameKept(const QString &source, const QString &operation, int parts, int slack)
{
    const QString video = recordedVideo(source);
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
void TestService::sourcesWithoutAStatedLength_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    for (const char *source : {"webm stream", "cut-off mkv"})
        for (const char *operation : {"mp4_to_cutting", "getshort", "mp4_to_yasuo", "mp4_to_wav", "wav_to_clear", "wav_to_srt"})
            QTest::addRow("%s: %s", source, operation) << source << operation;
}

void TestService::sourcesWithoutAStatedLength()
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

// 视频提取音频文件 and 人声提取 of a video whose sound begins 0.5 s after its picture and ends 1 s
// before it: the WAV is on the picture's time, silent until the sound begins and after it ends,
// the picture's 8 s in all, to the sample; the tone burst 2 s into the picture lies there. Sound in
// PCM keeps every sample's place; through AAC or the voice's filters, within a millisecond.
void TestService::lateSoundKeepsItsPlace_data()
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

void TestService::lateSoundKeepsItsPlace()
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

// 人声提取 keeps every sound where 视频提取音频文件 puts it, within a millisecond, from the first
// sample to the last: its filters hold nothing back, and lose nothing at the end. A chirp at the
// start of every second, and one to the very end, at the rates sound is usually recorded at.
void TestService::voiceLinesUpWithTheSound_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz stereo") << 48000 << 2;
    QTest::newRow("44.1 kHz mono") << 44100 << 1;
    QTest::newRow("16 kHz mono") << 16000 << 1;
}

void TestService::voiceLinesUpWithTheSound()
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

// 语音转文字, 语音转字幕, 视频提取音频文件 and 人声提取 on a video without sound say so in the user's
// words, and write nothing.
void TestService::silentVideoInTheUsersWords_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("speech to text") << "wav_to_text" << "该视频没有声音，无法转成文字";
    QTest::newRow("speech to subtitles") << "wav_to_srt" << "该视频没有声音，无法生成字幕";
    QTest::newRow("audio extraction") << "mp4_to_wav" << "该视频没有声音，无法提取音频";
    QTest::newRow("voice extraction") << "wav_to_clear" << "该视频没有声音，无法提取人声";
}

void TestService::silentVideoInTheUsersWords()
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

// A minute of sound whose length ffmpeg only guesses, too short or too long, is taken whole by
// every sound tool: 视频提取音频文件 and 人声提取 write every sample it decodes to, 语音转字幕 and
// 语音转文字 find every stretch to the last, which ends with the file.
void TestService::guessedLengthIsNotTheFiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("stretches");
    for (const char *source : {"MP3 without a Xing header, loud first", "MP3 without a Xing header, quiet first", "ADTS, loud first"})
        for (const char *operation : {"mp4_to_wav", "wav_to_clear", "wav_to_srt", "wav_to_text"})
            QTest::addRow("%s: %s", source, operation) << source << operation << (QByteArray(source).contains("loud first") ? 29 : 28);
}

void TestService::guessedLengthIsNotTheFiles()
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

// 语音转字幕 and 语音转文字 on a recording of any length give every stretch of speech it holds: 250
// of half a second, one a second, past the 200 that were once kept.
void TestService::everyStretchOfSpeech_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("speech to subtitles") << "wav_to_srt";
    QTest::newRow("speech to text") << "wav_to_text";
}

void TestService::everyStretchOfSpeech()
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

// A video whose last third did not arrive fails in every container, as a cut-off MP4 does: with
// where its streams end, in the user's words, and nothing left of the job.
void TestService::cutOffSourceFails_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("operation");
    for (const char *container : {"MKV", "FLV", "WMV", "AVI", "MPEG-PS"})
        for (const char *operation : {"mp4_to_cutting", "mp4_to_yasuo", "getshort", "mp4_to_wav", "wav_to_srt"})
            QTest::addRow("%s: %s", container, operation) << container << operation;
}

void TestService::cutOffSourceFails()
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

// 视频提取音频文件 and 人声提取 put the sound on the picture's time as ffmpeg plays the file, by the
// streams' first decoded frames: a tone made to begin with the picture's frame 50 begins 2 s into
// the WAV, to a millisecond (7 ms before in the WebM, whose muxer puts the picture 7 ms after the
// sound's first sample). A WMA decoder gives its first samples two packets in (86
// ms, where the stream states 0, its picture 43 ms); an Opus sound read from a seek lands 20 ms
// early.
void TestService::soundOnThePicturesTime_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("expected"); // the tone's first sample
    for (const char *container : {"WMV", "MKV", "AVI", "WebM"})
        for (const char *operation : {"mp4_to_wav", "wav_to_clear"})
            QTest::addRow("%s: %s", container, operation) << container << operation << (QByteArray(container) == "WebM" ? 96000 - 336 : 96000);
}

void TestService::soundOnThePicturesTime()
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

// A Matroska file with its cues, an AVI with its index: the probe reads the first frames and the
// last seconds by the index, not every packet of the file, and the parts stay exact.
void TestService::indexedSourceReadByItsIndex_data()
{
    QTest::addColumn<QString>("container");
    QTest::newRow("MKV with cues") << "mkv";
    QTest::newRow("AVI with its index") << "avi";
}

void TestService::indexedSourceReadByItsIndex()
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

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
