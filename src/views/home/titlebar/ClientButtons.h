#pragma once

// The program's own buttons in the main window's title bar, in front of the window buttons: the
// web-site link, the chat-group link, the theme switch and the service status light, in this
// order. Their tooltips are the kit's. The main window wires them once the start-up data are in.

#include "views/home/titlebar/SorvicButtons.h"

#include <functional>

class QWidget;
class TitleBar;

struct ClientButtons
{
    // Creates the four buttons and adds them to `bar`.
    explicit ClientButtons(TitleBar *bar);

    // Tooltips and clicks: the two links open appInfo.topjumpUrl and appInfo.qunjumpUrl of the
    // start-up data (read at each click; a missing one goes to the error hook), the theme button
    // runs `toggleTheme`, the light shows the service state's tip over `window`.
    void wire(QWidget *window, const std::function<void()> &toggleTheme);
    // The theme, web-site and group buttons take the look of "DARK" or "LIGHT".
    void toggleTheme(const QString &name);

    SorvicUrlButton *SorvicUrlBtn;
    SorvicQunButton *SorvicQunBtn;
    SorvicThemeButton *SorvicThemeBtn;
    ::SorvicServiceBtn *SorvicServiceBtn;
};
