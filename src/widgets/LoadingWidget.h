#pragma once

// The loading overlay: a non-modal mask over the main window with a progress ring above a label.
// Esc does not close it; it stays hidden until showText().

#include "kit/components/dialog_box/mask_dialog_base.h"

class BodyLabel;
class IndeterminateProgressRing;

class LoadingWidget : public MaskDialogBase
{
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget *parent = nullptr);

    void showText(const QString &text = QString());

    IndeterminateProgressRing *ring;
    BodyLabel *label;
};
