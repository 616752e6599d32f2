#pragma once

// The clips of a short-video job: which seconds of the picture each takes and where it and its
// cover go. The job and bench_shortjob's plain cuts take them from here.

#include <QList>
#include <QString>

namespace stubmedia {

struct ClipSpan
{
    double start = 0; // seconds into the picture
    double end = 0;
};

// Up to five clips of at most 30 s, one from each equal stretch of a picture of `duration`
// seconds, from whole second to whole second, so that a clip lasts what its label says; a picture
// under a second is one clip of all of it.
QList<ClipSpan> clipPlan(double duration);
// The folder of job `id`'s clips of the video `name` in `outdir`, and clip `number`'s file there
// with `suffix` (".mp4", its cover's ".jpg"), each name cut where it would pass 255 bytes.
QString clipFolder(const QString &outdir, const QString &name, const QString &id);
QString clipFile(const QString &folder, const QString &name, int number, const QString &suffix);

} // namespace stubmedia
