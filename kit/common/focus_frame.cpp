#include "kit/common/focus_frame.h"

#include "kit/config/config.h"

#include <QPainter>
#include <QWidget>

bool showsKeyboardFocus(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusFrame(QPainter *painter, const QRectF &rect, qreal radius)
{
    const bool dark = isDarkTheme();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(dark ? QColor(255, 255, 255) : QColor(0, 0, 0, 228), 2));
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter->setPen(QPen(dark ? QColor(0, 0, 0, 179) : QColor(255, 255, 255, 179), 1));
    painter->drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), radius - 2.5, radius - 2.5);
    painter->restore();
}

void paintFocusFrame(QWidget *widget, qreal radius)
{
    if (!showsKeyboardFocus(widget))
        return;
    QPainter painter(widget);
    drawFocusFrame(&painter, widget->rect(), radius);
}
