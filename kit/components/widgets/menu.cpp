/*
 * Builds frameless, translucent menus that paint a backdrop, captured anew at each show, under the
 * entries QMenu draws. addAction gets its icon from the virtual entryIcon, which is how
 * SystemTrayMenu gives its entries edged icons.
 */
#include "kit/components/widgets/menu.h"

#include "kit/common/font.h"
#include "kit/common/style_sheet.h"

#include <QPainter>

RoundMenu::RoundMenu(QWidget *parent) : QMenu(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    KitStyleSheet::MENU.apply(this);
    ::setFont(this);
}

RoundMenu::RoundMenu(const QString &title, QWidget *parent) : RoundMenu(parent)
{
    setTitle(title);
}

QAction *RoundMenu::addAction(const KitIconRef &icon, const QString &text)
{
    return QMenu::addAction(entryIcon(icon), text);
}

QIcon RoundMenu::entryIcon(const KitIconRef &icon) const
{
    return toQIcon(icon);
}

void RoundMenu::showEvent(QShowEvent *e)
{
    m_backdrop.capture(this);
    QMenu::showEvent(e);
}

void RoundMenu::paintEvent(QPaintEvent *e)
{
    {
        // The inner scope ends this painter before QMenu::paintEvent opens its own: a widget takes
        // only one active painter at a time.
        QPainter painter(this);
        m_backdrop.paint(painter, this);
    }
    QMenu::paintEvent(e);
}

SystemTrayMenu::SystemTrayMenu(QWidget *parent) : RoundMenu(parent) {}

QIcon SystemTrayMenu::entryIcon(const KitIconRef &icon) const
{
    return toEdgedQIcon(icon);
}
