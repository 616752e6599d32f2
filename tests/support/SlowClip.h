#pragma once

// A short-video job caught in the middle of its cutting: an ffmpeg first in PATH that cuts each
// job's second clip at the source's own pace (-re), so that a test can end the job while that
// clip is being written, with the first clip and its cover finished. The service must be started
// while it is installed (it inherits PATH).

#include "records/VideoSqliteStore.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class SlowSecondClip
{
public:
    // The program goes into `folder`.
    explicit SlowSecondClip(const QString &folder) : m_path(qgetenv("PATH"))
    {
        const QByteArray real = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")));
        QDir().mkpath(folder);
        QFile program(QDir(folder).filePath(QStringLiteral("ffmpeg")));
        m_ok = !real.isEmpty() && program.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && program.write("#!/bin/sh\nfor last; do :; done\ncase \"$last\" in *_2.mp4) exec " + real + " -re \"$@\";; esac\nexec " + real
                             + " \"$@\"\n")
                   > 0;
        program.close();
        m_ok = m_ok && program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~SlowSecondClip() { qputenv("PATH", m_path); }
    bool ok() const { return m_ok; }

private:
    QByteArray m_path;
    bool m_ok = false;
};

namespace slowclip {

// The files a clip row names, each once.
inline QStringList filesOf(const JsonValue &row)
{
    QStringList files;
    for (const char *column : {"path", "vpath", "picpath", "vpicpath"})
        if (const QString file = row[QString::fromLatin1(column)].toString(); !files.contains(file))
            files << file;
    return files;
}

// The job `recordId` has finished its first clip and its cover and is writing the second: its
// row is there, and the file it is written under, which no player opens yet; no cover. The service cuts a few clips at
// once, so the later clips may have their rows and files too. Empty when so, else what is not.
inline QString secondClipBeingCut(const QString &recordId)
{
    const QList<JsonValue> rows = VideoSqliteStore().list_short_by_cid(recordId);
    if (rows.size() < 2)
        return QStringLiteral("%1 clip rows").arg(rows.size());
    const QString clip = rows.at(1)[QStringLiteral("path")].toString();
    for (const QString &file : filesOf(rows.at(0)))
        if (!QFileInfo(file).isFile())
            return QStringLiteral("no ") + file;
    // Written under a fresh name of its own in the clip's folder, ".<16 hex digits>.<its name>",
    // until it is whole: its own name is not there yet.
    const QFileInfo info(clip);
    const QStringList fresh = info.dir().entryList({QStringLiteral(".*.") + info.fileName()}, QDir::Files | QDir::Hidden);
    if (QFileInfo::exists(clip) || fresh.size() != 1 || QFileInfo(info.dir().filePath(fresh.first())).size() == 0
        || QFileInfo::exists(rows.at(1)[QStringLiteral("picpath")].toString()))
        return QStringLiteral("the second clip is not being written");
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), info.dir().filePath(fresh.first())});
    probe.waitForFinished();
    return probe.exitCode() != 0 && probe.readAllStandardError().contains("moov atom not found") ? QString()
                                                                                                  : QStringLiteral("the second clip opens");
}

// Every file and folder below `folder`, relative, sorted.
inline QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace slowclip
