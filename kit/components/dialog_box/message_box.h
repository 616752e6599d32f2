#pragma once

#include "kit/components/dialog_box/mask_dialog_base.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class PrimaryPushButton;
class PushButton;

// The kit's question box: title, wrapped content, a yes and a cancel button.
// exec() gives Accepted for the yes button, Rejected for cancel or Esc.
class MessageBox : public MaskDialogBase
{
    Q_OBJECT

public:
    MessageBox(const QString &title, const QString &content, QWidget *parent);

    QLabel *titleLabel;
    QLabel *contentLabel;
    QFrame *buttonGroup;
    PrimaryPushButton *yesButton;
    PushButton *cancelButton;
    QVBoxLayout *vBoxLayout;
    QVBoxLayout *textLayout;
    QHBoxLayout *buttonLayout;

signals:
    void yesSignal();
    void cancelSignal();

private:
    void _onYesButtonClicked();
    void _onCancelButtonClicked();
};
