#include "kit/common/backdrop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

static bool g_supported = true;

void setTranslucentWindowsSupported(bool supported)
{
    g_supported = supported;
}

bool translucentWindowsSupported()
{
    return g_supported;
}

void Backdrop::capture(QWidget *window)
{
    m_screen = QPixmap();
    if (g_supported || !window)
        return;
    // The whole screen, so a window that slides in keeps finding its background.
    QScreen *screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    m_origin = screen->geometry().topLeft();
    m_screen = screen->grabWindow(0);
}

void Backdrop::paint(QPainter &painter, const QWidget *window) const
{
    if (m_screen.isNull() || !window)
        return;
    const qreal dpr = m_screen.devicePixelRatio();
    const QPoint at = window->mapToGlobal(QPoint(0, 0)) - m_origin;
    const QRect source(QPointF(at * dpr).toPoint(), QSizeF(window->size() * dpr).toSize());
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(window->rect(), m_screen, source);
    painter.restore();
}
