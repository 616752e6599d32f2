#include "platform/gui/PlatformGui.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace platform {

void flushWindowRequests()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
        xcb_flush(c);
}

} // namespace platform
