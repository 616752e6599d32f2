#pragma once

// The probe of one video file with ffprobe and ffmpeg (found on PATH): the first video stream's
// width and height, one cover frame 300 px high in the shape it is shown in, the duration and the frame rate. Synchronous;
// videoInfoThread runs it off the GUI thread. Every helper call ends after probeTimeoutMs().

#include "media/VideoInfo.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ProbeRequest
{
    QString videoPath;
    QString outPath;                               // the cover picture to write
    QString timed = QStringLiteral("00:00:01");    // position of the cover frame
};

struct ProbeResult
{
    std::optional<VideoInfo> info;
    QString error; // why the probe failed (diagnostics only; the user sees one fixed text)
};

// The one text shown to the user for every failure of a probe.
extern const QString kVideoProbeFailed;

// Time allowed for each ffprobe/ffmpeg call: ZELVARO_PROBE_TIMEOUT_MS, default 60000.
int probeTimeoutMs();

// `cancelled` is asked while a helper runs; true ends the helper and fails the probe.
ProbeResult probeVideo(const ProbeRequest &request, const std::function<bool()> &cancelled = {});

// The argument lists of the three helper calls, in their order (without the program name).
QStringList sizeProbeArguments(const QString &videoPath);
QStringList coverArguments(const QString &videoPath, const QString &outPath, const QString &timed);
QStringList timingProbeArguments(const QString &videoPath);
// The cover's filter: 300 px high and as wide as a player shows the picture (its sample aspect,
// an anamorphic DVD's or DV's, and its rotation counted), in square pixels.
extern const QString kCoverScale;

// What a video can hold. A width or height outside 1 to kMaxVideoPixels, a duration that is
// present but not above 0 and at most kMaxVideoSeconds, or a frame rate read from the stream that
// is not above 0 and at most kMaxFrameRate fails the probe.
inline constexpr qint64 kMaxVideoPixels = 65536;
inline constexpr double kMaxVideoSeconds = 1000000;
inline constexpr double kMaxFrameRate = 1000;

// Reading the answers of ffprobe.
std::optional<QSize> parseStreamSize(const QByteArray &json, QString *error = nullptr);
struct StreamTiming
{
    double duration = 0;        // 0 when neither the stream nor the file gives one
    double frameRate = 30;      // 30 when the stream gives none or an unreadable one
    bool durationFound = false;
    bool frameRateUnreadable = false;
};
std::optional<StreamTiming> parseStreamTiming(const QByteArray &json, QString *error = nullptr);
// "30000/1001", " 25 ", "23.976": the rational value; nullopt for anything else or a zero divisor.
std::optional<double> parseFrameRate(const QString &text);

// A cover path in <APPDATA>/videocover that no other probe of this run uses, even one started in
// the same second by another page.
QString newCoverPath();
