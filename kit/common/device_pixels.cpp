/*
 * Fits logical boxes to whole device pixels. The functions that take a painter share one path: map
 * the box through the device transform, round it there and map it back through the inverse, so
 * that the caller goes on drawing in logical coordinates. Under a rotation or shear there is no
 * such grid to round to, and the box comes back unchanged.
 */
#include "kit/common/device_pixels.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

QSize devicePixels(const QSizeF &logical, qreal ratio)
{
    // A hair of slack, so that 133 x 1.5 or 0.7 x 10 do not lose a pixel to rounding.
    return QSize(int(std::floor(logical.width() * ratio + 1e-6)), int(std::floor(logical.height() * ratio + 1e-6)));
}

QRectF pixelAligned(const QPainter &painter, const QRectF &target, const QSize &pixels)
{
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || pixels.isEmpty())
        return target;
    const QRectF device = t.mapRect(target);
    if (std::abs(device.width() - pixels.width()) >= 1 || std::abs(device.height() - pixels.height()) >= 1)
        return target;
    // At a scale of 1.5 a box at x 1, 10 wide, maps to 1.5, 15 wide; for a 15 pixel picture it
    // moves to 2 and returns as 1.33, still 10 wide.
    const QRectF whole(QPointF(std::round(device.x()), std::round(device.y())), QSizeF(pixels));
    return t.inverted().mapRect(whole);
}

QRectF wholeDevicePixels(const QPainter &painter, const QRectF &logical)
{
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale)
        return logical;
    const QRectF device = t.mapRect(logical);
    return t.inverted().mapRect(QRectF(QPointF(std::round(device.left()), std::round(device.top())),
                                       QPointF(std::round(device.right()), std::round(device.bottom()))));
}

QRectF devicePixelLine(const QPainter &painter, const QRectF &logical, Qt::Orientation orientation)
{
    const bool vertical = orientation == Qt::Vertical;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale)
        return logical;
    const QRectF device = t.mapRect(logical);
    const qreal start = std::round(vertical ? device.left() : device.top());
    // At 1.5 a thickness of 1 gives one device pixel and 2 gives three; anything thinner than a
    // device pixel still gets one.
    const qreal thickness = std::max(1.0, std::floor((vertical ? device.width() : device.height()) + 1e-6));
    const qreal from = std::round(vertical ? device.top() : device.left());
    const qreal to = std::round(vertical ? device.bottom() : device.right());
    const QRectF whole = vertical ? QRectF(start, from, thickness, to - from) : QRectF(from, start, to - from, thickness);
    return t.inverted().mapRect(whole);
}
