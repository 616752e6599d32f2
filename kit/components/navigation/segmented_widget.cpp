/*
 * Paints a segmented control as a raised rounded rectangle with an accent bar at its foot, both
 * beneath the child item widgets. Their horizontal position comes from the running value of
 * slideAni and not from the item, so the two move together while the selection slides. Without a
 * current item neither is painted.
 */
#include "kit/components/navigation/segmented_widget.h"

#include "kit/common/animation.h"
#include "kit/common/style_sheet.h"
#include "kit/config/config.h"

#include <QHBoxLayout>
#include <QPainter>

SegmentedItem::SegmentedItem(const QString &text, QWidget *parent, const KitIconRef &icon)
    : PivotItem(DeferredInit{}, parent)
{
    // Called from this constructor because only here does the virtual _postInit() resolve to
    // SegmentedItem's version.
    initButton(text, icon);
}

void SegmentedItem::_postInit()
{
    PivotItem::_postInit();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

SegmentedWidget::SegmentedWidget(QWidget *parent)
    : Pivot(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    hBoxLayout->setContentsMargins(2, 2, 2, 2);
    hBoxLayout->setSpacing(2);
}

PivotItem *SegmentedWidget::insertItem(int index, const QString &routeKey, const QString &text, const Slot &onClick,
                                       const KitIconRef &icon)
{
    // A duplicate key is refused before an item is created, so nothing has to be undone; callers
    // must expect nullptr.
    if (indexOf(routeKey) >= 0)
        return nullptr;
    auto *item = new SegmentedItem(text, this);
    if (!icon.isAbsent())
        item->setIcon(icon);
    insertWidget(index, routeKey, item, onClick);
    return item;
}

// Where the current item is drawn raised, sliding with the selection.
static QRectF raisedRect(const PivotItem *item, qreal x)
{
    return QRectF(x, item->y(), item->width(), item->height());
}

void SegmentedWidget::paintEvent(QPaintEvent *)
{
    PivotItem *item = currentItem();
    if (!item)
        return;

    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing);
    const bool dark = isDarkTheme();
    painter.setPen(dark ? QColor(255, 255, 255, 23) : QColor(0, 0, 0, 19));
    painter.setBrush(dark ? QColor(255, 255, 255, 15) : QColor(255, 255, 255));
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it sharp and
    // inside the item's rectangle.
    painter.drawRoundedRect(raisedRect(item, slideAni->value().toReal()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    drawIndicator(&painter);
}

void SegmentedWidget::drawIndicator(QPainter *painter)
{
    PivotItem *item = currentItem();
    if (!item)
        return;
    const QRectF r = raisedRect(item, slideAni->value().toReal());
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(themeColor());
    // With a slide value of 10 and an item 80 wide the centre is x = 50, so the bar runs from 42
    // to 58.
    painter->drawRoundedRect(QRectF(r.center().x() - 8, r.bottom() - 3, 16, 3), 1.5, 1.5);
    painter->restore();
}
