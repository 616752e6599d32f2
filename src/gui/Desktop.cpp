#include "gui/Desktop.h"

#include "gui/Message.h"
#include "platform/gui/PlatformGui.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

bool openUrl(const QString &url)
{
    return platform::openLink(QUrl(url, QUrl::TolerantMode));
}

bool openServerLink(const QString &url)
{
    if (openUrl(url))
        return true;
    ErrorToast(QStringLiteral("无法打开该链接"));
    return false;
}

bool reveal_in_explorer(const QString &path)
{
    return platform::revealFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}
