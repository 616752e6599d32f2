#pragma once

// What the kit needs of the window system beyond Qt, which the program installs from its
// operating-system layer at start (without it nothing is done):
//
//   setWindowSystemFlush(platform::flushWindowRequests);
//   setTaskBarSkipper(platform::keepOffTaskBar);
//   setMaximizeSupport(platform::windowManagerMaximizes);

class QWindow;

// Qt's X11 back end keeps a window's last change (its opacity, for one) in its request buffer
// until its next exchange with the server, which an idle program may not have for a long time:
// a fade that ends then leaves the compositor showing the window as it was a step before.
void setWindowSystemFlush(void (*flush)());
// Hands the window system what it was asked and has not been sent yet.
void flushWindowSystem();

// Leaves a window about to be shown out of the desktop's task bars and pagers, as a part of
// another window (a teaching tip): the window managers of X11 list a tool window of its own there.
void setTaskBarSkipper(void (*keepOff)(QWindow *));
void keepOffTaskBar(QWindow *window);

// Whether the window manager maximises a window that asks for it (without the function
// installed: yes). Where none runs, or one that does not (twm; i3, which tiles), a kit window
// fills the work area itself (toggleMaximized in kit/window/window_utils.h).
void setMaximizeSupport(bool (*maximizes)());
bool windowManagerMaximizes();
