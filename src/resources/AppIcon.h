#pragma once

#include <QIcon>

// The application icon: the images of ":/icons/ico", taken from their plain-pixel copies one size
// at a time, as asked for; nothing is decoded.
QIcon appIcon();

// The same icon for windows: its images up to 128 pixels, the sizes a window manager shows.
QIcon appWindowIcon();
