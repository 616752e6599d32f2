#pragma once

// The settings dialog (680 x 450) over `parent`; the constructor runs it modally and returns
// when it has closed.

#include "kit/components/dialog_box/mask_dialog_base.h"

class SettingWidget : public MaskDialogBase
{
    Q_OBJECT
public:
    explicit SettingWidget(QWidget *parent);
};
