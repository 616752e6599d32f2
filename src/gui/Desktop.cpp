#include "gui/Desktop.h"

#include "platform/gui/PlatformGui.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

bool openUrl(const QString &url)
{
    return platform::openLink(QUrl(url, QUrl::TolerantMode));
}

bool reveal_in_explorer(const QString &path)
{
    return platform::revealFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}
