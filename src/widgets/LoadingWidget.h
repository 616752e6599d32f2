#pragma once

// The busy overlay of the main window: the kit's mask over the whole window (black or white at
// 60 %, following the theme) with a card in its centre holding a progress ring and, once a text
// is given, one line under the ring. It takes no input of its own: Esc and clicks on the mask leave
// it up; it follows the window's size. Built hidden; its owner shows and hides it.
//
//   LoadingWidget(parent)   covers `parent` (null: the main window, appglobal.app_self)
//   showText(text)          a non-empty text replaces the line and shows it; then the overlay
//                           shows and goes on top of its siblings
//   show() / hide()         the line as it is; hide is immediate

#include "kit/components/dialog_box/mask_dialog_base.h"

class BodyLabel;
class IndeterminateProgressRing;

class LoadingWidget : public MaskDialogBase
{
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget *parent = nullptr);

    void showText(const QString &text = QString());

    ::IndeterminateProgressRing *IndeterminateProgressRing;
    ::BodyLabel *BodyLabel;
};
