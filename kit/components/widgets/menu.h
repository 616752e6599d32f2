#pragma once

// Kit menus: RoundMenu (a QMenu with rounded corners and the kit's look in both themes) and
// SystemTrayMenu (the same for a QSystemTrayIcon's context menu). Actions take kit icons:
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

protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    Backdrop m_backdrop;
};

class SystemTrayMenu : public RoundMenu
{
    Q_OBJECT
public:
    explicit SystemTrayMenu(QWidget *parent = nullptr);
};
