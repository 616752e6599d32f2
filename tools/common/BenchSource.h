#pragma once

// The benchmarks' sources (a test picture with a 440 Hz tone), made once with ffmpeg into
// <build>/`folder`/ and kept there: ten minutes of 1080p30 H.264 with a keyframe every 250 frames
// in MP4 and in an FLV without a keyframe index, and a DVD's MPEG program stream of ten minutes
// and of an hour. Empty when one could not be made.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

// `file` in <build>/`folder`/, made once by ffmpeg with `encoding` from `seconds` of `picture` and
// a 440 Hz tone. Empty when it could not be made.
inline QString benchSource(const QString &folder, const QString &file, const QString &picture, const QStringList &encoding, int seconds = 600)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../") + folder;
    QDir().mkpath(dir);
    const QString path = QDir(dir).absoluteFilePath(file);
    if (QFileInfo(path).size() > 0)
        return path;
    QTextStream(stdout) << "making " << path << " (once) ..." << Qt::endl;
    const QString part = path + QStringLiteral(".part.") + QFileInfo(file).suffix();
    const int rc = QProcess::execute(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture, "-f",
                                                                           "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)}
                                                                   + encoding + QStringList{part});
    if (rc != 0 || !QFile::rename(part, path))
        return QString();
    return path;
}

inline QString tenMinuteSource(const QString &folder)
{
    return benchSource(folder, QStringLiteral("ten_minutes_1080p.mp4"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=600"),
                       {"-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

// The same ten minutes as a DVD writes them: 720 x 576 at 25 frames a second, MPEG-2 with a
// keyframe every 12 frames and B-frames, MP2 sound, in an MPEG program stream (no index).
inline QString tenMinuteProgramStream(const QString &folder)
{
    return benchSource(folder, QStringLiteral("ten_minutes_dvd.mpg"), QStringLiteral("testsrc2=size=720x576:rate=25:duration=600"),
                       {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "5M", "-maxrate", "9M", "-bufsize", "1835k", "-pix_fmt", "yuv420p", "-c:a",
                        "mp2", "-b:a", "192k", "-ar", "48000", "-f", "dvd"});
}

// The 1080p30 source in an FLV, which has no keyframe index unless its muxer is asked for one.
inline QString tenMinuteFlv(const QString &folder)
{
    return benchSource(folder, QStringLiteral("ten_minutes_1080p.flv"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=600"),
                       {"-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv"});
}

// An hour of the DVD's program stream, its sound in AC-3 as most DVDs have it.
inline QString oneHourProgramStream(const QString &folder)
{
    return benchSource(folder, QStringLiteral("one_hour_dvd.mpg"), QStringLiteral("testsrc2=size=720x576:rate=25:duration=3600"),
                       {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "5M", "-maxrate", "9M", "-bufsize", "1835k", "-pix_fmt", "yuv420p", "-c:a",
                        "ac3", "-b:a", "192k", "-ar", "48000", "-f", "dvd"},
                       3600);
}
