#include "platform/gui/PlatformGui.h"

#include <QFont>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace platform {

void loadFontConfiguration()
{
    // Reads the configuration files and the font caches; Qt's font database then finds them
    // loaded. Fontconfig keeps one configuration, whichever thread loads it first.
    FcInit();
}

// The Windows fonts the interface names.
static constexpr const char *kInterfaceFamilies[] = {"Segoe UI", "Microsoft YaHei", "Microsoft YaHei UI",
                                                     "PingFang SC", "Arial"};

void installInterfaceFonts()
{
    // Without these the desktop's fallback would draw Latin text in one face and Chinese text in
    // another, often with Japanese glyph forms.
    for (const char *family : kInterfaceFamilies)
        QFont::insertSubstitution(QString::fromLatin1(family), QStringLiteral("Noto Sans CJK SC"));
    // Text without a font of its own uses the Chinese desktop's interface font, as on Windows.
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Microsoft YaHei UI")});
    QGuiApplication::setFont(font);
}

} // namespace platform
