/*
 * Probes one video in three helper runs: ffprobe for the size, ffmpeg for the cover, ffprobe again
 * for the timing. probeVideo() makes them in that order and stops at the first failure, so a file
 * without a usable video stream fails before a cover is attempted. The parse functions hold each
 * answer against the limits in the header before its values reach the VideoInfo. Cancelling works
 * through a callback that runHelper() asks while it waits for a helper.
 */
#include "media/VideoProbe.h"

#include "config/AppGlobal.h"
#include "files/Paths.h"
#include "files/SizeTime.h"
#include "log/Trace.h"
#include "platform/Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>
#include <chrono>
#include <cmath>

const QString kVideoProbeFailed = QStringLiteral("获取视频元数据失败，可能视频格式不支持，请更换mp4格式再重试");

int probeTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZELVARO_PROBE_TIMEOUT_MS", &ok);
    // Unset, not a number, zero and negative all give the default. The variable is read again for
    // each helper run, so a change counts from the next one.
    return ok && ms > 0 ? ms : 60000;
}

QStringList sizeProbeArguments(const QString &videoPath)
{
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"), QStringLiteral("-of"),
            QStringLiteral("json"), videoPath};
}

// ffmpeg turns the picture by its rotation before the filters, and `dar` is the turned picture's
// width to height as shown: a 16:9 DVD, 720 x 576 stored, gives 533 x 300 (a plain scale to 300
// lines gave 375 x 300), a phone's 640 x 360 turned by 90 degrees 169 x 300.
const QString kCoverScale = QStringLiteral("scale=w=trunc(300*dar+0.5):h=300,setsar=1");

QStringList coverArguments(const QString &videoPath, const QString &outPath, const QString &timed)
{
    // -y answers the overwrite question in advance, as the helper has no standard input to ask on.
    // -ss stands before -i so that ffmpeg seeks in the input instead of decoding everything up to
    // that position.
    return {QStringLiteral("-y"), QStringLiteral("-ss"), timed, QStringLiteral("-i"), videoPath,
            QStringLiteral("-vf"), kCoverScale, QStringLiteral("-frames:v"), QStringLiteral("1"),
            outPath};
}

QStringList timingProbeArguments(const QString &videoPath)
{
    // Asks for the duration of both the stream and the container, since some formats store it only
    // for the whole file.
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("format=duration:stream=duration,r_frame_rate"),
            QStringLiteral("-of"), QStringLiteral("json"), videoPath};
}

namespace {

std::optional<JsonValue> parseAnswer(const QByteArray &json, QString *error)
{
    // The decoder is lazy: the conversion to QString is what runs it, so hasError() tells nothing
    // before that. Stateless makes a character cut off at the end an error instead of something
    // kept for a next chunk.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(json));
    if (utf8.hasError()) {
        if (error)
            *error = QStringLiteral("answer is not UTF-8");
        return std::nullopt;
    }
    QString why;
    std::optional<JsonValue> doc = JsonValue::parse(json, &why);
    if (!doc) {
        if (error)
            *error = QStringLiteral("answer is not JSON: ") + why;
        return std::nullopt;
    }
    return doc;
}

// The first entry of `streams`, or null when there is none.
const JsonValue *firstStream(const JsonValue &doc)
{
    const JsonValue &streams = doc[QStringLiteral("streams")];
    if (!streams.isArray() || streams.size() == 0)
        return nullptr;
    // Points into `doc`, so the caller must keep the parsed document alive while it uses the
    // stream.
    return &streams.at(0);
}

// A duration given as a JSON number or as a text holding a decimal number.
std::optional<double> durationValue(const JsonValue &v)
{
    if (v.isNumber())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

void setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

// `ok` tells that the helper started and ended by itself within the limit. It says nothing about
// the exit code or about what the helper produced.
struct HelperRun
{
    bool ok = false;
    QByteArray output;
    QString error;
};

// Runs one helper found on PATH, without a shell and without standard input, until it ends, the
// time-out passes or `cancelled` says so; the last two kill it.
HelperRun runHelper(const QString &name, const QStringList &args, bool captureOutput,
                    const std::function<bool()> &cancelled)
{
    HelperRun run;
    const QString program = QStandardPaths::findExecutable(platform::programFileName(name));
    if (program.isEmpty()) {
        run.error = name + QStringLiteral(" not found on PATH");
        return run;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // Output that nobody reads goes to the null device instead of piling up in the buffer of
    // QProcess.
    if (!captureOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // What they write (the covers) lands in the program's own folders: the user's alone.
    process.setChildProcessModifier(platform::makeFilesPrivate);
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        run.error = name + QStringLiteral(" cannot start: ") + process.errorString();
        return run;
    }
    const int limit = probeTimeoutMs();
    // The limit counts from a successful start, and each helper gets the whole of it anew.
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = limit - clock.elapsed();
        const bool stop = cancelled && cancelled();
        if (left <= 0 || stop) {
            process.kill();
            // kill() does not wait for the end. Waiting here keeps the QProcess from being
            // destroyed while its child still runs.
            process.waitForFinished(-1);
            run.error = name + (stop ? QStringLiteral(" cancelled") : QStringLiteral(" timed out after %1 ms").arg(limit));
            return run;
        }
        // Waits in slices of at most 50 ms so that `cancelled` is asked about twenty times a
        // second; with 20 ms left the slice is 20 ms. The wait also serves the output pipe, so no
        // event loop is needed in this thread.
        process.waitForFinished(int(std::min<qint64>(left, 50)));
    }
    if (captureOutput)
        run.output = process.readAllStandardOutput();
    run.ok = true;
    return run;
}

double unixTimeNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::optional<double> parseFrameRate(const QString &text)
{
    static const QRegularExpression ratio(QStringLiteral("^([+-]?\\d+)/(\\d+)$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    const QString t = text.mid(begin, end - begin);
    // "30000/1001" gives about 29.97. "0/0" gives nothing, which the caller treats as unreadable.
    // The sign is let through on purpose of the range check: "-25/1" parses to -25 and is then
    // refused as out of range.
    if (const QRegularExpressionMatch m = ratio.match(t); m.hasMatch()) {
        const double den = m.captured(2).toDouble();
        if (den == 0)
            return std::nullopt;
        return m.captured(1).toDouble() / den;
    }
    if (decimal.match(t).hasMatch())
        return t.toDouble();
    return std::nullopt;
}

std::optional<QSize> parseStreamSize(const QByteArray &json, QString *error)
{
    const std::optional<JsonValue> doc = parseAnswer(json, error);
    if (!doc)
        return std::nullopt;
    const JsonValue *stream = firstStream(*doc);
    if (!stream) {
        setError(error, QStringLiteral("no video stream"));
        return std::nullopt;
    }
    const JsonValue &w = (*stream)[QStringLiteral("width")];
    const JsonValue &h = (*stream)[QStringLiteral("height")];
    if (!w.isInt() || !h.isInt()) {
        setError(error, QStringLiteral("no width or height"));
        return std::nullopt;
    }
    // Tested as qint64, before the narrowing to int below: 4294968576 cut to 32 bits would pass
    // for a width of 1280.
    const auto inRange = [](qint64 pixels) { return pixels >= 1 && pixels <= kMaxVideoPixels; };
    if (!inRange(w.toInt()) || !inRange(h.toInt())) {
        setError(error, QStringLiteral("width or height out of range: %1x%2").arg(w.toInt()).arg(h.toInt()));
        return std::nullopt;
    }
    return QSize(int(w.toInt()), int(h.toInt()));
}

std::optional<StreamTiming> parseStreamTiming(const QByteArray &json, QString *error)
{
    const std::optional<JsonValue> doc = parseAnswer(json, error);
    if (!doc)
        return std::nullopt;
    StreamTiming timing;
    const JsonValue *stream = firstStream(*doc);
    // The stream's entry wins by being there, whatever it holds; the container's is read only when
    // the stream has none. With neither, the duration stays 0 and the parse goes on.
    const JsonValue *durationEntry = nullptr;
    if (stream && stream->isObject() && stream->contains(QStringLiteral("duration")))
        durationEntry = &(*stream)[QStringLiteral("duration")];
    else if ((*doc)[QStringLiteral("format")].isObject()
             && (*doc)[QStringLiteral("format")].contains(QStringLiteral("duration")))
        durationEntry = &(*doc)[QStringLiteral("format")][QStringLiteral("duration")];
    if (durationEntry) {
        const std::optional<double> d = durationValue(*durationEntry);
        if (!d) {
            setError(error, QStringLiteral("duration is not a number"));
            return std::nullopt;
        }
        // NaN compares false with everything, so without isfinite() it would slip past both
        // limits.
        if (!std::isfinite(*d) || *d <= 0 || *d > kMaxVideoSeconds) {
            setError(error, QStringLiteral("duration out of range: %1").arg(*d));
            return std::nullopt;
        }
        timing.duration = *d;
        timing.durationFound = true;
    }
    if (stream && stream->isObject() && stream->contains(QStringLiteral("r_frame_rate"))) {
        const JsonValue &rate = (*stream)[QStringLiteral("r_frame_rate")];
        // "25/1" gives 25; "0/0" or a value that is not text keeps the default 30 and raises the
        // flag; "2000/1" is readable but above the limit and fails the whole parse.
        const std::optional<double> r = rate.isString() ? parseFrameRate(rate.toString()) : std::nullopt;
        if (r && (!std::isfinite(*r) || *r <= 0 || *r > kMaxFrameRate)) {
            setError(error, QStringLiteral("frame rate out of range: %1").arg(*r));
            return std::nullopt;
        }
        if (r)
            timing.frameRate = *r;
        else
            timing.frameRateUnreadable = true;
    }
    return timing;
}

ProbeResult probeVideo(const ProbeRequest &request, const std::function<bool()> &cancelled)
{
    ProbeResult result;
    // `info` is filled only at the very end, so a result returned from here has none, and that is
    // how the caller tells failure from success.
    auto failed = [&](const QString &why) {
        trace(QStringLiteral("获取视频元数据失败"), why);
        result.error = why;
        return result;
    };
    const QFileInfo input(request.videoPath);
    if (!input.isFile())
        return failed(QStringLiteral("文件不存在: ") + request.videoPath);

    // For the trace only. A missing ffmpeg does not stop the probe here but at the cover run,
    // where runHelper() looks it up again.
    const QString ffmpeg = QStandardPaths::findExecutable(platform::programFileName(QStringLiteral("ffmpeg")));
    if (ffmpeg.isEmpty())
        trace(QStringLiteral("❌ 未找到 ffmpeg"));
    else
        trace(QStringLiteral("✅ ffmpeg路径:"), ffmpeg);

    const qsizetype slash = request.outPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return failed(QStringLiteral("the cover path has no folder: ") + request.outPath);
    // For "/a.jpg" the slash is at 0 and left(0) would be empty, so the root is named outright.
    const QString folder = slash == 0 ? QStringLiteral("/") : request.outPath.left(slash);
    // Must come before the cover run, as ffmpeg does not create missing folders.
    if (!platform::makeFolders(folder))
        return failed(QStringLiteral("cannot create ") + folder);

    HelperRun run = runHelper(QStringLiteral("ffprobe"), sizeProbeArguments(request.videoPath), true, cancelled);
    if (!run.ok)
        return failed(run.error);
    QString why;
    const std::optional<QSize> size = parseStreamSize(run.output, &why);
    if (!size)
        return failed(why);

    // A finished run does not prove that a picture was written: a position past the end of the
    // video yields no frame. The path goes into picurl either way.
    run = runHelper(QStringLiteral("ffmpeg"), coverArguments(request.videoPath, request.outPath, request.timed), false,
                    cancelled);
    if (!run.ok)
        return failed(run.error);

    run = runHelper(QStringLiteral("ffprobe"), timingProbeArguments(request.videoPath), true, cancelled);
    if (!run.ok)
        return failed(run.error);
    const std::optional<StreamTiming> timing = parseStreamTiming(run.output, &why);
    if (!timing)
        return failed(why);
    // A missing duration or an unreadable frame rate only leaves a warning; the record then
    // carries 0 seconds or 30 fps.
    if (!timing->durationFound)
        trace(QStringLiteral("警告: 无法获取视频时长"));
    if (timing->frameRateUnreadable)
        trace(QStringLiteral("警告: 无法解析帧率，使用默认值30fps"));
    trace(QStringLiteral("视频时长: %1 秒").arg(timing->duration));
    trace(QStringLiteral("视频尺寸: %1x%2").arg(size->width()).arg(size->height()));
    trace(QStringLiteral("视频帧率: %1 FPS").arg(timing->frameRate));

    VideoInfo info;
    info.path = request.videoPath;
    info.title = fileTitle(request.videoPath);
    info.name = fileStem(info.title);
    info.picurl = request.outPath;
    info.duration = timing->duration;
    const std::optional<QString> timed = duration_to_time(timing->duration);
    if (!timed)
        return failed(QStringLiteral("duration is not finite"));
    info.timed = *timed;
    info.time = unixTimeNow();
    info.width = size->width();
    info.height = size->height();
    info.frame_rate = timing->frameRate;
    const std::optional<QString> fileSize = convert_file_size(request.videoPath);
    if (!fileSize)
        return failed(QStringLiteral("cannot read the size of ") + request.videoPath);
    info.file_size = *fileSize;
    trace(QStringLiteral("封面获取并裁剪完成"), info.toJson().dump());
    result.info = info;
    return result;
}

QString newCoverPath()
{
    static std::atomic<quint32> counter{0};
    const qint64 seconds = qint64(std::floor(unixTimeNow()));
    // The atomic counter keeps names apart within one run, across threads too; the random part
    // helps against another run in the same second. Its 24 bits fill six hex digits, so 0xa3f1 is
    // written as 00a3f1.
    const QString name = QStringLiteral("%1_%2_%3.jpg")
                             .arg(seconds)
                             .arg(counter.fetch_add(1), 0, 10)
                             .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
    return joinPath(joinPath(appglobal.APPDATA, QStringLiteral("videocover")), name);
}
