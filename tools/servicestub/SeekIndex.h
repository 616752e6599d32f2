#pragma once

// Whether a media file holds an index that ffmpeg seeks by before it opens the input (-ss before
// -i): the sample tables of an MP4 or QuickTime file, the cues of a Matroska or WebM file, the
// index of an AVI, the simple index of a WMV, the keyframe index of an FLV. Without one (an MPEG
// program stream, most FLVs, a file written as a stream or cut off before its index) such a seek
// lands only near the time asked for.

#include <QString>

namespace stubmedia {

// `format` is ffprobe's name of the file's container ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm").
bool hasSeekIndex(const QString &file, const QString &format);

} // namespace stubmedia
