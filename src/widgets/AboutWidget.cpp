/*
 * Runs the about panel, whose buttons each close the flyout and then open a dialog, a link or a
 * notice. Closing goes through one shared object: _close() emits closewid on CustomCloseWidget,
 * and every open CustomFlyout and CustomMessageBox is connected to it, so the panel needs no
 * pointer to its container. AboutWidget() uses the same signal to clear an earlier flyout.
 */
#include "widgets/AboutWidget.h"

#include "config/AppGlobal.h"
#include "gui/Desktop.h"
#include "gui/Message.h"
#include "log/Guard.h"
#include "widgets/ContactusWidget.h"
#include "widgets/FeedbackWidget.h"
#include "widgets/SettingWidget.h"
#include "widgets/UpdateAppWidget.h"

#include <QVBoxLayout>

// Never deleted, so it is still there for widgets destroyed during program exit.
closeBusSignal &CustomCloseWidget = *new closeBusSignal;

namespace {

// Null when app_self is unset or is not a widget.
QWidget *mainWindow()
{
    return qobject_cast<QWidget *>(appglobal.app_self.data());
}

} // namespace

aboutGui::aboutGui(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    // A missing text shows as an empty label.
    BodyLabel_4->setText(appglobal.app_data.aboutInfo.text.value_or(QString()));
    // The text is laid out in the panel's width instead of widening the flyout.
    BodyLabel_4->setWordWrap(true);
    connect(BodyLabel_4, &QLabel::linkActivated, this, [](const QString &link) { openUrl(link); });

    connect(TransparentTogglePushButton, &QPushButton::clicked, this, &aboutGui::button_contactus);
    connect(TransparentTogglePushButton_2, &QPushButton::clicked, this, &aboutGui::button_FeedbackWidget);
    connect(TransparentTogglePushButton_3, &QPushButton::clicked, this, &aboutGui::button_url_terms);
    connect(TransparentTogglePushButton_4, &QPushButton::clicked, this, &aboutGui::button_url_privacy);
    connect(TransparentTogglePushButton_5, &QPushButton::clicked, this, &aboutGui::button_checkverup);
    connect(TransparentTogglePushButton_6, &QPushButton::clicked, this, &aboutGui::button_pagesetting);
    // Hides contact, terms and privacy; feedback, the update check and settings stay.
    if (appglobal.hideprivacy) {
        TransparentTogglePushButton->hide();
        TransparentTogglePushButton_3->hide();
        TransparentTogglePushButton_4->hide();
    }
}

void aboutGui::_close()
{
    Q_EMIT CustomCloseWidget.closewid();
}

void aboutGui::button_contactus()
{
    _close();
    ContactusWidget::run();
}

void aboutGui::button_FeedbackWidget()
{
    _close();
    // The main window is the parent, since this panel is already closing.
    FeedbackWidget::run(mainWindow());
}

void aboutGui::button_url_terms()
{
    _close();
    openUrl(appglobal.app_data.aboutInfo.terms.value_or(QString()));
}

void aboutGui::button_url_privacy()
{
    _close();
    openUrl(appglobal.app_data.aboutInfo.privacy.value_or(QString()));
}

void aboutGui::button_checkverup()
{
    _close();
    // A missing offer or version code goes to the error hook.
    runGuarded([] {
        // A reference, so the change to isauto below is made in the stored offer, not in a copy.
        AppUpdate &offer = appglobal.app_data.appUpdate();
        // Equal codes count as up to date: 12 against 12 gives the notice, 12 against 13 the
        // dialog.
        if (appglobal.vercode < offer.upvercode()) {
            // The user asked: the dialog waits for its button whatever the offer says.
            offer.isauto.set(false);
            UpdateAppWidget::run(mainWindow());
        } else {
            Toast(QStringLiteral("当前已是最新版本！"));
        }
    });
}

void aboutGui::button_pagesetting()
{
    _close();
    SettingWidget::run(mainWindow());
}

namespace aboutui {

CustomFlyout::CustomFlyout(FlyoutViewBase *view, QWidget *parent, bool isDeleteOnClose)
    : PanelFlyout(view, parent, isDeleteOnClose)
{
    connect(&CustomCloseWidget, &closeBusSignal::closewid, this, &QWidget::close);
}

CustomMessageBox::CustomMessageBox(QWidget *parent) : PanelView(parent)
{
    userWidget = new aboutGui(this);
    vBoxLayout->addWidget(userWidget);
    connect(&CustomCloseWidget, &closeBusSignal::closewid, this, &QWidget::close);
}

} // namespace aboutui

void AboutWidget(QWidget *parent)
{
    // Only one about flyout at a time: a popup still open (the pointer never left it) closes first.
    Q_EMIT CustomCloseWidget.closewid();
    // Built after the signal above: a flyout made earlier would be connected already and close
    // with the old one.
    PanelFlyout::open<aboutui::CustomFlyout>(new aboutui::CustomMessageBox(), parent);
}
