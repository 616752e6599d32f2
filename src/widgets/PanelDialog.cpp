#include "widgets/PanelDialog.h"

#include <QFrame>
#include <QVBoxLayout>

PanelDialog::PanelDialog(QWidget *parent) : MessageBoxBase(parent) {}

void PanelDialog::hostPanel(QWidget *panel, const QSize &card)
{
    buttonGroup->hide();
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(panel);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    setMaskColor(QColor(0, 0, 0, 155));
    widget->setFixedSize(card);
}

void PanelDialog::_close()
{
    reject();
}

void PanelDialog::runModal(PanelDialog *dialog)
{
    // The dialog is a child of the main window: held weakly, so that a window destroyed while it
    // runs (the program ending) takes it along without a second deletion here.
    QPointer<PanelDialog> held(dialog);
    dialog->exec();
    delete held.data();
}
