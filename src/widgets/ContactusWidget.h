#pragma once

// The contact-us dialog over the main window: the e-mail address of the start-up data's about
// record, and the web site, official account and chat group when they are set (a value counts as
// set unless it is null, false, 0 or empty). The web site and the group open their addresses (http
// or https only); the e-mail address and the official account are shown, not opened.
//
//   ContactusWidget::run()   builds the dialog, runs it modally and returns when it has closed.
//
// Esc and the close button close it; a click on the mask does not. A missing member shows as not
// set (the e-mail row stays, empty).

#include "widgets/PanelDialog.h"
#include "ui/ui_contactus_ui.h"

#include <QWidget>

namespace contactusui {

class ContactusUI : public QWidget, public Ui_ContactusForm
{
    Q_OBJECT
public:
    explicit ContactusUI(QWidget *parent = nullptr);

    void button_jump_www();
    void button_jump_qun();
    void button_click_close();

Q_SIGNALS:
    void click_close();
};

} // namespace contactusui

class ContactusWidget : public PanelDialog
{
    Q_OBJECT
public:
    static void run();

    ContactusWidget();
    contactusui::ContactusUI *ui_widget;
};
