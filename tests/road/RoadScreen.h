#pragma once

// What the test's X server shows, for the road tests that wait for a page by its look rather
// than for a fixed time.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>

namespace road {

// Whether the screen shows the accent fill of a primary button at `at` in the window's `area`:
// 一键创作 of a tool page or of the short-video page shows once the video's card is up (the probe
// may take seconds on a busy machine).
inline bool accentAt(const QRect &area, QPoint at)
{
    const QColor c = QGuiApplication::primaryScreen()->grabWindow(0, area.x() + at.x(), area.y() + at.y(), 1, 1).toImage().pixelColor(0, 0);
    return c.green() > c.red() + 60 && c.green() > c.blue() + 20;
}

} // namespace road
