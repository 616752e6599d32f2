/*
 * Finds the screen holding the cursor and derives geometry from it, with a fallback at each step.
 */
#include "kit/common/screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QScreen *getCurrentScreen()
{
    // Cursor and screen queries need a QGuiApplication; without one the result is null.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QPoint pos = QCursor::pos();
    for (QScreen *s : QGuiApplication::screens())
        if (s->geometry().contains(pos))
            return s;
    return QGuiApplication::primaryScreen();
}

QRect getCurrentScreenGeometry(bool available)
{
    QScreen *s = getCurrentScreen();
    if (!s)
        return QRect(0, 0, 1920, 1080);
    return available ? s->availableGeometry() : s->geometry();
}

bool programPlacesWindows()
{
    // The prefix also matches variants such as wayland-egl.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
