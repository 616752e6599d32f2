#pragma once

// Links and files handed to the desktop.

#include <QString>

bool openUrl(const QString &url);
bool reveal_in_explorer(const QString &path);
