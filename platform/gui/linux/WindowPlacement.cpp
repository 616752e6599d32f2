#include "platform/gui/PlatformGui.h"

#include <QGuiApplication>

namespace platform {

bool programPlacesWindows()
{
    // Qt's Wayland platforms are "wayland", "wayland-egl" and "wayland-generic".
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace platform
