#pragma once

#include <QPoint>
#include <QWidget>

// Hands the moving of `window` to the window system until the mouse button is
// released. Where the system cannot (no window manager), the window follows the
// mouse by itself from `globalPos` on.
void startSystemMove(QWidget *window, const QPoint &globalPos);

// Windows needs a synthetic left-button-up after a maximise toggle; nothing to do here.
void releaseMouseLeftButton(WId hWnd);
