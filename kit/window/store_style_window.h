#pragma once

#include "kit/common/icon.h"
#include "kit/components/navigation/navigation_widget.h"
#include "kit/titlebar/title_bar.h"
#include "kit/window/frameless_window.h"

class QStackedWidget;
class NavigationBar;
class NavigationBarPushButton;

// 48 px high: window icon and title at the left, the program's buttons, then minimise,
// maximise and close in a nested box at the top right.
class StoreStyleTitleBar : public TitleBar
{
    Q_OBJECT

public:
    explicit StoreStyleTitleBar(QWidget *parent);

    QLabel *iconLabel;
    QLabel *titleLabel;
    QHBoxLayout *buttonLayout;

public slots:
    void setTitle(const QString &title);
    void setIcon(const QIcon &icon);
};

// The Microsoft-Store-style window: the navigation bar at the left, the page stack beside it,
// the title bar across the top.
class StoreStyleWindow : public FramelessWindow
{
    Q_OBJECT

public:
    explicit StoreStyleWindow(QWidget *parent = nullptr);

    // Adds a page and its navigation item; the page's object name is the route key.
    NavigationBarPushButton *addSubInterface(QWidget *interface, const KitIconRef &icon, const QString &text,
                                             const KitIconRef &selectedIcon = {},
                                             NavigationItemPosition position = NavigationItemPosition::TOP);
    void switchTo(QWidget *interface);
    void setCustomBackgroundColor(const QColor &light, const QColor &dark);
    QColor backgroundColor() const;

    NavigationBar *navigationInterface;
    QStackedWidget *stackedWidget;
    QHBoxLayout *hBoxLayout;

public slots:
    // Runs at the end of every theme change.
    virtual void _onThemeChangedFinished();

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void _onCurrentInterfaceChanged(int index);

    QColor _lightBackgroundColor;
    QColor _darkBackgroundColor;
};
