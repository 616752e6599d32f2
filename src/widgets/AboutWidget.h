#pragma once

// The about flyout that the navigation item "关于" opens: the about panel with its six entries
// ("联系我们", "反馈建议", "使用协议", "隐私政策", "检查更新", "设置") above the about text of the
// start-up data. Every entry first closes the flyout (through the module's close bus) and then
// opens the contact-us or feedback dialog, a link, the update check or the settings dialog; the
// dialogs are modal and return when they have closed.
//
//   AboutWidget(navigationBar)   builds a new panel, view and flyout beside the bar and returns
//                                once it slides in; an earlier about flyout is closed first.
//
// A member missing from the about data gives its default (an empty text, a link that is refused
// with a message); the links open only as http or https with a host. The about text may be rich
// text; its links open through the same check.

#include "widgets/PanelFlyout.h"
#include "ui/ui_about_ui.h"

#include <QObject>
#include <QWidget>

// The module's close bus: every about flyout and view closes on `closewid`.
class closeBusSignal : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void closewid();
};
extern closeBusSignal &CustomCloseWidget;

class aboutGui : public QWidget, public Ui_AboutPanelForm
{
    Q_OBJECT
public:
    explicit aboutGui(QWidget *parent = nullptr);

    // Emits the close bus.
    void _close();

    void button_contactus();
    void button_FeedbackWidget();
    void button_url_terms();
    void button_url_privacy();
    void button_checkverup();
    void button_pagesetting();
};

namespace aboutui {

class CustomFlyout : public PanelFlyout
{
    Q_OBJECT
public:
    CustomFlyout(FlyoutViewBase *view, QWidget *parent = nullptr, bool isDeleteOnClose = true);
};

class CustomMessageBox : public PanelView
{
    Q_OBJECT
public:
    explicit CustomMessageBox(QWidget *parent = nullptr);

    aboutGui *userWidget;
};

} // namespace aboutui

void AboutWidget(QWidget *parent);
