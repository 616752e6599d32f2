#include "kit/components/widgets/separator.h"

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
    painter.setPen(QPen(separatorColor(), 1));
    const int y = height() / 2;
    painter.drawLine(0, y, width(), y);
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
    painter.setPen(QPen(separatorColor(), 1));
    const int x = width() / 2;
    painter.drawLine(x, 0, x, height());
}
