/*
 * Plans a job's clips by arithmetic on the duration alone, and builds their paths from the video's
 * name, the job's id and the clip's number.
 */
#include "ClipPlan.h"

#include "files/Paths.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace stubmedia {

QList<ClipSpan> clipPlan(double duration)
{
    // 27 s gives 3 clips, 0-9, 9-18 and 18-27; 200 s gives 5 stretches of 40 s, each cut to its
    // first 30.
    const int count = duration < 4 ? 1 : std::clamp(int(std::lround(duration / 10)), 2, 5);
    const double span = duration / count;
    QList<ClipSpan> clips;
    for (int i = 0; i < count; ++i) {
        const double start = std::floor(i * span);
        double end = std::min(start + 30, std::floor(i + 1 == count ? duration : (i + 1) * span));
        if (end <= start) // a video under a second: all of it
            end = duration;
        clips.append({start, end});
    }
    return clips;
}

QString clipFolder(const QString &outdir, const QString &name, const QString &id)
{
    // Part of the id keeps jobs on the same video apart.
    return QDir(outdir).filePath(QStringLiteral("智能短片/") + fittedFileName(name, QLatin1Char('_') + id.left(8)));
}

QString clipFile(const QString &folder, const QString &name, int number, const QString &suffix)
{
    return QDir(folder).filePath(fittedFileName(name, QStringLiteral("_%1").arg(number) + suffix));
}

} // namespace stubmedia
