#include "kit/components/navigation/segmented_widget.h"

#include "kit/common/animation.h"
#include "kit/common/style_sheet.h"
#include "kit/config/config.h"

#include <QHBoxLayout>
#include <QPainter>

SegmentedItem::SegmentedItem(const QString &text, QWidget *parent, const KitIconRef &icon)
    : PivotItem(DeferredInit{}, parent)
{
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
    if (indexOf(routeKey) >= 0)
        return nullptr;
    auto *item = new SegmentedItem(text, this);
    if (!icon.isAbsent())
        item->setIcon(icon);
    insertWidget(index, routeKey, item, onClick);
    return item;
}

void SegmentedWidget::paintEvent(QPaintEvent *)
{
    PivotItem *item = currentItem();
    if (!item)
        return;

    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing);
    const bool dark = isDarkTheme();

    const QRectF r(slideAni->value().toReal(), item->y(), item->width(), item->height());
    painter.setPen(dark ? QColor(255, 255, 255, 23) : QColor(0, 0, 0, 19));
    painter.setBrush(dark ? QColor(255, 255, 255, 15) : QColor(255, 255, 255));
    painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor());
    painter.drawRoundedRect(QRectF(r.center().x() - 8, r.bottom() - 3, 16, 3), 1.5, 1.5);
}
