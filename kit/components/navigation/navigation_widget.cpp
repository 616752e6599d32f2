/*
 * Turns pointer events into the hover, press and click state shared by navigation items, and
 * paints the compact icon button. Event handlers only set flags and request a repaint; paintEvent
 * then picks the look from those flags. A release inside the item emits `clicked`, but selection
 * is left to whoever receives the signal.
 */
#include "kit/components/navigation/navigation_widget.h"

#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/config/config.h"

#include <QMouseEvent>
#include <QPainter>

// ---------------------------------------------------------------- NavigationWidget

NavigationWidget::NavigationWidget(bool isSelectable, QWidget *parent)
    : QWidget(parent)
    , isSelectable(isSelectable)
{
}

void NavigationWidget::setSelected(bool selected)
{
    isSelected = selected;
    update();
}

void NavigationWidget::enterEvent(QEnterEvent *e)
{
    isEnter = true;
    update();
    QWidget::enterEvent(e);
}

void NavigationWidget::leaveEvent(QEvent *e)
{
    isEnter = false;
    // Leaving also drops the press, so no pressed look remains behind.
    isPressed = false;
    update();
    QWidget::leaveEvent(e);
}

void NavigationWidget::mousePressEvent(QMouseEvent *e)
{
    QWidget::mousePressEvent(e);
    isPressed = true;
    update();
}

void NavigationWidget::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    isPressed = false;
    update();
    // Emitted last, when the press state is already reset. A release outside is no click;
    // toPoint() rounds, so on an item 40 wide x = 39.4 counts as inside (39) and 39.6 as outside
    // (40).
    if (rect().contains(e->position().toPoint()))
        emit clicked(true);
}

// ---------------------------------------------------------------- NavigationPushButton

NavigationPushButton::NavigationPushButton(const KitIconRef &icon, const QString &text, bool isSelectable,
                                           QWidget *parent)
    : NavigationWidget(isSelectable, parent)
    , _icon(icon)
    , _text(text)
{
    setFixedSize(40, 36);
    ::setFont(this, 14);
}

void NavigationPushButton::setText(const QString &text)
{
    _text = text;
    update();
}

QIcon NavigationPushButton::icon() const
{
    return toQIcon(_icon);
}

void NavigationPushButton::setIcon(const KitIconRef &icon)
{
    _icon = icon;
    update();
}

// Paints the icon without the caption; NavigationBarPushButton overrides this to draw text() as
// well.
void NavigationPushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);

    const int c = isDarkTheme() ? 255 : 0;
    if (isSelected || isEnter || isPressed) {
        // Selection outranks press, and press outranks hover: alpha 15, 7 or 10.
        painter.setBrush(QColor(c, c, c, isSelected ? 15 : (isPressed ? 7 : 10)));
        painter.drawRoundedRect(rect(), 5, 5);
    }
    if (isSelected) {
        painter.setBrush(themeColor());
        // Centred for the fixed height of 36, with 10 pixels above and below the 16 pixel bar.
        painter.drawRoundedRect(QRectF(0, 10, 3, 16), 1.5, 1.5);
    }
    if (!isEnabled())
        painter.setOpacity(0.4);
    drawIcon(_icon, &painter, QRectF(11.5, 10, 16, 16));
}
