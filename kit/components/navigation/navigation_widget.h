/*
 * Declares the base for items of a navigation bar and a push button variant with icon and caption.
 * The base reports clicks and holds state, while its container decides which item is selected and
 * calls setSelected.
 */
#pragma once

#include "kit/common/icon.h"

#include <QWidget>

enum class NavigationItemPosition { TOP = 0, SCROLL = 1, BOTTOM = 2 };

// Base of every navigation item: pointer and press state, selection, `clicked`.
class NavigationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NavigationWidget(bool isSelectable, QWidget *parent = nullptr);

    // Overrides must keep `isSelected` current and bring about a repaint, as the base version
    // does.
    virtual void setSelected(bool isSelected);

    bool isSelected = false;
    bool isPressed = false;
    bool isEnter = false;
    // Read by the container when a click arrives; setSelected itself does not check it.
    bool isSelectable;

signals:
    void clicked(bool triggerByUser = true);

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
};

// A navigation item with an icon and a caption.
class NavigationPushButton : public NavigationWidget
{
    Q_OBJECT

public:
    NavigationPushButton(const KitIconRef &icon, const QString &text, bool isSelectable,
                         QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    QIcon icon() const;
    void setIcon(const KitIconRef &icon);

protected:
    void paintEvent(QPaintEvent *e) override;

    KitIconRef _icon;
    QString _text;
};
