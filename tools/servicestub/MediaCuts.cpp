#include "MediaTools.h"
#include "MediaRuns.h"
#include "PacketMap.h"

#include "media/VideoProbe.h"

#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

namespace stubmedia {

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
// before `from`, and drops what it decodes before it (but in the picture's first half second: see
// seeksFirst). Without one such a seek lands only near `from` (a frame after a keyframe, whose
// frames up to the next cannot be decoded, or seconds away): ffmpeg then reads from the start and
// drops what lies before `from`, as exact there.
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
QStringList soundReading(const QString &source, double from, double to, const QString &chain)
{
    const QStringList sound{QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-af")};
    const QString trim = QStringLiteral("atrim=start=%1:end=%2,asetpts=PTS-%1/TB,").arg(from, 0, 'f', 6).arg(to, 0, 'f', 6);
    return QStringList{QStringLiteral("-i"), source} + sound + QStringList{trim + chain};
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

// Each frame its decoder marks as woven of two fields is deinterlaced, a frame for each frame, and
// every other frame passes as it is: encoded as they are, woven fields stay woven in frames marked
// progressive, and players show every moving edge combed. A stream's field order, or its first
// frames, say nothing of the rest: a broadcast recording may turn from progressive to interlaced.
// (bwdif takes no picture of fewer than 4 lines, which has no fields to speak of.) Then `scale`.
QStringList pictureFilters(const Media &m, const QString &scale)
{
    QStringList chain;
    if (m.width >= 3 && m.height >= 4)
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

// The threads of a reading: its decoder's (before the input), its filters' and each encoder's
// (before each output, see threadsOfOutput).
static QStringList threadsOfReading(int threads)
{
    if (threads <= 0)
        return {};
    return {QStringLiteral("-filter_threads"), QString::number(threads), QStringLiteral("-threads"), QString::number(threads)};
}

static QStringList threadsOfOutput(int threads)
{
    if (threads <= 0)
        return {};
    return {QStringLiteral("-threads"), QString::number(threads)};
}

ToolRun cutPart(const QString &source, const Media &m, double from, double to, const QString &out, int threads)
{
    const double end = std::max(from, to - cutLead(m));
    QStringList args = threadsOfReading(threads) + cutArguments(source, m, from, to, out);
    args.removeLast();
    args << threadsOfOutput(threads) << out;
    const ToolRun r = ffmpegReading(args, m, std::max(0.0, from - m.span.start), end - from);
    return r.ok ? checkWritten(out, m, from, to) : r;
}

// What one ffmpeg reading `m` holds at its peak, in bytes, its decoder and filters with `threads`
// and `encoders` encoders with as many each: ffmpeg's own (its libraries), a few frames and one
// more for each two of its decoder's threads, and for each encoder x264's look-ahead, B-frames and
// references, some 43 frames, and eight more for each of its threads (measured with ffmpeg 5.1 at
// 576 and 1080 lines: 95 MB and 225 MB with one thread, 134 MB and 463 MB with eight).
qint64 readingMemory(const Media &m, int threads, int encoders)
{
    const double frame = 1.5 * std::max(1, m.width) * std::max(1, m.height);
    const double t = std::max(1, threads);
    return qint64(56e6 + frame * (4 + 2.25 * t + std::max(1, encoders) * (43 + 8.4 * t)));
}

// The threads of each of `atOnce` readings sharing `cores`.
static QList<int> sharedThreads(int cores, int atOnce)
{
    QList<int> threads;
    for (int i = 0; i < atOnce; ++i)
        threads << cores / atOnce + (i < cores % atOnce ? 1 : 0);
    return threads;
}

static qint64 readingsMemory(const Media &m, const QList<int> &threads)
{
    qint64 sum = 0;
    for (const int t : threads)
        sum += readingMemory(m, t, 1);
    return sum;
}

// What a split of `m` may hold at once, in bytes: one and a half times what one plain ffmpeg pass
// holds with ffmpeg's own threads (a decoder's thread for each core, x264's one and a half; the
// rest of twice that is the service's and its probes'), or, of a small picture, where ffmpeg's
// own memory outweighs its frames, two readings with half the cores each; and no more than a
// quarter of the machine's memory, nor half of what is free now.
qint64 splitMemory(const Media &m, int cores, const platform::MemorySize &machine)
{
    const int c = std::max(1, cores);
    const double frame = 1.5 * std::max(1, m.width) * std::max(1, m.height);
    const double onePass = 56e6 + frame * (4 + 2.25 * std::min(c, 16) + 43 + 8.4 * 1.5 * c);
    double budget = std::max(1.5 * onePass, double(readingsMemory(m, sharedThreads(c, std::min(c, 2)))));
    if (machine.total > 0)
        budget = std::min(budget, machine.total / 4.0);
    if (machine.available > 0)
        budget = std::min(budget, machine.available / 2.0);
    return qint64(budget);
}

// As many readings at once as `budget` holds, each with its share of the cores: a part read with
// fewer threads costs no more processor time, and ffmpeg with two threads holds a third of what it
// holds with its own for 16 cores at 1080 lines (286 MB against 892 MB), three fifths at 576 (107
// MB against 182 MB).
ReadingShare shareReadings(const Media &m, int readings, int cores, qint64 budget)
{
    const int c = std::max(1, cores);
    int atOnce = 1;
    for (int k = 2; k <= std::min(std::max(1, readings), c); ++k)
        if (readingsMemory(m, sharedThreads(c, k)) <= budget)
            atOnce = k;
    ReadingShare share;
    share.threads = sharedThreads(c, atOnce);
    // Where even one reading with every core would not fit, it takes fewer.
    while (atOnce == 1 && share.threads.first() > 1 && readingMemory(m, share.threads.first(), 1) > budget)
        --share.threads.first();
    const int fewest = share.threads.last();
    while (share.encoders < 99 && readingMemory(m, fewest, share.encoders + 1) <= budget)
        ++share.encoders;
    return share;
}

CoreShare::CoreShare(const QList<int> &threads)
    : m_threads(threads)
{
    for (qsizetype i = 0; i < m_threads.size(); ++i)
        m_free << int(i);
}

int CoreShare::take(int places, QList<int> *taken)
{
    QMutexLocker lock(&m_mutex);
    const qsizetype n = std::clamp<qsizetype>(places, 1, m_threads.size());
    while (m_free.size() < n)
        m_freed.wait(&m_mutex);
    std::sort(m_free.begin(), m_free.end());
    *taken = m_free.mid(0, n);
    m_free.remove(0, n);
    return m_threads.at(taken->first());
}

void CoreShare::give(const QList<int> &taken)
{
    QMutexLocker lock(&m_mutex);
    m_free << taken;
    m_freed.wakeAll();
}

// A split of a file without an index, where a part cut on its own reads the file from its start
// (a split in 30 decoded it some 15 times). It is read in readings side by side, each giving a run
// of parts in one ffmpeg, whose outputs are the parts themselves: the picture and sound of each
// trimmed to its cut points at the head of its filters (decoded once for all the reading's parts,
// the sound to the sample) and its times brought to its own start. Where the container's packets
// carry their own times (see PacketMap), a part begins a reading of its own at the keyframe before
// it, the file's bytes given to ffmpeg from there (after those before its first packet) until the
// reading's last part is over; a part whose keyframe lies more than half its length before it goes
// on the reading before (decoding that much more costs less than a tenth of what the part costs).
// Other files are read from their start, by as few readings as the encoders a reading may hold
// allow. The times stay the container's own (-copyts), which every reading shares. The readings at
// once share the cores and stay within the split's memory (see shareReadings): a reading of several
// parts, whose encoders hold their frames until its ffmpeg ends, takes as many places as its
// memory needs, up to all, and runs with the threads of one.
ToolRun splitInReadings(const QString &source, const Media &m, const PacketMap &packets, const QList<double> &cuts, const QStringList &parts,
                        const ReadingShare &share, const std::function<void(int)> &onCut)
{
    const int count = int(parts.size());
    const bool within = packets.readableFromWithin(m.picture);
    const int budget = std::clamp(share.encoders, 1, std::max(1, count));
    const double frame = m.fps > 0 ? 1 / m.fps : 0.04;
    struct Reading
    {
        int first = 0, last = 0; // its parts: first up to last
        qint64 from = 0, to = -1; // its bytes; -1: to the end
    };
    QList<Reading> readings{{0, 1}};
    for (int k = 1; k < count; ++k) {
        const bool room = readings.last().last - readings.last().first < budget;
        std::optional<PacketMap::Entry> entry;
        if (within)
            entry = packets.entryBefore(m.picture, packets.start + cuts.at(k), frame / 2);
        if (entry && (entry->lead <= 0.5 * (cuts.at(k + 1) - cuts.at(k)) || !room))
            readings.append({k, k + 1, entry->pos});
        else if (room)
            ++readings.last().last;
        else
            readings.append({k, k + 1, 0});
    }
    for (Reading &reading : readings)
        if (within && reading.last < count)
            reading.to = packets.endAfter(m.picture, packets.start + cuts.at(reading.last));

    auto seconds = [](double s) { return QString::number(s, 'f', 6); };
    auto raw = [&](double s) { return seconds(packets.start + s); };
    // The picture's shifts in whole ticks of its stream, the cut rounded to them as trim rounds
    // it: a shift in seconds left the frame at a later part's cut a fraction of a tick before the
    // part's start (setpts truncates), and it was lost.
    const bool ticked = m.tickNum > 0 && m.tickDen > 0;
    auto ticks = [&](double s) { // trim reads a time to the microsecond, then rounds it to a tick
        const double us = std::round(raw(s).toDouble() * 1e6);
        return std::llround(us * double(m.tickDen) / (double(m.tickNum) * 1e6));
    };
    auto pictureShift = [&](double origin) { return ticked ? QString::number(ticks(origin)) : raw(origin) + QStringLiteral("/TB"); };
    auto partOffset = [&](double origin, double cut) {
        return ticked ? seconds(double(ticks(origin) - ticks(cut)) * double(m.tickNum) / double(m.tickDen)) : seconds(origin - cut);
    };
    // The streams: by their ids in a reading from within, where the streams are numbered as they
    // come; else by their places in the file.
    QStringList picture, sound;
    if (!within) {
        picture = QStringList{QStringLiteral("-map"), QStringLiteral("0:%1").arg(m.picture)};
        sound = QStringList{QStringLiteral("-map"), QStringLiteral("0:a?")};
    } else {
        picture = QStringList{QStringLiteral("-map"), packets.ids.contains(m.picture) ? QStringLiteral("0:i:") + packets.ids.value(m.picture) : QStringLiteral("0:v:0")};
        for (const int index : packets.sounds)
            if (packets.ids.contains(index))
                sound << QStringLiteral("-map") << QStringLiteral("0:i:%1?").arg(packets.ids.value(index));
        if (sound.size() != 2 * packets.sounds.size())
            sound = QStringList{QStringLiteral("-map"), QStringLiteral("0:a?")};
    }
    const QStringList filters = pictureFilters(m, evenScale(m));
    const QString after = filters.isEmpty() ? QString() : QLatin1Char(',') + filters.last();

    QList<ToolRun> made(count);
    QList<int> done(readings.size()); // the parts each reading has passed
    int shown = 0;
    QMutex doneMutex;
    auto passed = [&](qsizetype reading, int over) {
        QMutexLocker lock(&doneMutex);
        done[reading] = std::max(done.at(reading), over);
        const int total = std::accumulate(done.cbegin(), done.cend(), 0);
        if (total > shown && onCut)
            onCut(total);
        shown = std::max(shown, total);
    };
    std::atomic_bool failed{false};
    CoreShare cores(share.threads.isEmpty() ? QList<int>{0} : share.threads);
    {
        QThreadPool pool;
        pool.setMaxThreadCount(std::max(1, int(share.threads.size())));
        for (qsizetype i = 0; i < readings.size(); ++i)
            pool.start([&, i] {
                const Reading reading = readings.at(i);
                const int first = reading.first, last = reading.last;
                QList<int> places;
                const qint64 one = readingMemory(m, share.threads.isEmpty() ? 1 : share.threads.last(), 1);
                const int threads = cores.take(int((readingMemory(m, share.threads.isEmpty() ? 1 : share.threads.last(), last - first) + one - 1) / one), &places);
                const auto release = qScopeGuard([&] { cores.give(places); });
                if (failed)
                    return;
                QStringList args = threadsOfReading(threads) << QStringLiteral("-copyts");
                FedBytes bytes{source, {}};
                if (within) {
                    const qint64 to = reading.to < 0 ? packets.size : reading.to;
                    if (reading.from > packets.head)
                        bytes.ranges = {{0, packets.head}, {reading.from, to}};
                    else
                        bytes.ranges = {{0, to}};
                    args << QStringLiteral("-f") << packets.format << QStringLiteral("-i") << QStringLiteral("pipe:0");
                } else {
                    args << QStringLiteral("-i") << source;
                }
                const double origin = cuts.at(first);
                for (int k = first; k < last; ++k) {
                    const bool sounding = m.sound && soundLength(m, cuts.at(k), cuts.at(k + 1)) > 0;
                    args << picture << (sounding ? sound : QStringList());
                    args << QStringLiteral("-filter:v")
                         << QStringLiteral("trim=start=%1:end=%2,setpts=PTS-%3").arg(raw(cuts.at(k)), raw(cuts.at(k + 1)), pictureShift(origin)) + after;
                    if (sounding)
                        args << QStringLiteral("-filter:a")
                             << QStringLiteral("atrim=start=%1:end=%2,asetpts=PTS-%3/TB").arg(raw(cuts.at(k)), raw(cuts.at(k + 1)), raw(origin));
                    args << QStringLiteral("-fps_mode") << QStringLiteral("passthrough") << QStringLiteral("-enc_time_base:v") << QStringLiteral("-1")
                         << QStringLiteral("-map_chapters") << QStringLiteral("-1") << kPictureEncoding << (sounding ? kSoundEncoding : QStringList())
                         << threadsOfOutput(threads);
                    // The reading's times, which its progress counts in, go on through its parts.
                    if (k > first)
                        args << QStringLiteral("-output_ts_offset") << partOffset(origin, cuts.at(k));
                    args << parts.at(k);
                }
                const double length = cuts.at(last) - origin;
                const ToolRun r = ffmpegReading(
                    args, m, origin - m.span.start, length,
                    [&](double percent) {
                        int over = 0;
                        while (first + over < last && cuts.at(first + over + 1) - origin <= percent / 100 * length + 1e-6)
                            ++over;
                        passed(i, over);
                    },
                    [&] { // the parts written: those before the last there, and what it holds
                        for (int k = last - 1; k >= first; --k)
                            if (const double lasts = writtenLength(parts.at(k)); lasts > 0)
                                return cuts.at(k) - origin + lasts;
                        return 0.0;
                    },
                    within ? &bytes : nullptr);
                if (!r.ok) {
                    made[first] = r;
                    failed = true;
                    return;
                }
                for (int k = first; k < last; ++k) {
                    made[k] = checkWritten(parts.at(k), m, cuts.at(k), cuts.at(k + 1));
                    if (!made.at(k).ok)
                        failed = true;
                }
                passed(i, last - first);
            });
        pool.waitForDone();
    }
    for (const ToolRun &part : std::as_const(made))
        if (!part.ok && !part.error.isEmpty())
            return part;
    ToolRun r;
    r.ok = true;
    if (onCut)
        onCut(count);
    return r;
}

// The clip's first frame in the shape a player shows it, as the client's covers are.
QStringList coverArguments(const QString &clip, const QString &cover)
{
    return {QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"), kCoverScale, cover};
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

} // namespace stubmedia
