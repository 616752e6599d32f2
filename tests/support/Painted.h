#pragma once

// What a widget paints, for tests that look at pixels.

#include <QColor>
#include <QImage>
#include <QWidget>

// Colours equal within `tol` per channel (alpha not compared).
inline bool near(const QColor &a, const QColor &b, int tol = 3)
{
    return qAbs(a.red() - b.red()) <= tol && qAbs(a.green() - b.green()) <= tol
        && qAbs(a.blue() - b.blue()) <= tol;
}

// Whether some painted pixel of `area` carries `color`.
inline bool hasColor(const QImage &img, const QRect &area, const QColor &color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > 60 && near(c, color, 4))
                return true;
        }
    return false;
}

// The widget's own painting on a transparent image, without any window background.
inline QImage grabImage(QWidget *w)
{
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.convertToFormat(QImage::Format_ARGB32);
}
