#pragma once

// The program's own buttons in the main window's title bar, in front of the window buttons: the
// web-site link, the chat-group link, the theme switch and the service status light, in this
// order. Their tooltips are the kit's. The main window connects their clicks and sets their
// tooltip texts.

#include "views/home/titlebar/SorvicButtons.h"

class TitleBar;

struct ClientButtons
{
    // Creates the four buttons and adds them to `bar`.
    explicit ClientButtons(TitleBar *bar);

    SorvicUrlButton *SorvicUrlBtn;
    SorvicQunButton *SorvicQunBtn;
    SorvicThemeButton *SorvicThemeBtn;
    ::SorvicServiceBtn *SorvicServiceBtn;
};
