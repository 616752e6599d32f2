#pragma once

// Links and files handed to the desktop.

#include <QString>

// Opens a link with the desktop's handler when it is http or https with a host; false otherwise.
bool openUrl(const QString &url);
// The same for a link the web service sent, telling the user when it cannot be opened.
bool openServerLink(const QString &url);
bool reveal_in_explorer(const QString &path);
