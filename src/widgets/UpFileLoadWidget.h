#pragma once

// The import busy dialog: the box "正在导入文件" with a spinning ring over the main window while
// a page takes in the file that its drop zone handed over. No buttons; Esc closes it. It deletes
// itself when closed, so one object serves one showing.

#include "kit/components/dialog_box/message_box_base.h"

class BodyLabel;
class IndeterminateProgressRing;

class UpFileLoadWidget : public MessageBoxBase
{
    Q_OBJECT
public:
    // Over `parent`, or over the main window when null.
    explicit UpFileLoadWidget(QWidget *parent = nullptr);

    // Shows the dialog window-modal and returns at once.
    void showDialog();

    IndeterminateProgressRing *progressRing;
    BodyLabel *bodyLabel;
};
