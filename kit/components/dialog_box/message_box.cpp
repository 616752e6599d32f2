/*
 * Fills the centre frame of the mask dialog with a text column above a row of two buttons. A click
 * emits the box's own signal and then accepts or rejects, which reaches the base's done(), so the
 * dialog ends only after the fade-out.
 */
#include "kit/components/dialog_box/message_box.h"

#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/common/text_wrap.h"
#include "kit/components/widgets/button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MessageBox::MessageBox(const QString &title, const QString &content, QWidget *parent)
    : MaskDialogBase(parent)
{
    titleLabel = new QLabel(title, widget);
    // The breaks are put in once, here, with every too-wide line broken: 71 units hold 71 Latin
    // letters or 35 wide characters.
    contentLabel = new QLabel(TextWrap::wrap(content, 71, false).first, widget);
    buttonGroup = new QFrame(widget);
    yesButton = new PrimaryPushButton(tr("OK"), buttonGroup);
    cancelButton = new PushButton(tr("Cancel"), buttonGroup);
    vBoxLayout = new QVBoxLayout(widget);
    textLayout = new QVBoxLayout();
    buttonLayout = new QHBoxLayout(buttonGroup);

    // The base added the frame without an alignment, which stretches it over the whole dialog.
    // Added again with AlignCenter, it takes its own size in the middle.
    _hBoxLayout->removeWidget(widget);
    _hBoxLayout->addWidget(widget, 1, Qt::AlignCenter);

    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    contentLabel->setObjectName(QStringLiteral("contentLabel"));
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    ::setFont(titleLabel, 20, QFont::DemiBold);
    ::setFont(contentLabel, 14);
    widget->setMaximumWidth(540);
    buttonGroup->setMinimumWidth(280);
    // Less the 24 px margins above and below, 33 px are left for the buttons.
    buttonGroup->setFixedHeight(81);
    yesButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    cancelButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    // The base's showEvent() leaves the focus alone when it is already inside the dialog.
    yesButton->setFocus();

    connect(yesButton, &QAbstractButton::clicked, this, &MessageBox::_onYesButtonClicked);
    connect(cancelButton, &QAbstractButton::clicked, this, &MessageBox::_onCancelButtonClicked);

    vBoxLayout->setSpacing(0);
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    vBoxLayout->addLayout(textLayout, 1);
    vBoxLayout->addWidget(buttonGroup, 0, Qt::AlignBottom);
    vBoxLayout->setSizeConstraint(QVBoxLayout::SetMinimumSize);

    textLayout->setSpacing(12);
    textLayout->setContentsMargins(24, 24, 24, 24);
    textLayout->addWidget(titleLabel, 0, Qt::AlignTop);
    textLayout->addWidget(contentLabel, 0, Qt::AlignTop);

    buttonLayout->setSpacing(12);
    buttonLayout->setContentsMargins(24, 24, 24, 24);
    // Equal stretch shares the row: at the minimum width of 280, less margins and spacing, each
    // button gets (280 - 48 - 12) / 2 = 110 px.
    buttonLayout->addWidget(yesButton, 1, Qt::AlignVCenter);
    buttonLayout->addWidget(cancelButton, 1, Qt::AlignVCenter);

    KitStyleSheet::DIALOG.apply(this);
}

void MessageBox::_onYesButtonClicked()
{
    // Emitted first, so directly connected slots run before the dialog begins to close.
    emit yesSignal();
    accept();
}

void MessageBox::_onCancelButtonClicked()
{
    emit cancelSignal();
    reject();
}
