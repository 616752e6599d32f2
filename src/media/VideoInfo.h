#pragma once

// The video information record: what the probe learns of one video file. Its JSON form keeps the
// key order below, which the job requests to the local service rely on.

#include "json/JsonValue.h"

#include <QMetaType>
#include <QString>

struct VideoInfo
{
    QString path;          // the probed file, as the caller gave it
    QString title;         // file name with its extension
    QString name;          // file name without its last extension
    QString picurl;        // the cover picture's path; the file may not exist
    double duration = 0;   // seconds
    QString timed;         // the duration as "HH:MM:SS"
    double time = 0;       // Unix time of the probe, seconds
    qint64 width = 0;      // pixels of the first video stream
    qint64 height = 0;
    double frame_rate = 30;
    QString file_size;     // "12.34 MB", "1.25 GB"

    // The eleven keys in the order above.
    JsonValue toJson() const;
};
Q_DECLARE_METATYPE(VideoInfo)

// Last component of a path. Only "/" separates folders: a backslash or a colon is part of a name.
QString fileTitle(const QString &path);
// `title` up to its last dot, where dots at its start do not count; `title` itself without one.
QString fileStem(const QString &title);
