/*
 * Loads Qt's own Simplified Chinese texts and installs them for the application, which owns the
 * translator; false if they cannot be loaded.
 */
#include "platform/gui/PlatformGui.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

bool installInterfaceTranslations()
{
    auto *qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}

} // namespace platform
