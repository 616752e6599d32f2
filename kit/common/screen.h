#pragma once

// Geometry of the screen under the mouse cursor (the primary screen when none holds it, and
// 0, 0, 1920 x 1080 when there is no screen at all); the work area when `available`.

#include <QRect>

class QScreen;

QScreen *getCurrentScreen();
QRect getCurrentScreenGeometry(bool available = true);

// Whether the program places its own shown top-level windows (X11). A Wayland compositor places
// them itself: it takes a window's place only when the window is first shown, and only relative
// to its parent for a popup.
bool programPlacesWindows();
