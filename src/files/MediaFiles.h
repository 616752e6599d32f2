#pragma once

// What a media file is, by its name.

#include "wire/WireJson.h"

#include <QString>

// "Audio", "Video" or a null string.
QString get_file_type(const QString &file_path);
JsonValue get_wav_info(const QString &file_path);
