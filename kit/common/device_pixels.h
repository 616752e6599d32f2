#pragma once

// Pictures at the screen's resolution: the device pixels a logical box covers, and where to draw a
// picture made for a box so that it lands one to one on whole device pixels.

#include <QRectF>
#include <QSize>

class QPainter;

// The device pixels of `logical` at `ratio`, rounded down: a picture of that size fits the box.
QSize devicePixels(const QSizeF &logical, qreal ratio);

// `target` itself, unless the painter maps it (a plain scale and shift) to within a pixel of
// `pixels` device pixels: then the rectangle that covers exactly `pixels` whole device pixels
// there. At a ratio of 1.5 a box starts between two device pixels, and a picture drawn into it
// would be resampled: soft, though made for that size.
QRectF pixelAligned(const QPainter &painter, const QRectF &target, const QSize &pixels);
