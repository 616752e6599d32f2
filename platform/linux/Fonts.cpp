#include "platform/Platform.h"

#include <QFont>

#include <fontconfig/fontconfig.h>

namespace platform {

void loadFontConfiguration()
{
    // Reads the configuration files and the font caches; Qt's font database then finds them
    // loaded. Fontconfig keeps one configuration, whichever thread loads it first.
    FcInit();
}

void installFontSubstitutes()
{
    // The interface names Windows fonts. Without them the desktop's fallback would draw Latin
    // text in one face and Chinese text in another, often with Japanese glyph forms.
    for (const char *family : {"Segoe UI", "Microsoft YaHei", "PingFang SC", "Arial"})
        QFont::insertSubstitution(QString::fromLatin1(family), QStringLiteral("Noto Sans CJK SC"));
}

} // namespace platform
