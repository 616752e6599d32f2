#pragma once

// Whether a media file holds fewer bytes than its container says it does, as a download that did
// not finish: a size it states that runs past the file's end (an AVI's, a WAV's, an AIFF's, a
// CAF's or a Wave64's chunks, a Matroska file's segment or elements, the boxes of an MP4's
// fragments, the file size of an ASF (WMV) file's properties or of an FLV's metadata), or its last
// chunk, element, box, tag, packet or pack cut in its middle. A size its writer left unknown (a
// file written to a pipe) and a length it states claim nothing.

#include <QString>

namespace stubmedia {

// `format` is ffprobe's name of the file's container ("avi", "wav", "aiff", "caf", "w64", "asf",
// "matroska,webm", "flv", "mpeg", "mov,mp4,m4a,3gp,3g2,mj2").
bool shortOfBytes(const QString &file, const QString &format);

} // namespace stubmedia
