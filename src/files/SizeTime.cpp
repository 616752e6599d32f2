/*
 * Turns byte counts, durations and epoch times into short display texts. The functions share no
 * state; those that can meet unusable input return nullopt, so callers have to test the result
 * before using it. convert_file_size only measures the file and leaves the wording to sizeText.
 */
#include "files/SizeTime.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

QString sizeText(qint64 bytes)
{
    char buf[64];
    const double gb = double(bytes) / 1073741824.0;
    // MB is the smallest unit, so 5120 bytes print as 0.00 MB.
    if (gb >= 1)
        std::snprintf(buf, sizeof buf, "%.2f GB", gb);
    else
        std::snprintf(buf, sizeof buf, "%.2f MB", double(bytes) / 1048576.0);
    return QString::fromLatin1(buf);
}

std::optional<QString> convert_file_size(const QString &file_path)
{
    const QFileInfo info(file_path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return sizeText(info.size());
}

std::optional<QString> duration_to_time(double duration)
{
    // Beyond 2^53 a double holds no whole seconds, and the hours would not fit the integer.
    if (!std::isfinite(duration) || std::fabs(duration) >= 9007199254740992.0)
        return std::nullopt;
    // The floored remainder, exact (fmod is), and below `b` even where adding `b` rounds up.
    auto floorMod = [](double a, double b) {
        const double r = std::fmod(a, b);
        return r >= 0 ? r : std::min(r + b, std::nextafter(b, 0.0));
    };
    // Flooring keeps minutes and seconds within 0 to 59 for negative input too: -1 leaves a rest
    // of 3599, hours become -1 and the text is -1:59:59.
    const double hourRest = floorMod(duration, 3600);
    const long long hours = std::llround((duration - hourRest) / 3600);
    const long long minutes = (long long)std::floor(hourRest / 60);
    const long long seconds = (long long)std::floor(floorMod(duration, 60));
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    return QString::fromLatin1(buf);
}

std::optional<QString> get_ymd(const QVariant &t)
{
    bool ok = false;
    const double seconds = t.typeId() == QMetaType::QString ? t.toString().trimmed().toDouble(&ok)
                                                            : t.toDouble(&ok);
    // Converting a double outside the range of qint64 is undefined, so non-finite and huge values
    // are turned away before the cast below.
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 253402300799.0)
        return std::nullopt;
    // floor moves fractions before 1970 to the earlier second, as it does for later times: -0.5
    // becomes -1.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)));
    if (!local.isValid())
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d %02d:%02d", local.date().month(), local.date().day(),
                  local.time().hour(), local.time().minute());
    return QString::fromLatin1(buf);
}
