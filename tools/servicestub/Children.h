#pragma once

// The processes the stand-in starts (ffmpeg, ffprobe, the kept child of the `keep-child` switch).
// Like the real service, the program ends them when it ends in order (a terminate signal, the end
// of its standard input); killed, it leaves them behind.

#include <QObject>
#include <QString>

namespace stubchildren {

void add(qint64 pid);
void remove(qint64 pid);
// Kills every process added and not removed.
void endAll();

// `keep-child`: a child that ignores the terminate, hang-up, interrupt and broken-pipe signals
// and sleeps ten minutes, so that it outlives the program when the program is killed.
bool startKeptChild(QObject *parent, QString *error);

} // namespace stubchildren
