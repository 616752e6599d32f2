#pragma once

// The buttons of a window's title bar take no keyboard focus, as the caption buttons of a Windows
// 11 window: Tab passes them by, and a click on one leaves the focus where it was. Every kit window
// does this for its bar, buttons added to the bar later included; a bar shown outside a kit window
// (the gallery's) calls it itself.
//
//   keepFocusOffTitleBar(bar);

class TitleBarBase;

void keepFocusOffTitleBar(TitleBarBase *bar);
