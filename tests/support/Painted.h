#pragma once

// What a widget paints, for tests that look at pixels.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <cstdlib>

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

inline int luminance(QRgb p)
{
    return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000;
}

// The colour most pixels of `area` have.
inline QRgb commonColour(const QImage &img, const QRect &area)
{
    QHash<QRgb, int> count;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++count[img.pixel(x, y)];
    QRgb most = 0;
    int n = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > n) {
            most = it.key();
            n = it.value();
        }
    return most;
}

// How many pixels of `text` stand out clearly (by 96 of 255 in luminance) from the colour that
// most of `around` has.
inline int standingOut(const QImage &img, const QRect &text, const QRect &around)
{
    const QRect t = text & img.rect();
    const int bg = luminance(commonColour(img, around & img.rect()));
    int n = 0;
    for (int y = t.top(); y <= t.bottom(); ++y)
        for (int x = t.left(); x <= t.right(); ++x)
            n += std::abs(luminance(img.pixel(x, y)) - bg) >= 96;
    return n;
}

// The same for a text's whole picture against its background.
inline int standingOut(const QImage &img)
{
    return standingOut(img, img.rect(), img.rect());
}

// How `focused` marks a control against `plain`, the same control without the focus: the share of
// the pixels of its outer 2 px band that stand out from the plain look (by 96 of 255 in
// luminance), and whether anything changed more than 3 px inside its edge. The corners, `corner`
// px each way, are rounded: only the straight parts count.
struct Mark
{
    double band = 0;
    bool inside = false;
};

inline Mark markOf(const QImage &focused, const QImage &plain, int corner = 8)
{
    Mark m;
    int bandPixels = 0, standing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const int edge = qMin(qMin(x, plain.width() - 1 - x), qMin(y, plain.height() - 1 - y));
            const QRgb a = focused.pixel(x, y), b = plain.pixel(x, y);
            if ((x < corner || x >= plain.width() - corner) && (y < corner || y >= plain.height() - corner))
                continue;
            if (edge < 2) {
                ++bandPixels;
                standing += std::abs(luminance(a) - luminance(b)) >= 96;
            } else if (edge >= 3 && a != b) {
                m.inside = true;
            }
        }
    m.band = bandPixels ? double(standing) / bandPixels : 0;
    return m;
}
