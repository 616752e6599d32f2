#pragma once

// What the tests of the local service share: a private environment with the stand-in program
// ZelvaroService in the client's service root, the service started as the client's own child, a
// job posted to it over real sockets, and the media helpers that make sources with ffmpeg and read
// back what the service wrote.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "media/VideoProbe.h"
#include "net/AsynHttpAjax.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "support/ServiceControl.h"
#include "support/SharedState.h"
#include "support/TestEnv.h"
#include "support/TestParts.h"

#include <QDirIterator>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

namespace servicetest {

struct Result
{
    int ok = 0, err = 0;
    JsonValue answer;
    QString error;
    bool done() const { return ok + err > 0; }
};

// Every callback must run on the GUI thread; one that does not fails the test at once.
inline void post(asynHttpAjax &ajax, const QString &path, const JsonValue &data, Result &r)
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

// Rows of one table of the task database.
inline QList<QVariantMap> rows(const QString &db, const char *sql)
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

inline double frameRate(const QString &rate)
{
    const QStringList parts = rate.split(QLatin1Char('/'));
    return parts.value(0).toDouble() / (parts.size() > 1 ? parts.at(1).toDouble() : 1.0);
}

// ffmpeg run with `args`, its first input `frames` numbered frames of 256 x 16 gray pixels on its
// standard input, each number `repeat` times over.
inline bool numberedThrough(const QStringList &args, int frames, int repeat = 1)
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
inline bool makeNumberedVideo(const QString &file, double seconds, const QString &rate, const QString &audio = QStringLiteral("sine=frequency=440"),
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

// `source`'s streams as they are, written by ffmpeg in `format` to a pipe into `file`, as a program
// that streams to disk writes them: where a size would have to be filled in once the streams are
// written, it cannot go back, and leaves its "unknown" value.
inline bool writtenToPipe(const QString &source, const QString &format, const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(file);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", source, "-map", "0", "-c", "copy", "-f", format, "pipe:1"});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The numbers of the frames of a video made from a numbered one, in order; `region` (a crop
// filter and a comma) where the number is only part of the picture.
inline QList<int> frameNumbers(const QString &file, const QString &region = QString())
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

// first, first + 1, ..., last - 1 as a text, or where the run breaks.
inline QString runOf(const QList<int> &numbers, int first, int last)
{
    for (qsizetype i = 0; i < numbers.size(); ++i)
        if (numbers.at(i) != first + i)
            return QStringLiteral("frame %1 of the cut is source frame %2, not %3").arg(i).arg(numbers.at(i)).arg(first + i);
    if (numbers.size() != last - first)
        return QStringLiteral("%1 frames from %2, not %3 up to %4").arg(numbers.size()).arg(first).arg(last - first).arg(last);
    return QString();
}

inline double formatDuration(const QString &file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    return probe.waitForFinished(30000) ? probe.readAllStandardOutput().trimmed().toDouble() : -1;
}

inline QStringList filesBelow(const QString &dir, QDir::Filters kinds = QDir::Files)
{
    QStringList files;
    QDirIterator it(dir, kinds | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// A failed job leaves nothing below the folder it was given, no folder it made either.
inline QStringList entriesBelow(const QString &dir)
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

inline Streams streamsOf(const QString &file)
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
inline QList<qint16> samplesOf(const QString &file)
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

// "HH:MM:SS" or "HH:MM:SS,mmm" in seconds.
inline double clockSeconds(const QString &text)
{
    const QStringList parts = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).split(QLatin1Char(':'));
    return parts.size() == 3 ? parts.at(0).toInt() * 3600 + parts.at(1).toInt() * 60 + parts.at(2).toDouble() : -1;
}

// Where each stretch of speech begins and ends, in seconds.
using Cues = QList<QPair<double, double>>;

// The cues of what 语音转字幕 or 语音转文字 (`operation`) gave, `result`: the subtitle file's
// "HH:MM:SS,mmm --> HH:MM:SS,mmm" lines or the text's "[HH:MM:SS - HH:MM:SS]"; nothing when the
// subtitle file cannot be read.
inline std::optional<Cues> cuesOf(const QString &operation, const QString &result)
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
inline JsonValue toolJobForm(const QString &operation, const QString &video, const QString &out, const QString &name, int cutcount, int height)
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
[[nodiscard]] inline auto wrapperInPath(const QString &program, const QString &folder, const QByteArray &script)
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

[[nodiscard]] inline auto ffmpegWrapper(const QString &folder, const QByteArray &script)
{
    return wrapperInPath(QStringLiteral("ffmpeg"), folder, script);
}

// The base of each test class of the local service: a private environment for the test case, and
// for each test the service root with the stand-in program, no service yet and a spy on the bus
// that tells that the service is up. A test of a class that runs in parts starts with the part
// guard.
class ServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

protected:
    // What init does after the part guard.
    void setUp();
    // The stand-in as the client's child, with its test controls and the switches `mode`.
    ServiceObject *startService(const QString &mode = QString());
    void waitUp(int expectedBus = 1);
    double cardLength(const QString &video);
    JsonValue shortJobForm(const QString &id, const QString &video, const QString &outdir);
    // Posts a job to the service (started when it is not running) and waits for its answer's `data`.
    JsonValue job(const QString &path, const JsonValue &form);

    std::unique_ptr<TestEnv> env;
    QPointer<ServiceObject> service;
    std::unique_ptr<QSignalSpy> busSpy;
    QString media;
};

inline void ServiceTest::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    QVERIFY(initDeviceCiphers());
    media = env->path(QStringLiteral("media"));
    QDir().mkpath(media);
}

inline void ServiceTest::init()
{
    ZELVARO_TEST_PART_GUARD();
    setUp();
}

inline void ServiceTest::setUp()
{
    setServiceModes();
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

inline void ServiceTest::cleanup()
{
    delete service.data();
    busSpy.reset();
    localservice::setChildPid(0);
}

inline ServiceObject *ServiceTest::startService(const QString &mode)
{
    setServiceModes(mode);
    service = new ServiceObject;
    service->start_process();
    return service;
}

inline void ServiceTest::waitUp(int expectedBus)
{
    QTRY_COMPARE_WITH_TIMEOUT(busSpy->count(), expectedBus, 15000);
    QVERIFY(appglobal.servicestatus);
}

// The length the card shows for a video: the client's own probe.
inline double ServiceTest::cardLength(const QString &video)
{
    ProbeRequest request;
    request.videoPath = video;
    request.outPath = env->path(QStringLiteral("covers/%1.jpg").arg(QFileInfo(video).completeBaseName()));
    QDir().mkpath(QFileInfo(request.outPath).absolutePath());
    const ProbeResult probe = probeVideo(request);
    return probe.info ? probe.info->duration : -1;
}

// The short-video job's request for `video` as the job page sends it, the card's length included.
inline JsonValue ServiceTest::shortJobForm(const QString &id, const QString &video, const QString &outdir)
{
    const JsonValue videoinfo = JsonValue::object({{"path", video}, {"title", QFileInfo(video).fileName()}, {"name", "numbered"}, {"picurl", ""},
                                                   {"duration", cardLength(video)}, {"id", id}});
    return JsonValue::object({{"id", id}, {"outdir", outdir}, {"deepseekapi", "sk-test"}, {"videoinfo", videoinfo.dump()},
                              {"setting", JsonValue::object({{"videoType", qint64(1)}}).dump()}});
}

inline JsonValue ServiceTest::job(const QString &path, const JsonValue &form)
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

} // namespace servicetest
