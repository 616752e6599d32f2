#pragma once

// What the probe, the cuts and the runs of ffmpeg share inside the stand-in's media code.

#include "MediaTools.h"

namespace stubmedia {

// ffmpeg, ffprobe or another helper `name` run with `args`, its standard output line by line to
// `onLine`, `fed` (none: nothing) its standard input; ok, or why not.
ToolRun runTool(const QString &name, const QStringList &args, const std::function<void(const QByteArray &)> &onLine = {},
                const FedBytes *fed = nullptr);
// The seconds a file ffmpeg wrote holds; 0 when it holds nothing that can be read.
double writtenLength(const QString &file);
// Why a job fails whose source ends `seconds` into the picture, before what it was to read:
// "ffmpeg 执行失败: 源文件在 HH:MM:SS 处提前结束".
QString endedEarly(double seconds);

} // namespace stubmedia
