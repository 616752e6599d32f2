#pragma once

// Pictures and lines at the screen's resolution: the device pixels a logical box covers, where to
// draw a picture made for a box so that it lands one to one on whole device pixels, and the whole
// device pixels a thin line fills.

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

// `logical` on whole device pixels: each edge on the device pixel boundary nearest to it, as Qt
// rounds a widget's clip there; `logical` itself where the painter does more than scale and shift.
QRectF wholeDevicePixels(const QPainter &painter, const QRectF &logical);

// A line along `logical` (across it, or down it when `Qt::Vertical`) on whole device pixels: its ends as
// wholeDevicePixels puts them, and as many device pixels thick as fit whole in its logical
// thickness, at least one, from the boundary nearest to its top (or left) edge. At a ratio of 1.25
// or 1.5 a line one logical pixel thick begins between two device rows: drawn with a pen there it
// blurs, or vanishes where the widget's clip leaves those rows out; this one lies inside the
// device rows of a widget that begins where it begins and is as thick, and is as thick wherever
// it lies.
QRectF devicePixelLine(const QPainter &painter, const QRectF &logical, Qt::Orientation orientation = Qt::Horizontal);
