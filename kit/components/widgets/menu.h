#pragma once

// Kit menus: RoundMenu (a QMenu with rounded corners and the kit's look in both themes) and
// SystemTrayMenu (the same for a QSystemTrayIcon's context menu). Actions take kit icons, made by
// the menu's entryIcon:
//
//   auto *menu = new SystemTrayMenu;
//   menu->addAction(KitIcon::SETTING, QStringLiteral("设置"), this, &Window::showSettings);

#include "kit/common/backdrop.h"
#include "kit/common/icon.h"

#include <QMenu>

class RoundMenu : public QMenu
{
    Q_OBJECT
public:
    explicit RoundMenu(QWidget *parent = nullptr);
    explicit RoundMenu(const QString &title, QWidget *parent = nullptr);

    using QMenu::addAction;
    QAction *addAction(const KitIconRef &icon, const QString &text);
    template <typename Receiver, typename Slot>
    QAction *addAction(const KitIconRef &icon, const QString &text, const Receiver *receiver, Slot slot)
    {
        QAction *a = addAction(icon, text);
        connect(a, &QAction::triggered, receiver, slot);
        return a;
    }
    // The QIcon of an entry's icon: a kit icon in the theme's colour.
    virtual QIcon entryIcon(const KitIconRef &icon) const;

protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    Backdrop m_backdrop;
};

// Where a desktop's tray is on the session bus (StatusNotifierItem: KDE Plasma, lxqt-panel), Qt
// exports the menu over dbusmenu, the entries' icons as pictures, and the desktop draws the menu
// in its own colours, light or dark, whatever the program's theme: an entry's kit icon is drawn
// over a thin edge of the other theme's colour (edgedIcon), which reads on both and melts into the
// kit's own menu where Qt draws it (an XEmbed tray).
class SystemTrayMenu : public RoundMenu
{
    Q_OBJECT
public:
    explicit SystemTrayMenu(QWidget *parent = nullptr);

    QIcon entryIcon(const KitIconRef &icon) const override;
};
