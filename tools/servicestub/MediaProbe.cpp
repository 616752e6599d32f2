#include "MediaTools.h"
#include "MediaRuns.h"

#include "CutOff.h"
#include "SeekIndex.h"

#include "json/JsonValue.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace stubmedia {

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
    double first = -1;       // the first packet's time
    bool advances = false;   // a later packet has another time (a RealAudio file times only its first)
    double lengths = 0;      // of the packets that state one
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
        if (p.first < 0)
            p.first = t;
        p.advances = p.advances || t != p.first;
        if (lasting && length > 0)
            p.lengths += length;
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
            // Packets that all have one time, each its length, follow one another.
            if (p.count > 1 && !p.advances && p.first >= 0)
                p.endTimed = std::max(p.endTimed, p.first + p.lengths);
            if (!p.complete)
                p.starts.clear();
            std::sort(p.starts.begin(), p.starts.end());
        }
    }
    return streams;
}

// When the first frame of stream `index` is shown, from the container's start: the decoder's
// time for it. An AVI states none for its frames but B-frames: its first is shown a frame after
// the time its container gives the stream. The samples of a sound's first frame go into `samples`.
static std::optional<double> firstShown(const QString &file, int index, double fileStart, qint64 *samples = nullptr)
{
    const ToolRun r = runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                                          QString::number(index), QStringLiteral("-read_intervals"), QStringLiteral("%+#8"),
                                                          QStringLiteral("-show_entries"), QStringLiteral("frame=best_effort_timestamp_time,nb_samples"),
                                                          QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    for (const QByteArray &line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        bool ok = false;
        const double t = fields.first().trimmed().toDouble(&ok);
        if (!ok)
            continue;
        if (samples)
            *samples = fields.value(1).trimmed().toLongLong();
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
                               QStringLiteral("format=format_name,duration,start_time:stream=index,codec_type,codec_name,sample_rate,avg_frame_rate,r_frame_rate,time_base,start_time,duration,width,height"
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
    // ADTS, AMR) is not the file's, nor are the streams' it gives.
    const bool guessed = r.err.contains("Estimating duration from bitrate");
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
    const bool cutShort = shortOfBytes(file, container);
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
    // A WMA decoder gives nothing for the stream's first packet, which holds the encoder's
    // padding, and each of its frames a packet after the packet whose time it has: the sound's own
    // time begins a frame before its first decoded sample, and its last sample ends a frame after
    // its last packet. (In a WMV the picture begins with that frame.)
    double lag = 0;
    m.indexed = hasSeekIndex(file, container);
    bool video = false;
    int soundIndex = -1;
    for (const JsonValue &stream : (*doc)[QStringLiteral("streams")].items()) {
        const QString type = stream[QStringLiteral("codec_type")].toString();
        if (type == QLatin1String("audio") && !m.sound) {
            Span s = spanOf(stream);
            // The sound begins with its first decoded sample: a decoder may take packets before it
            // gives any (WMA two, 86 ms where the stream states 0), and the sound on the picture's
            // time goes by the samples.
            qint64 samples = 0;
            if (const std::optional<double> first = firstShown(file, int(stream[QStringLiteral("index")].toInt()), fileStart, &samples); first && *first >= 0) {
                s.length = std::max(0.0, s.end() - *first);
                s.start = *first;
            }
            static const QStringList wma{QStringLiteral("wmav1"), QStringLiteral("wmav2")};
            if (const double rate = stream[QStringLiteral("sample_rate")].toString().toDouble();
                wma.contains(stream[QStringLiteral("codec_name")].toString()) && rate > 0 && samples > 0) {
                lag = std::min(s.start, double(samples) / rate);
                s.length += lag;
            }
            m.sound = s;
            soundIndex = int(stream[QStringLiteral("index")].toInt());
        } else if (type == QLatin1String("video") && !video && stream[QStringLiteral("disposition")][QStringLiteral("attached_pic")].toInt() == 0) {
            video = true;
            m.span = spanOf(stream);
            m.picture = int(stream[QStringLiteral("index")].toInt());
            if (const QStringList tb = stream[QStringLiteral("time_base")].toString().split(QLatin1Char('/')); tb.size() == 2
                && tb.at(0).toLongLong() > 0 && tb.at(1).toLongLong() > 0) {
                m.tickNum = tb.at(0).toLongLong();
                m.tickDen = tb.at(1).toLongLong();
            }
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
            for (const JsonValue &side : stream[QStringLiteral("side_data_list")].items())
                if (std::abs(side[QStringLiteral("rotation")].toInt()) % 180 == 90)
                    std::swap(m.width, m.height);
        }
    }
    // Outside an MP4 the sound ends with its last packet where the packets were read: the length a
    // container states for it may be the one its recorder planned.
    if (const QHash<int, StreamPackets> &read = whole ? packets : tail; !mov && m.sound && read.value(soundIndex).count > 0)
        m.sound->length = std::max(0.0, read[soundIndex].end(read[soundIndex].gap) + lag - m.sound->start);
    if (!video && m.sound)
        m.span = Span{m.sound->start - lag, m.sound->length + lag};
    if (!(m.span.length > 0))
        return std::nullopt;
    // Cut short: fewer bytes than the container states (an MP4's sample table is checked as ffmpeg
    // reads it; its fragments here).
    // A length it states alone proves nothing: some recorders state the length they planned.
    if (cutShort)
        m.cutOff = std::max(0.0, endOf(packets) - m.span.start);
    return m;
}

QString cutOffReason(const Media &m)
{
    return m.cutOff < 0 ? QString() : endedEarly(m.cutOff);
}

} // namespace stubmedia
