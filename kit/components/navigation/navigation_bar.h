/*
 * Declares the navigation bar, its wide button and the small animation behind the button's
 * repaints. The bar keeps each item twice, in one of three layouts for its place on screen and in
 * `items` for lookup by route key, and both have to stay in step. Items should therefore come and
 * go through the bar's methods and not through the public layouts. Selection flows from the bar to
 * the items through the virtual setSelected.
 */
#pragma once

#include "kit/components/navigation/navigation_widget.h"

#include <QPropertyAnimation>
#include <functional>

class QVBoxLayout;
class SingleDirectionScrollArea;
class Router;

// Its steps repaint the owning button after a change of selection.
class IconSlideAnimation : public QPropertyAnimation
{
    Q_OBJECT
    Q_PROPERTY(qreal offset READ getOffset WRITE setOffset)

public:
    // The parent is also the widget repainted at each step.
    explicit IconSlideAnimation(QWidget *parent = nullptr);

    qreal getOffset() const { return _offset; }
    void setOffset(qreal value);
    void slideDown();
    void slideUp();

    // End value of slideDown, read when the slide starts, so a change takes effect at the next
    // selection.
    int maxOffset;

private:
    qreal _offset;
};

// Wide navigation button: 16 x 16 icon with the caption beside it, accent bar when selected,
// optional red dot or count badge after the caption.
class NavigationBarPushButton : public NavigationPushButton
{
    Q_OBJECT

public:
    NavigationBarPushButton(const KitIconRef &icon, const QString &text, bool isSelectable,
                            const KitIconRef &selectedIcon = {}, QWidget *parent = nullptr);

    QIcon selectedIcon() const;
    void setSelectedIcon(const KitIconRef &icon);
    // Affects the caption only while the button is selected; otherwise the caption is painted
    // regardless.
    void setSelectedTextVisible(bool isVisible);
    void setShowRedDot(bool show);
    // Positive counts appear as a number in a larger dot, and any other count as the plain dot.
    void setShowRedCount(int count);
    void setSelected(bool isSelected) override;

    IconSlideAnimation *iconAni;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    // When absent, the selected state is painted with the normal icon.
    KitIconRef _selectedIcon;
    bool _isSelectedTextVisible;
    bool _showRedDot;
    // Painted only while `_showRedDot` is true.
    int _showRedCount;
};

// The navigation column: top, scroll and bottom groups of items registered by route key.
class NavigationBar : public QWidget
{
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    explicit NavigationBar(QWidget *parent = nullptr);

    // Throws RouteKeyError for a key that is not registered.
    QWidget *widget(const QString &routeKey) const;
    NavigationBarPushButton *addItem(const QString &routeKey, const KitIconRef &icon, const QString &text,
                                     const Callback &onClick = {}, bool selectable = true,
                                     const KitIconRef &selectedIcon = {},
                                     NavigationItemPosition position = NavigationItemPosition::TOP);
    void addWidget(const QString &routeKey, NavigationWidget *widget, const Callback &onClick = {},
                   NavigationItemPosition position = NavigationItemPosition::TOP);
    // The index is a place within the group given by `position`, with -1 for its end. Returns
    // nullptr if the key is taken.
    NavigationBarPushButton *insertItem(int index, const QString &routeKey, const KitIconRef &icon,
                                        const QString &text, const Callback &onClick = {}, bool selectable = true,
                                        const KitIconRef &selectedIcon = {},
                                        NavigationItemPosition position = NavigationItemPosition::TOP);
    // Does nothing if the key is taken, and the widget then stays with the caller.
    void insertWidget(int index, const QString &routeKey, NavigationWidget *widget, const Callback &onClick = {},
                      NavigationItemPosition position = NavigationItemPosition::TOP);
    void removeWidget(const QString &routeKey);
    // Changes only the items' selected state: it runs no callback and makes no entry in `history`.
    void setCurrentItem(const QString &routeKey);
    void setFont(const QFont &font);
    void setSelectedTextVisible(bool isVisible);
    QList<NavigationPushButton *> buttons() const;

    SingleDirectionScrollArea *scrollArea;
    // Content of the scroll area and parent of the items in the scroll group.
    QWidget *scrollWidget;
    QVBoxLayout *vBoxLayout;
    QVBoxLayout *topLayout;
    QVBoxLayout *bottomLayout;
    QVBoxLayout *scrollLayout;
    // Route key to item, in registration order.
    QList<QPair<QString, NavigationWidget *>> items;
    // The router returned by qrouter(), not created by the bar; removeWidget drops the item's key
    // from it.
    Router *history;

protected:
    void _registerWidget(const QString &routeKey, NavigationWidget *widget, const Callback &onClick);
    void _insertWidgetToLayout(int index, NavigationWidget *widget, NavigationItemPosition position);

private slots:
    void _onWidgetClicked();

private:
    // Position in `items`, or -1; not an index into a layout.
    int indexOf(const QString &routeKey) const;
};
