#pragma once

// The processes the stand-in starts (ffmpeg, ffprobe, the kept child of the `keep-child` switch).
// Like the real service, the program ends them when it ends in order (a terminate signal, the end
// of its standard input); killed, it leaves them behind. So too the files a job is writing: an end
// in order removes them, with the folders the job made for them.

#include <QObject>
#include <QString>
#include <QStringList>

namespace stubchildren {

// After endAll a process added is killed at once.
void add(qint64 pid);
void remove(qint64 pid);
// `files` a job writes, in the folders `folders` it made for them (the deepest first), until it
// has finished them or taken them away again.
void addUnfinished(const QStringList &files, const QStringList &folders);
void removeUnfinished(const QStringList &files);
// Creates `file` new and empty (see platform::createNewFile) and notes it as addUnfinished does;
// false with `error` once endAll has begun: the program ends, and writes nothing more.
bool createUnfinished(const QString &file, const QStringList &folders, QString *error);
// The unfinished `file` renamed onto `final`, which must not be there, and noted as unfinished in
// its place; false with `error` once endAll has begun, or where `final` is taken.
bool renameUnfinished(const QString &file, const QString &final, QString *error);
// Kills every process added and not removed, then removes the unfinished files and, while they
// are empty, their folders.
void endAll();

// `keep-child`: a child that ignores the terminate, hang-up, interrupt and broken-pipe signals
// and sleeps ten minutes, so that it outlives the program when the program is killed.
bool startKeptChild(QObject *parent, QString *error);

} // namespace stubchildren
