/*
 * Fills a form from the about record held in appglobal and hosts it in a modal dialog. Optional
 * rows start hidden and appear once their text proves non-empty. The handlers read the record
 * again on each click, so they open what it holds at that moment. Closing travels from the panel's
 * click_close signal to the dialog's _close.
 */
#include "widgets/ContactusWidget.h"

#include "config/AppGlobal.h"
#include "gui/Desktop.h"
#include "kit/components/widgets/button.h"

namespace contactusui {

ContactusUI::ContactusUI(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    const AboutInfo &about = appglobal.app_data.aboutInfo;
    HyperlinkLabel->setText(literalButtonText(about.email.value_or(QString())));

    widget_6->hide();
    if (const QString www = about.www.value_or(QString()); !www.isEmpty()) {
        HyperlinkLabel_2->setText(literalButtonText(www));
        connect(HyperlinkLabel_2, &QPushButton::clicked, this, &ContactusUI::button_jump_www);
        widget_6->show();
    }
    widget_9->hide();
    if (const QString mp = about.mp.value_or(QString()); !mp.isEmpty()) {
        HyperlinkLabel_5->setText(literalButtonText(mp));
        widget_9->show();
    }
    widget_10->hide();
    if (const QString qun = about.qun.value_or(QString()); !qun.isEmpty()) {
        HyperlinkLabel_6->setText(literalButtonText(qun));
        connect(HyperlinkLabel_6, &QPushButton::clicked, this, &ContactusUI::button_jump_qun);
        widget_10->show();
    }
    close_button->setIcon(KitIcon::CLOSE);
    connect(close_button, &QToolButton::clicked, this, &ContactusUI::button_click_close);
}

void ContactusUI::button_jump_www()
{
    openUrl(appglobal.app_data.aboutInfo.www.value_or(QString()));
}

// The group row appears on the strength of qun, its label, while the address opened here is the
// separate member qunurl.
void ContactusUI::button_jump_qun()
{
    openUrl(appglobal.app_data.aboutInfo.qunurl.value_or(QString()));
}

void ContactusUI::button_click_close()
{
    // The connection is direct, so the dialog's _close runs before the panel closes itself.
    Q_EMIT click_close();
    close();
}

} // namespace contactusui

ContactusWidget::ContactusWidget() : PanelDialog(qobject_cast<QWidget *>(appglobal.app_self.data()))
{
    ui_widget = new contactusui::ContactusUI(this);
    connect(ui_widget, &contactusui::ContactusUI::click_close, this, &PanelDialog::_close);
    hostPanel(ui_widget, QSize(400, 242));
}

void ContactusWidget::run()
{
    // The constructor takes its parent from app_self, so without a main window nothing is built.
    if (appglobal.app_self)
        runModal(new ContactusWidget);
}
