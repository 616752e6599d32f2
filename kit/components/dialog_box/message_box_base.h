#pragma once

#include "kit/components/dialog_box/mask_dialog_base.h"

class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class PrimaryPushButton;
class PushButton;

// A modal box over the mask: content column `viewLayout` above the button row `buttonGroup`.
class MessageBoxBase : public MaskDialogBase
{
    Q_OBJECT

public:
    explicit MessageBoxBase(QWidget *parent);

    QFrame *buttonGroup;
    PrimaryPushButton *yesButton;
    PushButton *cancelButton;
    QVBoxLayout *vBoxLayout;
    QVBoxLayout *viewLayout;
    QHBoxLayout *buttonLayout;
};
