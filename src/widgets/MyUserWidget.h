#pragma once

// The account flyout that the navigation item with the user's nick opens: the logo as avatar, the
// nick and the mobile number of appglobal.userinfo as they arrived (plain text), and the log-out
// in two steps: "注销登录", then "确定退出", which removes the stored token and asks the program to
// exit (signalBus.appexit: the main window's "正在退出" overlay and the orderly exit).
//
//   MyUserWidget(navigationBar, mainWindow)   builds a new view and flyout beside the bar, parented
//                                             to the main window; it is deleted when it closes.
//
// A token that cannot be removed keeps the card and tells the user; nothing exits then. The token
// held in memory is cleared before the exit begins.

#include "kit/components/widgets/flyout.h"
#include "ui/ui_myuser_ui.h"

class CustomFlyoutView : public FlyoutViewBase, public Ui_MyUserForm
{
    Q_OBJECT
public:
    explicit CustomFlyoutView(QWidget *parent = nullptr);

    void click_logout();
    void click_sure_close();
};

void MyUserWidget(QWidget *parent, QWidget *parent2);
