#pragma once

// Whether a media file holds fewer bytes than its container says it does, as a download that did
// not finish: an AVI's RIFF chunks, the file size an ASF (WMV) file's properties state, an MPEG
// program stream's last pack. Where the container states nothing of the kind (a file written as a
// stream, a program stream cut at a pack's end) nothing is claimed.

#include <QString>

namespace stubmedia {

// `format` is ffprobe's name of the file's container ("avi", "asf", "mpeg").
bool shortOfBytes(const QString &file, const QString &format);

} // namespace stubmedia
