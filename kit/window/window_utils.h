#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

// Hands the moving of `window` to the window system until the mouse button is
// released. Where the system cannot (no window manager), the window follows the
// mouse by itself from `globalPos` on.
void startSystemMove(QWidget *window, const QPoint &globalPos);

// Maximises the top-level `window`, or gives a maximised one its normal size and place back. Where
// the window manager does not maximise (windowManagerMaximizes() in kit/common/window_system.h),
// the window fills the work area of its screen itself, and is maximised only while it does: a
// manager that keeps it where it is (i3 tiling it) or moves it leaves it as it is.
void toggleMaximized(QWidget *window);

// Where the window system places the windows (Wayland, programPlacesWindows() false), maps the
// shown top-level `window` anew: hidden, given `whileHidden` (a new size), and shown again, it is
// placed by the compositor as a new window and shows neither minimised nor behind other windows.
// A program there can neither move nor raise its window, nor learn that the window is minimised.
// Elsewhere, and for a hidden window, only `whileHidden` runs.
void showAnew(QWidget *window, const std::function<void()> &whileHidden = {});

// Windows needs a synthetic left-button-up after a maximise toggle; nothing to do here.
void releaseMouseLeftButton(WId hWnd);
