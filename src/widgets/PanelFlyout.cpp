/*
 * Insets the card so that the band above it stays free, and stops the running animations before
 * the base class handles the close.
 */
#include "widgets/PanelFlyout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PanelView::PanelView(QWidget *parent) : FlyoutViewBase(parent), vBoxLayout(new QVBoxLayout(this)) {}

PanelFlyout::PanelFlyout(FlyoutViewBase *view, QWidget *parent, bool isDeleteOnClose)
    : Flyout(view, parent, isDeleteOnClose)
{
    hBoxLayout->setContentsMargins(15, 110, 15, 20);
}

void PanelFlyout::closeEvent(QCloseEvent *event)
{
    stop_donghua();
    Flyout::closeEvent(event);
}
