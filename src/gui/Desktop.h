#pragma once

// Links, files and folders handed to the desktop; the user is told when the desktop cannot open them.

#include <QString>

#include <functional>

// Whether `url` is a link the program opens: http or https with a host.
bool isWebLink(const QString &url);
// Opens an http(s) link with a host in the desktop's browser; any other link is refused and logged.
// When it cannot be opened, `failed` runs (at once or a moment later), by default the notice
// "无法打开该链接" on the main window. False when refused or failed at once.
bool openUrl(const QString &url, std::function<void()> failed = {});
// Shows the file or folder selected in the file manager, else opens its folder; when the desktop
// can do neither, the main window shows `failureNotice` ("无法打开该文件" / "无法打开该文件夹").
void reveal_in_explorer(const QString &path, const QString &failureNotice);
