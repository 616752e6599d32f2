#pragma once

// Whether a media file holds fewer bytes than its container says it does, as a download that did
// not finish: a size it states that runs past the file's end (an AVI's, a WAV's or an AIFF's
// chunks, a Matroska file's segment or elements, the file size of an ASF (WMV) file's properties
// or of an FLV's metadata), or its last chunk, element, tag, packet or pack cut in its middle. A
// size its writer left unknown (a file written to a pipe) and a length it states claim nothing.

#include <QString>

namespace stubmedia {

// `format` is ffprobe's name of the file's container ("avi", "wav", "aiff", "asf", "matroska,webm",
// "flv", "mpeg").
bool shortOfBytes(const QString &file, const QString &format);

} // namespace stubmedia
