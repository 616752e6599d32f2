#pragma once

#include <QIcon>

// The application icon: the images of ":/icons/ico", taken from their plain-pixel copies one size
// at a time, as asked for; nothing is decoded.
QIcon appIcon();
