/*
 * Hands links and paths to the platform layer and supplies the toast that reports a failure.
 */
#include "gui/Desktop.h"

#include "gui/Message.h"
#include "platform/gui/PlatformGui.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

QUrl linkOf(const QString &url)
{
    return QUrl(url, QUrl::TolerantMode);
}

} // namespace

bool isWebLink(const QString &url)
{
    return platform::isWebLink(linkOf(url));
}

bool openUrl(const QString &url, std::function<void()> failed)
{
    // The default is put in first because calling an empty std::function throws.
    if (!failed)
        failed = [] { ErrorToast(QStringLiteral("无法打开该链接")); };
    if (platform::openLink(linkOf(url), failed))
        return true;
    if (!isWebLink(url))
        failed(); // refused: the desktop was not asked
    return false;
}

void reveal_in_explorer(const QString &path, const QString &failureNotice)
{
    // A relative path is resolved against the current directory, then dots and doubled separators
    // are cleaned away.
    platform::revealFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()),
                         [failureNotice] { ErrorToast(failureNotice); });
}
