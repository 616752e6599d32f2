#pragma once

// The benchmarks' 10-minute 1080p30 source (a test picture with a 440 Hz tone, a keyframe every 250
// frames), made once with ffmpeg into <build>/`folder`/ and kept there. Empty when it could not be
// made.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

inline QString tenMinuteSource(const QString &folder)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../") + folder;
    QDir().mkpath(dir);
    const QString file = QDir(dir).absoluteFilePath(QStringLiteral("ten_minutes_1080p.mp4"));
    if (QFileInfo(file).size() > 0)
        return file;
    QTextStream(stdout) << "making " << file << " (once) ..." << Qt::endl;
    const QString part = file + QStringLiteral(".part.mp4");
    const int rc = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=600", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=600", "-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-pix_fmt", "yuv420p", "-c:a", "aac", part});
    if (rc != 0 || !QFile::rename(part, file))
        return QString();
    return file;
}
