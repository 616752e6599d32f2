#pragma once

// Size, duration and date texts for display.

#include <QString>
#include <QVariant>

#include <optional>

std::optional<QString> convert_file_size(const QString &file_path);
QString sizeText(qint64 bytes);
std::optional<QString> duration_to_time(double duration);
std::optional<QString> get_ymd(const QVariant &t);
