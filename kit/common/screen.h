#pragma once

// Geometry of the screen under the mouse cursor (the primary screen when none holds it, and
// 0, 0, 1920 x 1080 when there is no screen at all); the work area when `available`.

#include <QRect>

class QScreen;

QScreen *getCurrentScreen();
QRect getCurrentScreenGeometry(bool available = true);
