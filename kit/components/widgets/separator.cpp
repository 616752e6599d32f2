/*
 * Draws divider lines: each widget is 3 units thick and paints a one-unit line along its middle,
 * taking the translucent colour from the theme at paint time, so a theme change needs only a
 * repaint.
 */
#include "kit/components/widgets/separator.h"

#include "kit/common/device_pixels.h"
#include "kit/common/style_sheet.h"

#include <QPainter>

QColor separatorColor()
{
    return isDarkTheme() ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 22);
}

HorizontalSeparator::HorizontalSeparator(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(3);
    registerKitWidget(this);
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
}

void HorizontalSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Integer division puts the line at 3 / 2 = 1, the middle one of the three rows.
    painter.fillRect(devicePixelLine(painter, QRectF(0, height() / 2, width(), 1)), separatorColor());
}

VerticalSeparator::VerticalSeparator(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(3);
    registerKitWidget(this);
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
}

void VerticalSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(devicePixelLine(painter, QRectF(width() / 2, 0, 1, height()), Qt::Vertical), separatorColor());
}
