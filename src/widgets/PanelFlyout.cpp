#include "widgets/PanelFlyout.h"

#include <QHBoxLayout>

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
