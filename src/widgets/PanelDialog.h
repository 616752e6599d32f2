#pragma once

// The modal dialog of the contact-us and feedback panels: the kit's message box without its
// buttons, the panel filling a card of a fixed size over a black mask (alpha 155). Esc closes it,
// a click on the mask does not.
//
//   PanelDialog::runModal(dialog)   runs a dialog made on the heap and deletes it once it has
//                                   closed (unless its window went first).

#include "kit/components/dialog_box/message_box_base.h"

#include <QPointer>

class PanelDialog : public MessageBoxBase
{
    Q_OBJECT
public:
    // Runs `dialog` modally and deletes it afterwards.
    static void runModal(PanelDialog *dialog);

    // Rejects the dialog (the panel's close button).
    void _close();

protected:
    explicit PanelDialog(QWidget *parent);
    void hostPanel(QWidget *panel, const QSize &card);
};
