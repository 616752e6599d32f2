#include "MediaTools.h"

#include "Children.h"
#include "CutOff.h"
#include "SeekIndex.h"

#include "files/SizeTime.h"
#include "json/JsonValue.h"
#include "log/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

namespace stubmedia {

// The texts of the lines ffmpeg logged as errors (the programs here run it with "-loglevel
// level+info", which tags each line with its level).
static QStringList errorLines(const QByteArray &log)
{
    QStringList texts;
    for (const QByteArray &raw : log.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        for (const QLatin1String tag : {QLatin1String("[error] "), QLatin1String("[fatal] ")}) {
            const qsizetype at = line.indexOf(tag);
            if (at >= 0 && !line.mid(at + tag.size()).trimmed().isEmpty())
                texts << line.mid(at + tag.size()).trimmed();
        }
    }
    return texts;
}

// The line that says why a run failed: ffmpeg's first error, not its closing "Conversion
// failed!"; else the last line that is not just information, as ffprobe writes only its errors.
static QString failureLine(const QByteArray &log)
{
    for (const QString &text : errorLines(log))
        if (text != QLatin1String("Conversion failed!"))
            return text;
    static const QRegularExpression tagged(QStringLiteral("^(?:\\[[^\\]]*\\] )?\\[(info|verbose|debug|trace|warning)\\] ?(.*)$"));
    const QList<QByteArray> lines = log.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromUtf8(it->trimmed());
        const QRegularExpressionMatch m = tagged.match(line);
        if (m.hasMatch() && m.captured(1) != QLatin1String("warning"))
            continue;
        const QString text = m.hasMatch() ? m.captured(2).trimmed() : line;
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

static QString signalName(int signal)
{
    const char *abbreviation = sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(signal);
}

static ToolRun runTool(const QString &name, const QStringList &args, const std::function<void(const QByteArray &)> &onLine = {})
{
    ToolRun r;
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        r.error = name + QStringLiteral(" 未找到");
        return r;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(10000)) {
        r.error = name + QStringLiteral(" 无法启动: ") + p.errorString();
        return r;
    }
    const qint64 pid = p.processId();
    stubchildren::add(pid);
    QByteArray pending;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(200);
        const QByteArray chunk = p.readAllStandardOutput();
        r.err += p.readAllStandardError();
        if (onLine) {
            pending += chunk;
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                onLine(pending.left(nl).trimmed());
                pending.remove(0, nl + 1);
            }
        } else {
            r.out += chunk;
        }
    }
    p.waitForFinished(-1);
    stubchildren::remove(pid);
    r.out += p.readAllStandardOutput();
    r.err += p.readAllStandardError();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (r.ok)
        return r;
    // Ended by a signal: at once, or, for a terminate, interrupt or hang-up, ffmpeg finishes its
    // output, logs "received signal N" and exits with 255. Whatever it logged before is no reason.
    static const QRegularExpression received(QStringLiteral("received signal (\\d+)"));
    const QRegularExpressionMatch m = received.match(QString::fromUtf8(r.err));
    if (p.exitStatus() == QProcess::CrashExit)
        r.signal = p.exitCode();
    else if (m.hasMatch())
        r.signal = m.captured(1).toInt();
    QString why = r.signal ? name + QStringLiteral(" 被信号 ") + signalName(r.signal) + QStringLiteral(" 结束") : failureLine(r.err);
    if (why.isEmpty())
        why = QStringLiteral("退出码 %1").arg(p.exitCode());
    r.error = name + QStringLiteral(" 执行失败: ") + why;
    return r;
}

// ffmpeg's own switches first: no banner or statistics, every log line tagged with its level
// (see errorLines), outputs overwritten. An output that could not be finished fails the run even
// when ffmpeg exits with 0, as it does when the end of a file cannot be written (a disk that
// filled up just then).
ToolRun runFfmpeg(const QStringList &args, const std::function<void(const QByteArray &)> &onLine)
{
    ToolRun r = runTool(QStringLiteral("ffmpeg"),
                        QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-loglevel"),
                                    QStringLiteral("level+info"), QStringLiteral("-y")}
                            + args,
                        onLine);
    if (r.ok) {
        for (const QString &text : errorLines(r.err)) {
            if (text.startsWith(QLatin1String("Error writing trailer")) || text.startsWith(QLatin1String("Error closing file"))) {
                r.ok = false;
                r.error = QStringLiteral("ffmpeg 执行失败: ") + text;
                break;
            }
        }
    }
    return r;
}

QString clockText(double s)
{
    return duration_to_time(s).value_or(QStringLiteral("00:00:00"));
}

static double rate(const QString &fraction)
{
    const QStringList parts = fraction.split(QLatin1Char('/'));
    const double num = parts.value(0).toDouble();
    const double den = parts.size() > 1 ? parts.at(1).toDouble() : 1.0;
    return num > 0 && den > 0 ? num / den : 0.0;
}

// The packets of a stream, read without decoding, in seconds from the container's start.
struct StreamPackets
{
    QList<double> starts;    // where each frame is shown, in order: every packet's presentation
                             // time, and only when `complete`
    bool complete = true;    // each packet has one (an MPEG program stream's or an AVI's B-frames
                             // leave the others without)
    qsizetype count = 0;     // packets, a frame each for a picture
    double endTimed = 0;     // the latest end of a packet that states its length
    double lastUntimed = -1; // the latest time (shown, else decoded) of a packet that states none
    double gap = 0;          // the last step between the latest times
    // Where the last packet ends, `untimed` long where it states no length of its own.
    double end(double untimed) const { return std::max(endTimed, lastUntimed >= 0 ? lastUntimed + untimed : 0.0); }
};

// The packets of every stream, or of stream `only`, in one reading of the file whose container
// starts at `fileStart`: the whole file, or only ffprobe's `intervals` of it ("%+#200", the first
// 200 packets; "T%", from the keyframe before T to the end). With `head`, the first `headCount`
// packets go there, the rest into what it returns.
static QHash<int, StreamPackets> readPackets(const QString &file, double fileStart, int only = -1, const QString &intervals = QString(),
                                             QHash<int, StreamPackets> *head = nullptr, int headCount = 0)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    if (only >= 0)
        args << QStringLiteral("-select_streams") << QString::number(only);
    if (!intervals.isEmpty())
        args << QStringLiteral("-read_intervals") << intervals;
    args << QStringLiteral("-show_entries") << QStringLiteral("packet=stream_index,pts_time,dts_time,duration_time") << QStringLiteral("-of")
         << QStringLiteral("csv=p=0") << file;
    const ToolRun r = runTool(QStringLiteral("ffprobe"), args);
    QHash<int, StreamPackets> streams;
    QHash<int, double> latest, headLatest;
    int read = 0;
    for (const QByteArray &line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        bool indexed = false, shown = false, decoded = false, lasting = false;
        const int index = fields.value(0).trimmed().toInt(&indexed);
        if (!indexed)
            continue;
        const bool early = head && read++ < headCount;
        const double pts = fields.value(1).trimmed().toDouble(&shown) - fileStart, dts = fields.value(2).trimmed().toDouble(&decoded) - fileStart;
        const double length = fields.value(3).trimmed().toDouble(&lasting);
        StreamPackets &p = (early ? *head : streams)[index];
        QHash<int, double> &last = early ? headLatest : latest;
        ++p.count;
        if (shown)
            p.starts << pts;
        else
            p.complete = false;
        if (!shown && !decoded)
            continue;
        const double t = shown ? pts : dts;
        if (last.contains(index) && t > last[index])
            p.gap = t - last[index];
        last[index] = std::max(t, last.value(index, t));
        if (lasting && length > 0)
            p.endTimed = std::max(p.endTimed, t + length);
        else
            p.lastUntimed = std::max(p.lastUntimed, t);
    }
    for (QHash<int, StreamPackets> *reading : {&streams, head}) {
        if (!reading)
            continue;
        for (StreamPackets &p : *reading) {
            if (!p.complete)
                p.starts.clear();
            std::sort(p.starts.begin(), p.starts.end());
        }
    }
    return streams;
}

// When the first frame of stream `index` is shown, from the container's start: the decoder's
// time for it. An AVI states none for its frames but B-frames: its first is shown a frame after
// the time its container gives the stream.
static std::optional<double> firstShown(const QString &file, int index, double fileStart)
{
    const ToolRun r = runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                                          QString::number(index), QStringLiteral("-read_intervals"), QStringLiteral("%+#8"),
                                                          QStringLiteral("-show_entries"), QStringLiteral("frame=best_effort_timestamp_time"),
                                                          QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    for (const QByteArray &line : r.out.split('\n')) {
        bool ok = false;
        const double t = line.split(',').first().trimmed().toDouble(&ok);
        if (ok)
            return t - fileStart;
    }
    return std::nullopt;
}

// Whether frames start one every 1/`fps` s from the first, each within the rounding of a
// millisecond time base (a Matroska or FLV file's): a steady rate.
static bool onGrid(const QList<double> &starts, double fps)
{
    if (fps <= 0)
        return true;
    for (qsizetype i = 0; i < starts.size(); ++i)
        if (std::abs(starts.at(i) - starts.first() - i / fps) > 0.0015)
            return false;
    return true;
}

// The picture's span where its container states it other than its frames are: outside an MP4
// (whose edit lists may show less than the packets hold) a stated start or length is that of the
// packets' times, or a program stream's length an estimate from its last packs (a small picture
// at a steady rate: 10.2 s of 12). It ends with its last frame where every frame has a time of
// its own. Where the packets leave some without (B-frames in a program stream or an AVI), it
// begins with the first frame shown (`first`) and ends no earlier than as many frames after its
// start as there are packets, at a steady rate, where that agrees with the times the packets have.
static void fitToFrames(Span *span, const StreamPackets &packets, double fps, const std::function<std::optional<double>()> &first)
{
    if (packets.count == 0 || !(fps > 0))
        return;
    const double frame = 1 / fps, last = packets.end(frame);
    if (!packets.complete) {
        if (const std::optional<double> shown = first(); shown && *shown > span->start + frame / 2)
            span->start = *shown; // the stated length is the frames'
    }
    const double end = span->end();
    if (packets.complete) {
        // Every frame's time is known: the picture ends with its last frame, whatever the stream
        // or the file around it states (an FLV states none for its streams, and its file lasts
        // from the sound's first sample to past the last frame).
        if (std::abs(last - end) > frame / 2)
            span->length = last - span->start;
        return;
    }
    if (const double counted = span->start + packets.count * frame; std::abs(counted - last) <= 3 * frame && counted > end)
        span->length = counted - span->start;
}

// Whether the first frames of a picture read (by readPackets) are those of a steady rate: each with
// a time of its own, one every 1/`fps` s. The last few read may still lack frames shown before
// them (B-frames), which come later in the file.
static bool steadyHead(const StreamPackets &head, double fps)
{
    if (!head.complete || head.count < 2)
        return false;
    QList<double> starts = head.starts;
    starts.resize(std::min(starts.size(), std::max<qsizetype>(2, starts.size() - 8)));
    return onGrid(starts, fps);
}

// Where the streams of a reading end, from the container's start: the latest end of a packet.
static double endOf(const QHash<int, StreamPackets> &packets)
{
    double end = 0;
    for (const StreamPackets &p : packets)
        end = std::max(end, p.end(p.gap));
    return end;
}

std::optional<Media> probeMedia(const QString &file)
{
    // Its warnings too: ffmpeg says so when it guesses a length from the bit rate.
    const ToolRun r = runTool(QStringLiteral("ffprobe"),
                              {QStringLiteral("-v"), QStringLiteral("warning"), QStringLiteral("-show_entries"),
                               QStringLiteral("format=format_name,duration,start_time:stream=index,codec_type,avg_frame_rate,r_frame_rate,start_time,duration,width,height,field_order"
                                              ":stream_tags=DURATION:stream_side_data=rotation:stream_disposition=attached_pic"),
                               QStringLiteral("-of"), QStringLiteral("json"), file});
    const std::optional<JsonValue> doc = r.ok ? JsonValue::parse(r.out) : std::nullopt;
    if (!doc)
        return std::nullopt;
    const JsonValue &format = (*doc)[QStringLiteral("format")];
    const QString container = format[QStringLiteral("format_name")].toString();
    const QStringList names = container.split(QLatin1Char(','));
    const bool mov = names.contains(QLatin1String("mov"));
    // A length ffmpeg guessed from the bit rate of the first frames (an MP3 without a Xing header,
    // ADTS, AMR) is not the file's, nor are the streams' it gives; a program stream's, from the
    // times of its last packs, comes near its streams' but states nothing of the whole.
    const bool guessed = r.err.contains("Estimating duration from bitrate");
    const bool estimated = guessed || names.contains(QLatin1String("mpeg")) || names.contains(QLatin1String("mpegts"));
    bool ok = false;
    double fileLength = format[QStringLiteral("duration")].toString().toDouble(&ok);
    const double fileStart = format[QStringLiteral("start_time")].toString().toDouble();
    const bool stated = ok && fileLength > 0 && !guessed;
    // Every packet of every stream, read once where needed; or, for a picture at a steady rate in a
    // file with an index, the first packets and the last seconds of every stream, in one reading.
    QHash<int, StreamPackets> packets, tail;
    bool whole = false;
    auto readWhole = [&] {
        if (!whole)
            packets = readPackets(file, fileStart);
        whole = true;
    };
    // A file that holds fewer bytes than its container says (a download that did not finish).
    const bool cutShort = !mov && shortOfBytes(file, container);
    // A container that states no length lasts until its last stream ends: a packet without a
    // length of its own lasts until the next.
    if (!stated || cutShort) {
        readWhole();
        if (!stated)
            fileLength = endOf(packets);
        if (!(fileLength > 0))
            return std::nullopt;
    }
    // A stream's span: its own length, else the one a Matroska file notes in its tags, else up to
    // its last packet's end where the container states no length, else up to the file's end.
    auto spanOf = [&](const JsonValue &stream) {
        Span s;
        s.start = std::max(0.0, stream[QStringLiteral("start_time")].toString().toDouble() - fileStart);
        bool known = false;
        s.length = stream[QStringLiteral("duration")].toString().toDouble(&known);
        if (!known || guessed || !(s.length > 0)) {
            const QStringList hms = stream[QStringLiteral("tags")][QStringLiteral("DURATION")].toString().split(QLatin1Char(':'));
            s.length = hms.size() == 3 ? hms.at(0).toDouble() * 3600 + hms.at(1).toDouble() * 60 + hms.at(2).toDouble() : 0;
        }
        if (const int index = int(stream[QStringLiteral("index")].toInt()); !(s.length > 0) && packets.contains(index))
            s.length = packets[index].end(packets[index].gap) - s.start;
        if (!(s.length > 0))
            s.length = fileLength - s.start;
        return s;
    };
    Media m;
    m.span = Span{0, fileLength};
    m.indexed = hasSeekIndex(file, container);
    bool video = false;
    for (const JsonValue &stream : (*doc)[QStringLiteral("streams")].items()) {
        const QString type = stream[QStringLiteral("codec_type")].toString();
        if (type == QLatin1String("audio") && !m.sound) {
            Span s = spanOf(stream);
            // The sound begins with its first decoded sample: a decoder may take packets before it
            // gives any (WMA two, 86 ms where the stream states 0), and the sound on the picture's
            // time goes by the samples.
            if (const std::optional<double> first = firstShown(file, int(stream[QStringLiteral("index")].toInt()), fileStart); first && *first >= 0) {
                s.length = std::max(0.0, s.end() - *first);
                s.start = *first;
            }
            m.sound = s;
        } else if (type == QLatin1String("video") && !video && stream[QStringLiteral("disposition")][QStringLiteral("attached_pic")].toInt() == 0) {
            video = true;
            m.span = spanOf(stream);
            m.picture = int(stream[QStringLiteral("index")].toInt());
            const double base = rate(stream[QStringLiteral("r_frame_rate")].toString());
            m.fps = rate(stream[QStringLiteral("avg_frame_rate")].toString());
            if (m.fps <= 0)
                m.fps = base;
            // A rate that varies (the average is not the base rate the timestamps keep): the cuts
            // go by the frames' own times. Other containers than MP4 may state a rate that their
            // frames do not keep (a Matroska file its nominal one): their frames' times tell.
            const bool varies = std::abs(m.fps - base) > 1e-3 * m.fps;
            if (varies || !mov) {
                // Every frame's time is read where the cuts need them or the file has no index to
                // find its end by; where its first frames (of the first 200 packets) keep a steady
                // rate and an index finds its last seconds, those tell where the picture ends.
                if (!whole && !varies && !mov && m.indexed) {
                    QHash<int, StreamPackets> head;
                    tail = readPackets(file, fileStart, -1, QStringLiteral("%+#200,%1%").arg(fileStart + std::max(0.0, fileLength - 10), 0, 'f', 6), &head, 200);
                    if (tail.value(m.picture).count == 0 || !steadyHead(head.value(m.picture), m.fps))
                        tail.clear();
                }
                if (tail.isEmpty())
                    readWhole();
                const StreamPackets &frames = tail.isEmpty() ? packets[m.picture] : tail[m.picture];
                if (!mov)
                    fitToFrames(&m.span, frames, m.fps, [&] { return firstShown(file, m.picture, fileStart); });
                // Where frames have no time of their own, ffmpeg's seek before opening the input
                // is not to be trusted, index or none (an AVI's with B-frames gave a part of
                // undecodable frames).
                if (!frames.complete)
                    m.indexed = false;
                if (tail.isEmpty())
                    for (const double start : frames.starts)
                        if (start >= m.span.start - 1e-6 && start <= m.span.end() + 1e-6)
                            m.frames << start;
                if (!varies && onGrid(m.frames, m.fps))
                    m.frames.clear();
            }
            m.width = int(stream[QStringLiteral("width")].toInt());
            m.height = int(stream[QStringLiteral("height")].toInt());
            // Top or bottom field first, and shown in that order or the other.
            static const QStringList woven{QStringLiteral("tt"), QStringLiteral("bb"), QStringLiteral("tb"), QStringLiteral("bt")};
            m.interlaced = woven.contains(stream[QStringLiteral("field_order")].toString());
            for (const JsonValue &side : stream[QStringLiteral("side_data_list")].items())
                if (std::abs(side[QStringLiteral("rotation")].toInt()) % 180 == 90)
                    std::swap(m.width, m.height);
        }
    }
    if (!video && m.sound)
        m.span = *m.sound;
    if (!(m.span.length > 0))
        return std::nullopt;
    // Cut short: fewer bytes than the container states, or streams that end well before the length
    // it states exactly (an MP4's are checked as ffmpeg reads it).
    if (!mov && (whole || !tail.isEmpty())) {
        const double reached = endOf(whole ? packets : tail);
        const double slack = std::max(0.5, m.fps > 0 ? 2 / m.fps : 0.0);
        if (cutShort || (stated && !estimated && reached < fileLength - slack))
            m.cutOff = std::max(0.0, reached - m.span.start);
    }
    return m;
}

QString cutOffReason(const Media &m)
{
    return m.cutOff < 0 ? QString() : QStringLiteral("ffmpeg 执行失败: 源文件在 %1 处提前结束").arg(clockText(m.cutOff));
}

// How far a cut lies before its frame: a hundredth of a frame, of the shortest between two frames
// at a varying rate.
static double cutLead(const Media &m)
{
    double shortest = m.fps > 0 ? 1 / m.fps : 0.0;
    for (qsizetype i = 1; i < m.frames.size(); ++i)
        if (const double gap = m.frames.at(i) - m.frames.at(i - 1); gap > 0 && gap < shortest)
            shortest = gap;
    return 0.01 * shortest;
}

// Where the picture ends, from the container's start: where its span does, or, when its last frame
// begins there (stretches of a varying rate joined as ffmpeg writes them leave the last frame
// without a length of its own), as long after that frame as the one before it lasted.
static double pictureEnd(const Media &m)
{
    const qsizetype n = m.frames.size();
    if (n > 1 && m.frames.last() >= m.span.end() - cutLead(m))
        return m.frames.last() + (m.frames.last() - m.frames.at(n - 2));
    return m.span.end();
}

// Where a cut at `t` seconds into the picture goes, in seconds from the container's start: a
// hundredth of a frame before the frame nearest `t`, so that this frame opens the later part and
// ends none of the earlier, whatever the rounding of the timestamps on the way; at the picture's
// end, its end. At a varying rate the frames are where their own times say.
double cutPoint(const Media &m, double t)
{
    if (t >= m.span.length)
        return pictureEnd(m);
    const double at = m.span.start + std::max(0.0, t);
    double frame = at;
    if (m.frames.size() > 1) {
        const qsizetype i = std::lower_bound(m.frames.cbegin(), m.frames.cend(), at) - m.frames.cbegin();
        frame = i == m.frames.size() || (i > 0 && at - m.frames.at(i - 1) < m.frames.at(i) - at) ? m.frames.at(i - 1) : m.frames.at(i);
    } else if (m.fps > 0) {
        frame = m.span.start + std::round(std::max(0.0, t) * m.fps) / m.fps;
    }
    return std::max(0.0, frame - cutLead(m));
}

// Whether ffmpeg seeks the input before it opens it, to read from `from` (see window): by its
// index, from half a second past the picture's first frame on. In a file timed by decoding (an FLV,
// a WMV) ffmpeg starts a seek about an eighth of a second before the time asked, and a seek that
// lands before the first keyframe fails: ffmpeg then reads on from where its look at the file's
// start stopped (an FLV's first part began with its 50th frame). Up to there, reading from the
// start costs nothing.
static bool seeksFirst(const Media &m, double from)
{
    return m.indexed && from >= m.span.start + 0.5;
}

// The input `source` with -ss and -t for reading [from, to) of it, in seconds from the container's
// start. Where the container has an index, ffmpeg seeks before it opens the input, to the keyframe
// before `from`, and drops what it decodes before it. Without one such a seek lands only near
// `from` (a frame after a keyframe, whose frames up to the next cannot be decoded, or seconds
// away): ffmpeg then reads from the start and drops what lies before `from`, as exact there.
QStringList window(const Media &m, const QString &source, double from, double to)
{
    QStringList span;
    if (from > 0)
        span << QStringLiteral("-ss") << QString::number(from, 'f', 6);
    span << QStringLiteral("-t") << QString::number(to - from, 'f', 6);
    const QStringList input{QStringLiteral("-i"), source};
    return seeksFirst(m, from) ? span + input : input + span;
}

// The input `source` read for its sound in [from, to), through the filter `chain`, whose times
// then count from `from`. The window is cut at the chain's start, index or none: ffmpeg's seek
// before opening the input puts a sound whose decoder needs packets before the seek point off its
// samples (Opus in WebM 20 ms early), and ffmpeg cuts an output's -ss and -t after the filters,
// which would cut again what `chain` has put on its own time, and would leave the times it
// reports counted from the container's start.
QStringList soundReading(const Media &m, const QString &source, double from, double to, const QString &chain)
{
    Q_UNUSED(m);
    const QStringList sound{QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-af")};
    const QString trim = QStringLiteral("atrim=start=%1:end=%2,asetpts=PTS-%1/TB,").arg(from, 0, 'f', 6).arg(to, 0, 'f', 6);
    return QStringList{QStringLiteral("-i"), source} + sound + QStringList{trim + chain};
}

// The line of ffmpeg's log that tells of a damaged input: a "partial file" of the demuxer, else
// its first error.
static QString damageLine(const QByteArray &log)
{
    const QStringList errors = errorLines(log);
    for (const QString &text : errors)
        if (text.contains(QLatin1String("partial file")))
            return text;
    for (const QString &text : errors)
        if (text != QLatin1String("Conversion failed!"))
            return text;
    return QString();
}

// The seconds a file ffmpeg wrote holds; 0 when it holds nothing that can be read.
static double writtenLength(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return 0;
    const ToolRun r = runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                          QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    return r.ok ? r.out.trimmed().toDouble() : 0;
}

// ffmpeg with "-progress pipe:1" reading `length` seconds of an input, from `origin` seconds into
// the picture (for the text): reports the share done, and fails when the input ends well before
// it, as a file cut short does while it still declares its whole length (ffmpeg logs the damage
// and writes what it could read). The progress gives the time of the last packet written, which
// for a picture without sound is its last frame's start less the encoder's delay (a cut of 5 s
// at 30 frames a second reports 4.9 s); when that falls short, the output file, the last
// argument, says what was really written.
ToolRun ffmpegReading(const QStringList &args, const Media &m, double origin, double length, const std::function<void(double)> &onPercent,
                      const std::function<double()> &written)
{
    int lastShown = -1;
    double reached = 0;
    ToolRun r = runFfmpeg(QStringList{QStringLiteral("-progress"), QStringLiteral("pipe:1")} + args, [&](const QByteArray &line) {
        if (!line.startsWith("out_time_us="))
            return;
        bool ok = false;
        const double done = line.mid(12).toDouble(&ok) / 1e6;
        if (!ok)
            return;
        reached = std::max(reached, done);
        const double percent = length > 0 ? std::clamp(done / length * 100.0, 0.0, 100.0) : 0.0;
        if (onPercent && int(percent) != lastShown) {
            lastShown = int(percent);
            onPercent(std::round(percent * 10) / 10);
        }
    });
    const double slack = m.fps > 0 ? std::max(0.1, 2 / m.fps) : 0.1;
    const QString damage = damageLine(r.err);
    const bool judged = r.ok || (!r.signal && damage.contains(QLatin1String("partial file")));
    if (judged && reached < length - slack && (written || !args.isEmpty()))
        reached = std::max(reached, written ? written() : writtenLength(args.last()));
    if (judged && reached < length - slack) {
        r.ok = false;
        r.error = QStringLiteral("ffmpeg 执行失败: 源文件在 %1 处提前结束").arg(clockText(origin + reached));
        // ffmpeg's own words on the damage are for the log, not for the user.
        if (!damage.isEmpty()) {
            const qsizetype input = args.indexOf(QStringLiteral("-i"));
            trace(QStringLiteral("ZelvaroService: %1: %2: %3").arg(args.value(input + 1), r.error, damage));
        }
    }
    return r;
}

// How the cuts are encoded: fast enough for a long source (see docs/DEVELOPING.md), at about the
// quality and size of a usual source.
const QStringList kPictureEncoding{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                   QStringLiteral("-crf"), QStringLiteral("23"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
const QStringList kSoundEncoding{QStringLiteral("-c:a"), QStringLiteral("aac")};
const QStringList kCutEncoding = kPictureEncoding + kSoundEncoding;

// The picture (not a cover picture beside it), each frame once with its own time: the mp4 muxer
// would have a constant rate, guessed from the input, and drop or repeat frames of a rate that
// varies; and the encoder counts in the input's time base, as a rate guessed from it may not hold
// every frame's time.
static QStringList keptPicture(const Media &m)
{
    if (m.picture < 0)
        return {};
    return {QStringLiteral("-map"), QStringLiteral("0:%1").arg(m.picture), QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
            QStringLiteral("-enc_time_base:v"), QStringLiteral("-1")};
}

// The picture and every sound track, which keep their languages: ffmpeg would take one of each.
QStringList keptStreams(const Media &m)
{
    return keptPicture(m) << QStringLiteral("-map") << QStringLiteral("0:a?");
}

// An interlaced picture is deinterlaced, a frame for each frame, where its stream marks a frame
// woven of two fields: encoded as it is, its fields stay woven in frames marked progressive, and
// players show every moving edge combed. Then `scale`.
QStringList pictureFilters(const Media &m, const QString &scale)
{
    QStringList chain;
    if (m.interlaced)
        chain << QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=interlaced");
    if (!scale.isEmpty())
        chain << scale;
    return chain.isEmpty() ? QStringList() : QStringList{QStringLiteral("-vf"), chain.join(QLatin1Char(','))};
}

// 4:2:0 needs even sizes: an odd picture is brought to the even size below it, as compression
// does, and the scale keeps the shape it is shown in through its sample aspect.
static QString evenScale(const Media &m)
{
    if (!(m.width % 2 || m.height % 2))
        return QString();
    return QStringLiteral("scale=%1:%2").arg(std::max(2, m.width / 2 * 2)).arg(std::max(2, m.height / 2 * 2));
}

// The seconds [from, to) of the picture (cut points, from the container's start) into `out`, the
// sound with it, cut at those frames: re-encoding, ffmpeg decodes from the keyframe before `from`
// and drops what lies before it (see window); a copy would start at that keyframe.
QStringList cutArguments(const QString &source, const Media &m, double from, double to, const QString &out)
{
    // ffmpeg counts -t from the first frame it keeps, which lies up to a cut's lead after `from`:
    // read that much less, so that the frame after `to` stays out however the frames are spaced.
    const double end = std::max(from, to - cutLead(m));
    return window(m, source, from, end) + keptStreams(m) + pictureFilters(m, evenScale(m)) + kCutEncoding + QStringList{out};
}

ToolRun cutPart(const QString &source, const Media &m, double from, double to, const QString &out)
{
    const double end = std::max(from, to - cutLead(m));
    const ToolRun r = ffmpegReading(cutArguments(source, m, from, to, out), m, std::max(0.0, from - m.span.start), end - from);
    return r.ok ? checkWritten(out, m, from, to) : r;
}

// A split of a file without an index in one reading: ffmpeg decodes it once from its start, where
// alone its cuts are exact (see window), however many parts it makes; cut one by one, each part
// read the file from the start (a split in 30 decoded it some 15 times). The picture is encoded
// once, with a keyframe on the first frame of each part, and split on those keyframes by the
// segment muxer; each part's sound is cut and encoded on its own, to the sample: split by its
// packets, a part's sound would end up to a packet from its picture and begin with a packet that
// needs the one before it. Each part's picture and sound then go into its file as they are.
ToolRun splitInOnePass(const QString &source, const Media &m, const QList<double> &cuts, const QStringList &parts, const std::function<void(int)> &onCut)
{
    ToolRun r;
    const int count = int(parts.size());
    QTemporaryDir work;
    if (!work.isValid()) {
        r.error = QStringLiteral("无法创建临时目录: ") + work.errorString();
        return r;
    }
    auto pictureOf = [&](int k) { return work.filePath(QStringLiteral("picture_%1.mp4").arg(k + 1)); };
    auto soundOf = [&](int k) { return work.filePath(QStringLiteral("sound_%1.mp4").arg(k + 1)); };
    auto seconds = [](double s) { return QString::number(s, 'f', 6); };
    const double first = cuts.first(), end = std::max(first, cuts.last() - cutLead(m));
    QStringList marks; // where each part after the first begins, from the first
    for (int k = 1; k < count; ++k)
        marks << seconds(cuts.at(k) - first);
    QStringList args = QStringList{QStringLiteral("-i"), source, QStringLiteral("-ss"), seconds(first), QStringLiteral("-t"), seconds(end - first)}
                       + keptPicture(m) + pictureFilters(m, evenScale(m)) + kPictureEncoding;
    if (marks.isEmpty())
        args << pictureOf(0);
    else
        args << QStringLiteral("-force_key_frames") << marks.join(QLatin1Char(',')) << QStringLiteral("-f") << QStringLiteral("segment")
             << QStringLiteral("-segment_times") << marks.join(QLatin1Char(',')) << QStringLiteral("-segment_format") << QStringLiteral("mp4")
             << QStringLiteral("-reset_timestamps") << QStringLiteral("1") << QStringLiteral("-segment_start_number") << QStringLiteral("1")
             << work.filePath(QStringLiteral("picture_%d.mp4"));
    for (int k = 0; m.sound && k < count; ++k)
        args << QStringLiteral("-ss") << seconds(cuts.at(k)) << QStringLiteral("-t") << seconds(cuts.at(k + 1) - cuts.at(k)) << QStringLiteral("-map")
             << QStringLiteral("0:a") << kSoundEncoding << soundOf(k);
    int cut = 0;
    r = ffmpegReading(
        args, m, first - m.span.start, end - first,
        [&](double percent) {
            int passed = cut;
            while (passed + 1 < count && cuts.at(passed + 1) - first <= percent / 100 * (end - first))
                ++passed;
            if (passed > cut && onCut)
                onCut(passed);
            cut = passed;
        },
        [&] { // the pictures written: those before the last there, and what it holds
            for (int k = count - 1; k >= 0; --k)
                if (QFileInfo::exists(pictureOf(k)))
                    return cuts.at(k) - first + writtenLength(pictureOf(k));
            return 0.0;
        });
    if (!r.ok)
        return r;
    QList<ToolRun> made(count);
    {
        QThreadPool pool;
        pool.setMaxThreadCount(cutsAtOnce(count));
        for (int k = 0; k < count; ++k)
            pool.start([&, k] {
                QFile::remove(parts.at(k));
                if (m.sound) {
                    // A part outside the sound (one that begins late, or ends early) has none, as
                    // a part cut on its own has none then.
                    made[k] = runFfmpeg({QStringLiteral("-i"), pictureOf(k), QStringLiteral("-i"), soundOf(k), QStringLiteral("-map"), QStringLiteral("0"),
                                         QStringLiteral("-map"), QStringLiteral("1:a?"), QStringLiteral("-c"), QStringLiteral("copy"), parts.at(k)});
                } else {
                    QFile picture(pictureOf(k));
                    made[k].ok = picture.rename(parts.at(k));
                    made[k].error = made[k].ok ? QString() : QStringLiteral("无法写入 %1: %2").arg(QFileInfo(parts.at(k)).fileName(), picture.errorString());
                }
                // The folder holds the whole picture until then: each part's share goes as it is made.
                QFile::remove(pictureOf(k));
                QFile::remove(soundOf(k));
                if (made[k].ok)
                    made[k] = checkWritten(parts.at(k), m, cuts.at(k), cuts.at(k + 1));
            });
        pool.waitForDone();
    }
    for (const ToolRun &part : std::as_const(made))
        if (!part.ok)
            return part;
    if (onCut)
        onCut(count);
    return r;
}

QStringList coverArguments(const QString &clip, const QString &cover)
{
    return {QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"), QStringLiteral("scale=-2:300"), cover};
}

// The frames of the picture in [from, to): by their own times at a varying rate, else by the rate.
static qint64 framesIn(const Media &m, double from, double to)
{
    if (!m.frames.isEmpty())
        return std::count_if(m.frames.cbegin(), m.frames.cend(), [&](double t) { return t >= from && t < to; });
    return std::llround((to - from) * m.fps);
}

// ffmpeg may write a file that lacks what it was to hold and still exit with 0 (a seek that
// landed past a cut's frames), so what it wrote is counted, its packets read without decoding.
ToolRun checkWritten(const QString &out, const Media &m, double from, double to)
{
    ToolRun r;
    r.ok = true;
    if (m.picture < 0)
        return r;
    const ToolRun count = runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                                              QStringLiteral("v:0"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
                                                              QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), out});
    const qint64 written = count.ok ? count.out.trimmed().toLongLong() : 0;
    const qint64 expected = framesIn(m, from, to);
    const QString name = QFileInfo(out).fileName();
    if (written <= 0)
        r.error = QStringLiteral("生成的视频 %1 没有画面").arg(name);
    else if (m.fps > 0 && std::abs(written - expected) > 1)
        r.error = QStringLiteral("生成的视频 %1 应有 %2 帧，实有 %3 帧").arg(name).arg(expected).arg(written);
    r.ok = r.error.isEmpty();
    return r;
}

// How many cuts run at once: one ffmpeg keeps about two cores busy (a 30 s cut of a 1080p video
// takes 37 s of processor time in 19 s), so half the cores, two at least.
int cutsAtOnce(int count)
{
    return std::max(1, std::min(count, std::max(2, QThread::idealThreadCount() / 2)));
}

// The picture's size after 压缩至 `target`: its short side brought down to `target` and its long
// side in proportion, in even pixels as the 4:2:0 encoding needs; a picture no larger keeps its
// size (to the even pixel).
QSize compressedSize(int width, int height, qint64 target)
{
    const int side = int(std::clamp<qint64>(target, 2, 8000) / 2 * 2);
    const int shortSide = std::min(width, height), longSide = std::max(width, height);
    int s = std::max(2, shortSide / 2 * 2), l = std::max(2, longSide / 2 * 2);
    if (shortSide > side) {
        s = side;
        l = std::max(2, int(std::lround(double(longSide) * side / shortSide / 2)) * 2);
    }
    return width <= height ? QSize(s, l) : QSize(l, s);
}

// The filter that puts the sound read from [from, to) (from the container's start) on the picture's
// time: silence from `from` until the sound begins and after it ends, to `to` and no further,
// counted in samples (the sound's first timestamp after a cut need not be 0). The silence after it
// is what the probe says is missing, and a little more: a source cut short still falls short.
QString onPictureTime(const Media &m, double from, double to)
{
    QString filter;
    if (m.sound && m.sound->start > from)
        filter = QStringLiteral("adelay=delays=%1:all=1,").arg((m.sound->start - from) * 1000, 0, 'f', 6);
    const double after = m.sound ? std::max(0.0, to - m.sound->end()) : 0.0;
    return filter
        + QStringLiteral("apad=pad_dur=%1,asetpts=N/SR/TB,atrim=duration=%2").arg(after + 0.1, 0, 'f', 6).arg(to - from, 0, 'f', 6);
}

// Seconds of sound in [from, to) (from the container's start): the span itself when the input has
// no sound, which ffmpeg then refuses anyway.
double soundLength(const Media &m, double from, double to)
{
    if (!m.sound)
        return to - from;
    return std::max(0.0, std::min(to, m.sound->end()) - std::max(from, m.sound->start));
}

// Stretches of speech between the silences that ffmpeg finds in the sound that goes with the
// picture, in seconds from its start; fixed stretches when it finds no silence. Fails as ffmpeg
// fails, on an input without sound too.
ToolRun speechSegments(const QString &file, const Media &m, QList<QPair<double, double>> *speech)
{
    const ToolRun r = ffmpegReading(soundReading(m, file, m.span.start, m.span.end(), QStringLiteral("silencedetect=noise=-30dB:d=0.4"))
                                        + QStringList{QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                                    m, 0, soundLength(m, m.span.start, m.span.end()));
    speech->clear();
    if (!r.ok)
        return r;
    // The sound ends with the picture, or before it.
    const double duration = m.sound ? std::clamp(m.sound->end() - m.span.start, 0.0, m.duration()) : m.duration();
    static const QRegularExpression startRe(QStringLiteral("silence_start: (-?[0-9.]+)"));
    static const QRegularExpression endRe(QStringLiteral("silence_end: (-?[0-9.]+)"));
    double cursor = 0;
    for (const QByteArray &raw : r.err.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (auto sm = startRe.match(line); sm.hasMatch()) {
            const double s = std::clamp(sm.captured(1).toDouble(), 0.0, duration);
            if (s - cursor > 0.3)
                speech->append({cursor, s});
        } else if (auto em = endRe.match(line); em.hasMatch()) {
            cursor = std::clamp(em.captured(1).toDouble(), 0.0, duration);
        }
    }
    if (duration - cursor > 0.3)
        speech->append({cursor, duration});
    if (speech->size() <= 1) {
        speech->clear();
        for (double t = 0; t < duration; t += 5)
            speech->append({t, std::min(duration, t + 5)});
    }
    return r;
}

// Makes `folder` with the folders above it that are missing; those it made, the deepest first,
// go into `made` (a failed job removes them again while they are empty).
bool makeFolder(const QString &folder, QStringList *made)
{
    QStringList missing;
    for (QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo::exists(path);) {
        missing << path;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    if (!QDir().mkpath(folder))
        return false;
    *made = missing;
    return true;
}

void removeEmptyFolders(const QStringList &folders)
{
    for (const QString &folder : folders)
        if (!QDir().rmdir(folder))
            break;
}

QString srtTime(double s)
{
    const qint64 ms = qint64(std::llround(s * 1000));
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace stubmedia
