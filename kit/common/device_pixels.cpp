#include "kit/common/device_pixels.h"

#include <QPainter>
#include <QTransform>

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
    const QRectF whole(QPointF(std::round(device.x()), std::round(device.y())), QSizeF(pixels));
    return t.inverted().mapRect(whole);
}
