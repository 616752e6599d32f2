/*
 * Provides the frame of a custom dialog: an empty content column above a row with a yes and a
 * cancel button, centred over the mask. The content is added to viewLayout, and both buttons end
 * the dialog through the base's fade-out.
 */
#include "kit/components/dialog_box/message_box_base.h"

#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

MessageBoxBase::MessageBoxBase(QWidget *parent)
    : MaskDialogBase(parent)
{
    buttonGroup = new QFrame(widget);
    yesButton = new PrimaryPushButton(tr("OK"), buttonGroup);
    cancelButton = new PushButton(tr("Cancel"), buttonGroup);
    vBoxLayout = new QVBoxLayout(widget);
    viewLayout = new QVBoxLayout();
    buttonLayout = new QHBoxLayout(buttonGroup);

    _hBoxLayout->removeWidget(widget);
    _hBoxLayout->addWidget(widget, 1, Qt::AlignCenter);

    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->setFixedHeight(81);
    yesButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    cancelButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    // accept() and reject() are virtual, so an override in a subclass is what a click runs.
    connect(yesButton, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);

    vBoxLayout->setSpacing(0);
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    // viewLayout was created without a parent; vBoxLayout takes ownership of it here.
    vBoxLayout->addLayout(viewLayout, 1);
    vBoxLayout->addWidget(buttonGroup, 0, Qt::AlignBottom);

    viewLayout->setSpacing(12);
    viewLayout->setContentsMargins(24, 24, 24, 24);

    buttonLayout->setSpacing(12);
    buttonLayout->setContentsMargins(24, 24, 24, 24);
    buttonLayout->addWidget(yesButton, 1, Qt::AlignVCenter);
    buttonLayout->addWidget(cancelButton, 1, Qt::AlignVCenter);

    // Black at 76 of 255, about 30 %. Setting a colour also stops the mask from following the
    // theme, so it stays the same in light and dark.
    setMaskColor(QColor(0, 0, 0, 76));
    KitStyleSheet::DIALOG.apply(this);
}
