/*
 * Writes a video record as JSON and cuts the names it carries out of a path by text search alone,
 * without touching the disk.
 */
#include "media/VideoInfo.h"

JsonValue VideoInfo::toJson() const
{
    return JsonValue::object({
        {QStringLiteral("path"), path},
        {QStringLiteral("title"), title},
        {QStringLiteral("name"), name},
        {QStringLiteral("picurl"), picurl},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("timed"), timed},
        {QStringLiteral("time"), time},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("frame_rate"), frame_rate},
        {QStringLiteral("file_size"), file_size},
    });
}

QString fileTitle(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString fileStem(const QString &title)
{
    qsizetype lead = 0;
    while (lead < title.size() && title.at(lead) == QLatin1Char('.'))
        ++lead;
    // ".a.mp4" has one leading dot and its last dot at 2, so the stem is ".a"; ".mp4" has its last
    // dot at 0 and stays whole.
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    return dot > lead ? title.left(dot) : title;
}
