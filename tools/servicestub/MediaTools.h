#pragma once

// What the service stand-in's jobs do with ffmpeg and ffprobe (found through PATH, which the
// client starts with the service's ffmpeg): probing an input, cutting at frames, reading a span
// with its progress and its failures (the files a job writes: JobFiles.h).

#include "platform/Platform.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <functional>
#include <optional>

namespace stubmedia {

struct PacketMap;

// One run of a helper program: ok, or why not (ffmpeg's own reason, or the signal that ended it).
struct ToolRun
{
    bool ok = false;
    QString error;
    QByteArray out;
    QByteArray err;
    int signal = 0; // the signal that ended the run, if one did
};

// Stretches of an input in seconds from the container's start, where ffmpeg's -ss counts from.
struct Span
{
    double start = 0;
    double length = 0;
    double end() const { return start + length; }
};

// What the jobs need to know of an input. A video's jobs work on its picture's span, the length
// its card shows, whatever the container or the sound around it last: a source whose streams
// begin 5 s into the file, a sound that runs on after the picture.
struct Media
{
    Span span;                 // the picture's; the whole file without one
    std::optional<Span> sound; // the first sound stream's
    double fps = 0;            // 0: no video stream, or no known rate
    int width = 0;             // the picture as shown (turned by its rotation); 0: no video
    int height = 0;
    int picture = -1;          // the picture's stream (not an attached cover); -1: none
    qint64 tickNum = 0;        // the picture stream's time base, tickNum / tickDen seconds; 0: unknown
    qint64 tickDen = 0;
    QList<double> frames;      // where each frame starts, from the container's start, when the
                               // rate varies (a phone, a screen recorder); empty at a steady rate
    bool indexed = true;       // ffmpeg can seek it before opening it: the container has an index
    double cutOff = -1;        // where the streams of a file found cut short end, in seconds into
                               // the picture; -1: the file is whole
    double duration() const { return span.length; }
};

// Bytes of `file` a program reads on its standard input: the ranges [first, second) one after
// another (a second past the file's end: to its end).
struct FedBytes
{
    QString file;
    QList<QPair<qint64, qint64>> ranges;
};

// ffmpeg with the stand-in's switches; `onLine` takes each line of its standard output; `fed`
// (none: nothing) is its standard input.
ToolRun runFfmpeg(const QStringList &args, const std::function<void(const QByteArray &)> &onLine = {}, const FedBytes *fed = nullptr);
// The picture's span, its sound's, its rate and size; nothing when ffprobe cannot read it.
std::optional<Media> probeMedia(const QString &file);
// Why no job can be made of `m`: "源文件在 HH:MM:SS 处提前结束" for a source found cut short, as
// ffmpeg's reading says of an MP4. Empty when it is whole.
QString cutOffReason(const Media &m);
// Where a cut `t` seconds into the picture goes, in seconds from the container's start.
double cutPoint(const Media &m, double t);
// The input `source` with -ss and -t for reading [from, to) of it.
QStringList window(const Media &m, const QString &source, double from, double to);
// The input `source` read for its sound in [from, to) through the audio filter `chain`, whose
// times count from `from`: the arguments up to the output's own.
QStringList soundReading(const QString &source, double from, double to, const QString &chain);
// ffmpeg reading `length` seconds from `origin` into the picture, with the share done; fails when
// the input ends well before it. `written` says how much of it was written (by default the length
// of the output, the last argument); `fed` is its standard input.
ToolRun ffmpegReading(const QStringList &args, const Media &m, double origin, double length,
                      const std::function<void(double)> &onPercent = {}, const std::function<double()> &written = {},
                      const FedBytes *fed = nullptr);
// The streams a video made from `m` keeps, and how: its picture with every frame once at its own
// time, every sound track with its language.
QStringList keptStreams(const Media &m);
// The filters the picture of `m` passes before it is encoded, `scale` (none when empty) the last:
// "-vf" and the chain, or nothing.
QStringList pictureFilters(const Media &m, const QString &scale);
// ffmpeg's arguments for [from, to) of the picture, with its sound, re-encoded into `out`.
QStringList cutArguments(const QString &source, const Media &m, double from, double to, const QString &out);
// That cut made, and checked (see checkWritten); ffmpeg's decoder, filters and encoder with
// `threads` each (0: as many as ffmpeg takes, for every core).
ToolRun cutPart(const QString &source, const Media &m, double from, double to, const QString &out, int threads = 0);
// What one ffmpeg reading `m` holds at its peak, in bytes, its decoder, filters and each of its
// `encoders` encoders with `threads`.
qint64 readingMemory(const Media &m, int threads, int encoders);
// The bytes a split of `m` may hold at once on a machine of `cores` and `machine`'s memory: about
// one and a half times one plain ffmpeg pass, within a quarter of the machine and half of what is
// free.
qint64 splitMemory(const Media &m, int cores, const platform::MemorySize &machine);
// How a split's readings (its cuts, or its readings side by side) share the machine: ffmpeg sizes
// its decoder's and x264's frames by their threads, so the readings at once share the cores
// instead of each taking them all, as many at once as `budget` bytes hold, at most one for each
// core and each of `readings`.
struct ReadingShare
{
    QList<int> threads; // the threads of each reading at once, adding up to the cores (fewer where
                        // one reading with all of them would not fit)
    int encoders = 1;   // the most parts' encoders one reading may hold
};
ReadingShare shareReadings(const Media &m, int readings, int cores, qint64 budget);
// The places of a ReadingShare's readings at once, taken and given back by the readings.
class CoreShare
{
public:
    explicit CoreShare(const QList<int> &threads);
    // Waits until `places` (at least one, at most all) are free and takes them: the threads the
    // reading runs with, those of one place.
    int take(int places, QList<int> *taken);
    void give(const QList<int> &taken);

private:
    const QList<int> m_threads;
    QList<int> m_free;
    QMutex m_mutex;
    QWaitCondition m_freed;
};
// The parts [cuts[k], cuts[k + 1]) of the picture, with their sound, into `parts`, each checked (see
// checkWritten), for a file without an index whose packets are `packets` (see PacketMap.h): in
// readings side by side that decode each frame of `source` about once, as many at once and with
// as many threads as `share` says; `onCut` hears how many parts are cut so far.
ToolRun splitInReadings(const QString &source, const Media &m, const PacketMap &packets, const QList<double> &cuts, const QStringList &parts,
                        const ReadingShare &share, const std::function<void(int)> &onCut = {});
// ffmpeg's arguments for a clip's cover picture.
QStringList coverArguments(const QString &clip, const QString &cover);
// Whether the video `out`, made from [from, to) of the picture, holds it: a picture when the source
// has one, with as many frames as that span, within one. Fails with a reason for the user.
ToolRun checkWritten(const QString &out, const Media &m, double from, double to);
// How many of `count` cuts run at once.
int cutsAtOnce(int count);
// The picture's size after 压缩至 `target`.
QSize compressedSize(int width, int height, qint64 target);
// The filter that puts the sound of [from, to) on the picture's time, silence where it has none,
// ending with the picture.
QString onPictureTime(const Media &m, double from, double to);
// Seconds of sound in [from, to).
double soundLength(const Media &m, double from, double to);
// Stretches of speech in the sound of the picture's span, in seconds from its start.
ToolRun speechSegments(const QString &file, const Media &m, QList<QPair<double, double>> *speech);
// "HH:MM:SS" and the subtitle file's "HH:MM:SS,mmm".
QString clockText(double s);
QString srtTime(double s);

} // namespace stubmedia
