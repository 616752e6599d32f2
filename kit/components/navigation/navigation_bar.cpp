/*
 * Builds a vertical bar of selectable items and paints its wide buttons. Adding an item checks
 * that the route key is unused, stores the key in `items` and as a property on the widget,
 * connects the click signal and places the widget in one of three layouts. A click reads that
 * property back from the sender and passes it to setCurrentItem, which tells each item whether it
 * is the selected one. A button answers a change of selection by starting its animation, and the
 * animation's steps cause the repaint.
 */
#include "kit/components/navigation/navigation_bar.h"

#include "kit/common/font.h"
#include "kit/common/router.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/scroll_area.h"
#include "kit/config/config.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

// ---------------------------------------------------------------- IconSlideAnimation

IconSlideAnimation::IconSlideAnimation(QWidget *parent)
    : QPropertyAnimation(parent)
    , maxOffset(6)
    , _offset(0)
{
    // The animation is its own target: each step goes through setOffset, which repaints the parent
    // button.
    setTargetObject(this);
    setPropertyName("offset");
}

void IconSlideAnimation::setOffset(qreal value)
{
    _offset = value;
    // The parent serves as the widget to repaint; without a widget parent only the value changes.
    if (auto *w = qobject_cast<QWidget *>(parent()))
        w->update();
}

void IconSlideAnimation::slideDown()
{
    // No start value is set, so a slide begins at the current offset: a deselect that arrives at
    // offset 3 runs from 3 back to 0. The value is wrapped as qreal to match the type of the
    // property it animates.
    setEndValue(qreal(maxOffset));
    setDuration(100);
    start();
}

void IconSlideAnimation::slideUp()
{
    setEndValue(qreal(0));
    setDuration(100);
    start();
}

// ---------------------------------------------------------------- NavigationBarPushButton

NavigationBarPushButton::NavigationBarPushButton(const KitIconRef &icon, const QString &text, bool isSelectable,
                                                 const KitIconRef &selectedIcon, QWidget *parent)
    : NavigationPushButton(icon, text, isSelectable, parent)
{
    iconAni = new IconSlideAnimation(this);
    _selectedIcon = selectedIcon;
    _isSelectedTextVisible = true;
    _showRedDot = false;
    _showRedCount = 0;
    // Replaces the 40 x 36 size set by the base constructor; the fixed offsets in paintEvent are
    // meant for this size.
    setFixedSize(160, 58);
    ::setFont(this, 14);
}

QIcon NavigationBarPushButton::selectedIcon() const
{
    // Gives an empty QIcon when no selected icon was set, although painting then falls back to the
    // normal icon.
    return _selectedIcon.isAbsent() ? QIcon() : toQIcon(_selectedIcon);
}

void NavigationBarPushButton::setSelectedIcon(const KitIconRef &icon)
{
    _selectedIcon = icon;
    update();
}

void NavigationBarPushButton::setSelectedTextVisible(bool isVisible)
{
    _isSelectedTextVisible = isVisible;
    update();
}

// Switches dot and count badge together but keeps the count: after setShowRedCount(5), hiding and
// showing again brings the 5 back.
void NavigationBarPushButton::setShowRedDot(bool show)
{
    _showRedDot = show;
    update();
}

void NavigationBarPushButton::setShowRedCount(int count)
{
    // Setting a count also turns the mark on. A count of 0 or less gives the plain dot, not a
    // hidden one; use setShowRedDot(false) to hide it.
    _showRedDot = true;
    _showRedCount = count;
    update();
}

// Does not call the base version or update(): the repaint comes from the animation's steps. The
// early return keeps a repeated call from restarting the slide, which matters because
// setCurrentItem calls this on every item of the bar.
void NavigationBarPushButton::setSelected(bool selected)
{
    if (selected == isSelected)
        return;
    isSelected = selected;
    if (selected)
        iconAni->slideDown();
    else
        iconAni->slideUp();
}

void NavigationBarPushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!painter.isActive())
        return;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);

    const bool dark = isDarkTheme();
    const QColor accent = themeColor();
    if (isSelected) {
        painter.setBrush(dark ? QColor(255, 255, 255, 42) : QColor(255, 255, 255, 255));
        painter.drawRoundedRect(rect(), 5, 5);
        painter.setBrush(accent);
        // The bar shrinks from 24 to 18 pixels while pressed, and both rectangles are centred on y
        // = 28.
        painter.drawRoundedRect(isPressed ? QRectF(0, 19, 4, 18) : QRectF(0, 16, 4, 24), 2, 2);
    } else if (isPressed || isEnter) {
        const int c = dark ? 255 : 0;
        painter.setBrush(QColor(c, c, c, isEnter ? 9 : 6));
        painter.drawRoundedRect(rect(), 5, 5);
    }

    // Opacity is set after the background is painted, so it fades only icon, caption and badge.
    // The second call replaces the first value instead of multiplying it: a disabled item is drawn
    // at 0.4, not 0.24.
    if (!isSelected && (isPressed || !isEnter))
        painter.setOpacity(0.6);
    if (!isEnabled())
        painter.setOpacity(0.4);

    const QRectF iconRect(20, (height() - 16) / 2.0, 16, 16);
    // Without a selected icon the normal one is used. Only a kit icon is tinted with the accent
    // colour when selected; other icons are drawn as they are.
    const KitIconRef &candidate = _selectedIcon.isAbsent() ? _icon : _selectedIcon;
    if (isSelected && candidate.isKitIcon())
        candidate.kitIcon()->render(&painter, iconRect, Theme::AUTO, QColor(accent.name(QColor::HexRgb)));
    else if (isSelected)
        drawIcon(candidate, &painter, iconRect);
    else
        drawIcon(_icon, &painter, iconRect);

    // The dot or badge is placed after the caption, so leaving here drops it together with the
    // caption.
    if (isSelected && !_isSelectedTextVisible)
        return;

    const qreal iconRight = iconRect.x() + iconRect.width();
    // With the fixed width of 160 the icon ends at 36, so the caption runs from 46 to 130 and 30
    // pixels stay free on the right.
    const QRectF textRect(iconRight + 10, 0, width() - iconRight - 40, height());
    if (isSelected)
        painter.setPen(accent);
    else
        painter.setPen(dark ? Qt::white : Qt::black);
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());

    if (!_showRedDot)
        return;

    // The mark follows the measured caption: 50 pixels of text from x = 46 end at 96, and x
    // becomes 36 + 5 + 50 + 10 = 101, a gap of 5.
    const int textWidth = painter.fontMetrics().boundingRect(text()).width();
    const qreal x = iconRight + 5 + textWidth + 10;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0, 255));
    if (_showRedCount > 0) {
        const QRectF dotRect(x, (height() - 11) / 2.0, 14, 14);
        painter.drawEllipse(dotRect);
        painter.setPen(Qt::white);
        QFont f(QStringLiteral("Microsoft yahei"));
        f.setPointSize(8);
        painter.setFont(f);
        const QString count = QString::number(_showRedCount);
        const QFontMetrics fm(f);
        const int tw = fm.boundingRect(count).width();
        const int th = fm.height();
        // drawText with a point takes the text's baseline, not its top, hence the added text
        // height and the correction of 3.5 upwards.
        painter.drawText(QPointF(dotRect.x() + (dotRect.width() - tw) / 2.0,
                                 dotRect.y() + (dotRect.height() + th) / 2.0 - 3.5),
                         count);
    } else {
        painter.drawEllipse(QRectF(x, (height() - 6) / 2.0, 8, 8));
    }
}

// ---------------------------------------------------------------- NavigationBar

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent)
{
    scrollArea = new SingleDirectionScrollArea(this);
    // Has no parent yet; setWidget below hands it to the scroll area.
    scrollWidget = new QWidget();
    vBoxLayout = new QVBoxLayout(this);
    topLayout = new QVBoxLayout();
    bottomLayout = new QVBoxLayout();
    scrollLayout = new QVBoxLayout(scrollWidget);
    history = qrouter();

    resize(48, height());
    // A QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(scrollWidget);
    scrollArea->setWidgetResizable(true);
    // Named before the style sheets are applied, so that rules selecting by object name can match
    // it.
    scrollWidget->setObjectName(QStringLiteral("scrollWidget"));
    KitStyleSheet::NAVIGATION_INTERFACE.apply(this);
    KitStyleSheet::NAVIGATION_INTERFACE.apply(scrollWidget);

    vBoxLayout->setContentsMargins(0, 5, 0, 5);
    topLayout->setContentsMargins(4, 0, 4, 0);
    bottomLayout->setContentsMargins(4, 0, 4, 0);
    scrollLayout->setContentsMargins(4, 0, 4, 0);
    vBoxLayout->setSpacing(4);
    topLayout->setSpacing(4);
    bottomLayout->setSpacing(4);
    scrollLayout->setSpacing(4);
    vBoxLayout->addLayout(topLayout, 0);
    vBoxLayout->addWidget(scrollArea);
    vBoxLayout->addLayout(bottomLayout, 0);
    vBoxLayout->setAlignment(Qt::AlignTop);
    topLayout->setAlignment(Qt::AlignTop);
    scrollLayout->setAlignment(Qt::AlignTop);
    bottomLayout->setAlignment(Qt::AlignBottom);
}

// Linear search; the first match is the only one, since insertWidget refuses a key already in use.
// Returns -1 for an unknown key.
int NavigationBar::indexOf(const QString &routeKey) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].first == routeKey)
            return i;
    return -1;
}

QWidget *NavigationBar::widget(const QString &routeKey) const
{
    // An unknown key throws RouteKeyError here, whereas setCurrentItem and removeWidget silently
    // ignore it.
    const int i = indexOf(routeKey);
    if (i < 0)
        throw RouteKeyError(routeKey);
    return items[i].second;
}

NavigationBarPushButton *NavigationBar::addItem(const QString &routeKey, const KitIconRef &icon, const QString &text,
                                                const Callback &onClick, bool selectable,
                                                const KitIconRef &selectedIcon, NavigationItemPosition position)
{
    // Index -1 makes the box layout append the item at the end of its group.
    return insertItem(-1, routeKey, icon, text, onClick, selectable, selectedIcon, position);
}

void NavigationBar::addWidget(const QString &routeKey, NavigationWidget *widget, const Callback &onClick,
                              NavigationItemPosition position)
{
    insertWidget(-1, routeKey, widget, onClick, position);
}

NavigationBarPushButton *NavigationBar::insertItem(int index, const QString &routeKey, const KitIconRef &icon,
                                                   const QString &text, const Callback &onClick, bool selectable,
                                                   const KitIconRef &selectedIcon, NavigationItemPosition position)
{
    // Checked before the button is created, since insertWidget would refuse it and leave a button
    // without a place. Callers get nullptr for a duplicate key.
    if (indexOf(routeKey) >= 0)
        return nullptr;
    auto *w = new NavigationBarPushButton(icon, text, selectable, selectedIcon, this);
    insertWidget(index, routeKey, w, onClick, position);
    return w;
}

void NavigationBar::insertWidget(int index, const QString &routeKey, NavigationWidget *widget,
                                 const Callback &onClick, NavigationItemPosition position)
{
    // A duplicate key leaves the given widget untouched: it is not reparented or connected, so it
    // remains the caller's to handle.
    if (indexOf(routeKey) >= 0)
        return;
    _registerWidget(routeKey, widget, onClick);
    _insertWidgetToLayout(index, widget, position);
}

void NavigationBar::_registerWidget(const QString &routeKey, NavigationWidget *widget, const Callback &onClick)
{
    // The bar's own slot is connected first, so the selection is already updated when `onClick`
    // runs. An item that is not selectable still runs its callback.
    connect(widget, &NavigationWidget::clicked, this, &NavigationBar::_onWidgetClicked);
    if (onClick)
        connect(widget, &NavigationWidget::clicked, this, [onClick] { onClick(); });
    widget->setProperty("routeKey", routeKey);
    // Always appended, whatever the layout index: an item inserted at index 0 stands first in its
    // group but last in `items`.
    items.append({routeKey, widget});
}

// The index counts within the chosen group, not across the bar. Each widget is parented to the
// widget its layout belongs to, which for the scroll group is scrollWidget.
void NavigationBar::_insertWidgetToLayout(int index, NavigationWidget *widget, NavigationItemPosition position)
{
    if (position == NavigationItemPosition::TOP) {
        widget->setParent(this);
        topLayout->insertWidget(index, widget, 0, Qt::AlignTop | Qt::AlignHCenter);
    } else if (position == NavigationItemPosition::SCROLL) {
        widget->setParent(scrollWidget);
        scrollLayout->insertWidget(index, widget, 0, Qt::AlignTop | Qt::AlignHCenter);
    } else {
        widget->setParent(this);
        bottomLayout->insertWidget(index, widget, 0, Qt::AlignBottom | Qt::AlignHCenter);
    }
    // Changing a widget's parent hides it, so it has to be shown again.
    widget->show();
}

void NavigationBar::removeWidget(const QString &routeKey)
{
    const int i = indexOf(routeKey);
    if (i < 0)
        return;
    // Taken out of `items` at once but deleted later, so an item can be removed from within its
    // own click callback. No other item is selected in its place.
    NavigationWidget *w = items.takeAt(i).second;
    w->deleteLater();
    history->remove(routeKey);
}

// An unknown key leaves the selection as it is. `isSelectable` is not consulted here, so code can
// select an item that a click would not.
void NavigationBar::setCurrentItem(const QString &routeKey)
{
    if (indexOf(routeKey) < 0)
        return;
    for (const auto &[key, w] : items)
        w->setSelected(key == routeKey);
}

void NavigationBar::setFont(const QFont &font)
{
    // QWidget::setFont is not virtual: a call through a QWidget pointer sets the bar's font but
    // skips this loop over the buttons.
    QWidget::setFont(font);
    for (NavigationPushButton *b : buttons())
        b->setFont(font);
}

void NavigationBar::setSelectedTextVisible(bool isVisible)
{
    for (NavigationPushButton *b : buttons())
        if (auto *bar = qobject_cast<NavigationBarPushButton *>(b))
            bar->setSelectedTextVisible(isVisible);
}

QList<NavigationPushButton *> NavigationBar::buttons() const
{
    // Items added as other kinds of NavigationWidget are left out, so font and caption settings do
    // not reach them.
    QList<NavigationPushButton *> result;
    for (const auto &[key, w] : items)
        if (auto *b = qobject_cast<NavigationPushButton *>(w))
            result.append(b);
    return result;
}

void NavigationBar::_onWidgetClicked()
{
    // Relies on sender(), so this works only when run by a signal, not as a direct call.
    auto *w = qobject_cast<NavigationWidget *>(sender());
    if (w && w->isSelectable)
        setCurrentItem(w->property("routeKey").toString());
}
