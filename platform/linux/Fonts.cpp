#include "platform/Platform.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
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

void warmUpFonts()
{
    // Qt's font list and each family's fallback list are shared by all threads; the first
    // window's text would otherwise read them from fontconfig on the GUI thread.
    QFontDatabase::families();
    // The families text asks for first: the default font, the forms' font and the kit's font.
    QFont font = QGuiApplication::font();
    for (const char *family : {"Microsoft YaHei UI", "Microsoft YaHei", "Segoe UI"}) {
        font.setFamilies({QString::fromLatin1(family)});
        QFontMetrics(font).horizontalAdvance(QStringLiteral("ZelvaroAI 微信扫码登录"));
    }
}

} // namespace platform
