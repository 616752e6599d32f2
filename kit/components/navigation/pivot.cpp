/*
 * Implements a row of items found by route key, with a bar marking the current one. A click
 * travels from the item's itemClicked signal to setCurrentItem, which stores the key, starts the
 * slide, updates the items and then emits currentItemChanged. The bar's position is the
 * animation's value, and it is snapped to the current item whenever the pivot is shown or resized.
 * `_currentRouteKey` is either null or a key present in `items`, and painting depends on that.
 */
#include "kit/components/navigation/pivot.h"

#include "kit/common/animation.h"
#include "kit/common/font.h"
#include "kit/common/router.h"
#include "kit/common/style_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <cmath>

// ---------------------------------------------------------------- PivotItem

PivotItem::PivotItem(const QString &text, QWidget *parent, const KitIconRef &icon)
    : PushButton(DeferredInit{}, parent)
{
    // Called here and not left to the base constructor, where a virtual call would not yet reach
    // PivotItem's _postInit.
    initButton(text, icon);
}

// Does not call initButton, so a subclass using this constructor has to do it.
PivotItem::PivotItem(DeferredInit, QWidget *parent)
    : PushButton(DeferredInit{}, parent)
{
}

void PivotItem::_postInit()
{
    isSelected = false;
    setProperty("isSelected", false);
    // Always sends true, so this is also the value the items' callbacks receive.
    connect(this, &QPushButton::clicked, this, [this] { emit itemClicked(true); });
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    KitStyleSheet::PIVOT.apply(this);
    ::setFont(this, 14);
}

void PivotItem::paintEvent(QPaintEvent *e)
{
    PushButton::paintEvent(e);
    auto *pivot = qobject_cast<Pivot *>(parentWidget());
    if (!pivot || !showsFocusFrame())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing);
    // drawIndicator works in the pivot's coordinates. For an item at x = 100, a bar at x = 127 in
    // the pivot has to be drawn at 27 here.
    painter.translate(-QPointF(pos()));
    pivot->drawIndicator(&painter);
}

void PivotItem::setSelected(bool selected)
{
    if (isSelected == selected)
        return;
    isSelected = selected;
    setProperty("isSelected", selected);
    // A style sheet is not evaluated again when a dynamic property changes; setting the style
    // makes rules on `isSelected` take effect.
    setStyle(QApplication::style());
    update();
}

// ---------------------------------------------------------------- Pivot

Pivot::Pivot(QWidget *parent)
    : QWidget(parent)
{
    hBoxLayout = new QHBoxLayout(this);
    slideAni = KitAnimation::create(KitAnimationType::POINT_TO_POINT, KitAnimationProperty::SCALE, 0.0, this);
    KitStyleSheet::PIVOT.apply(this);

    hBoxLayout->setSpacing(0);
    hBoxLayout->setAlignment(Qt::AlignLeft);
    hBoxLayout->setContentsMargins(0, 0, 0, 0);
    // Keeps the pivot from being made smaller than its items need.
    hBoxLayout->setSizeConstraint(QHBoxLayout::SetMinimumSize);

    xiantiaoColor = themeColor();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

int Pivot::indexOf(const QString &routeKey) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].first == routeKey)
            return i;
    return -1;
}

PivotItem *Pivot::addItem(const QString &routeKey, const QString &text, const Slot &onClick, const KitIconRef &icon)
{
    return insertItem(-1, routeKey, text, onClick, icon);
}

void Pivot::addWidget(const QString &routeKey, PivotItem *widget, const Slot &onClick)
{
    insertWidget(-1, routeKey, widget, onClick);
}

PivotItem *Pivot::insertItem(int index, const QString &routeKey, const QString &text, const Slot &onClick,
                             const KitIconRef &icon)
{
    // Checked before the item is created; a duplicate key yields nullptr.
    if (indexOf(routeKey) >= 0)
        return nullptr;
    auto *item = new PivotItem(text, this);
    if (!icon.isAbsent())
        item->setIcon(icon);
    insertWidget(index, routeKey, item, onClick);
    return item;
}

void Pivot::insertWidget(int index, const QString &routeKey, PivotItem *widget, const Slot &onClick)
{
    if (indexOf(routeKey) >= 0)
        return;
    widget->setProperty("routeKey", routeKey);
    // Connected before the callback, so the pivot has already switched items when `onClick` runs.
    connect(widget, &PivotItem::itemClicked, this, &Pivot::_onItemClicked);
    if (onClick)
        connect(widget, &PivotItem::itemClicked, this, [onClick](bool checked) { onClick(checked); });
    items.append({routeKey, widget});
    // The index affects only the place on screen, with -1 meaning the end, while `items` keeps
    // registration order. Stretch 1 gives the items equal shares of spare width.
    hBoxLayout->insertWidget(index, widget, 1);
}

void Pivot::removeWidget(const QString &routeKey)
{
    const int i = indexOf(routeKey);
    if (i < 0)
        return;
    PivotItem *item = items.takeAt(i).second;
    hBoxLayout->removeWidget(item);
    qrouter()->remove(routeKey);
    // Deletion is deferred, so an item may be removed from its own click handler.
    item->deleteLater();
    // The bar must never point at an item that is gone.
    if (items.isEmpty() || routeKey == _currentRouteKey)
        _currentRouteKey.clear();
    update();
}

void Pivot::clear()
{
    for (const auto &[key, item] : items) {
        hBoxLayout->removeWidget(item);
        qrouter()->remove(key);
        item->deleteLater();
    }
    items.clear();
    _currentRouteKey.clear();
}

PivotItem *Pivot::currentItem() const
{
    // A null key means nothing is selected. A key missing from `items` would make widget() throw,
    // even during painting.
    if (_currentRouteKey.isNull())
        return nullptr;
    return widget(_currentRouteKey);
}

QString Pivot::currentRouteKey() const
{
    return _currentRouteKey;
}

void Pivot::setCurrentItem(const QString &routeKey)
{
    const int i = indexOf(routeKey);
    // Selecting the current item again does nothing and emits no signal, although its own click
    // callback still runs.
    if (i < 0 || routeKey == currentRouteKey())
        return;
    _currentRouteKey = routeKey;
    // Before the first layout x() may not be final; showEvent and resizeEvent correct the bar
    // afterwards.
    slideAni->startAnimation(qreal(items[i].second->x()));
    for (const auto &[key, item] : items)
        item->setSelected(key == routeKey);
    // Emitted last, so receivers see the new key and the updated items.
    emit currentItemChanged(routeKey);
}

void Pivot::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    _adjustIndicatorPos();
}

// Changes only the items present now; those added later start with the font set in _postInit. Qt
// requires a pixel size above zero.
void Pivot::setItemFontSize(int size)
{
    for (const auto &[key, item] : items) {
        QFont font = item->font();
        font.setPixelSize(size);
        item->setFont(font);
        item->adjustSize();
    }
}

void Pivot::setItemText(const QString &routeKey, const QString &text)
{
    // Throws RouteKeyError for an unknown key.
    widget(routeKey)->setText(text);
}

void Pivot::_onItemClicked()
{
    if (QObject *item = sender())
        setCurrentItem(item->property("routeKey").toString());
}

PivotItem *Pivot::widget(const QString &routeKey) const
{
    const int i = indexOf(routeKey);
    if (i < 0)
        throw RouteKeyError(routeKey);
    return items[i].second;
}

void Pivot::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    _adjustIndicatorPos();
}

void Pivot::_adjustIndicatorPos()
{
    PivotItem *item = currentItem();
    if (!item)
        return;
    // Stopped first, so that a running slide cannot overwrite the value set next.
    slideAni->stop();
    slideAni->setValue(qreal(item->x()));
}

void Pivot::paintEvent(QPaintEvent *e)
{
    QWidget::paintEvent(e);
    if (!currentItem())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing);
    drawIndicator(&painter);
}

void Pivot::drawIndicator(QPainter *painter)
{
    PivotItem *item = currentItem();
    if (!item)
        return;
    // The painter belongs to the caller, so its state is restored at the end.
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(xiantiaoColor);
    // Centres the 46 pixel bar on the item: with a width of 100 and an animation value of 80, x =
    // 50 - 23 + 80 = 107, so the bar spans 107 to 153 around the item's centre at 130. An item
    // narrower than 46 is overhung on both sides.
    const int x = int(std::trunc(item->width() / 2.0 - 23 + slideAni->value().toReal()));
    painter->drawRoundedRect(QRectF(x, height() - 3, 46, 3), 1.5, 1.5);
    painter->restore();
}
