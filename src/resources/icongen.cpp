// Draws the program's compiled-in pictures into a folder. Run at build time:
//   icongen <output folder>
// Needs the Noto CJK fonts for the Chinese placeholder text.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

// Plain colour values, which may be built before main() creates the application object; a QPixmap
// at this place could not be.
const QColor kGradientFrom(0xc4, 0xfb, 0x7e);
const QColor kGradientTo(0x10, 0xb9, 0x81);
const QColor kTileTop(0x1c, 0x1c, 0x1e);
const QColor kTileBottom(0x05, 0x05, 0x06);
const QColor kGreen(0x28, 0xd5, 0x8b);
const QColor kButtonGrey(0x56, 0x56, 0x56);
const QColor kRingGrey(0x70, 0x70, 0x70);
// Used by the three pictures with text. main() stops when this family is not installed, because Qt
// would otherwise substitute another font without an error.
const QString kCjkFamily = QStringLiteral("Noto Sans CJK SC");

QImage transparentImage(int w, int h)
{
    // A new QImage holds uninitialised memory, so the fill is needed before anything is blended
    // onto it.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Render hints belong to one painter and are lost with it, so each drawing function calls this
// right after creating its painter.
void setupPainter(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The letter Z as an outline inside `box`.
QPainterPath letterZ(const QRectF &box)
{
    // In a 100 x 100 box the bars are 22 thick and the diagonal is 36 wide: its edges run from
    // (100, 22) to (36, 78) and from (0, 78) to (64, 22), which makes them parallel. Changing one
    // inner corner means changing its counterpart, or the stroke becomes a wedge.
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal bar = h * 0.22;   // thickness of the two horizontal bars
    const qreal slant = w * 0.36; // horizontal width of the diagonal stroke
    const qreal l = box.left(), r = box.right(), t = box.top(), b = box.bottom();

    QPainterPath z;
    z.moveTo(l, t);
    z.lineTo(r, t);
    z.lineTo(r, t + bar);
    z.lineTo(l + slant, b - bar);
    z.lineTo(r, b - bar);
    z.lineTo(r, b);
    z.lineTo(l, b);
    z.lineTo(l, b - bar);
    z.lineTo(r - slant, t + bar);
    z.lineTo(l, t + bar);
    z.closeSubpath();
    return z;
}

QLinearGradient brandGradient(const QPointF &from, const QPointF &to)
{
    // The points are in the painter's coordinates, not relative to the shape being filled. Beyond
    // them the end colours continue unchanged.
    QLinearGradient g(from, to);
    g.setColorAt(0.0, kGradientFrom);
    g.setColorAt(1.0, kGradientTo);
    return g;
}

// The application mark: a black rounded square bearing a gradient "Z", filling `tile`.
void paintMark(QPainter &p, const QRectF &tile)
{
    // All measures are fractions of the width, so one drawing serves every icon size; `tile` is
    // expected to be square.
    const qreal s = tile.width();
    const qreal radius = s * 0.225;

    QLinearGradient ground(tile.topLeft(), tile.bottomLeft());
    ground.setColorAt(0.0, kTileTop);
    ground.setColorAt(1.0, kTileBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(tile, radius, radius);

    // A hairline of light along the upper edge gives the tile some depth at large sizes.
    if (s >= 64) {
        QLinearGradient rim(tile.topLeft(), tile.bottomLeft());
        rim.setColorAt(0.0, QColor(255, 255, 255, 46));
        rim.setColorAt(0.5, QColor(255, 255, 255, 0));
        // The pen is 1 pixel wide up to a tile of 256 and grows from there, reaching 2 at 512.
        QPen pen(QBrush(rim), qMax<qreal>(1.0, s / 256.0));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path. Moving the path inwards by half the pen keeps the whole
        // line on the tile, and the radius shrinks by the same amount so that the corners stay
        // concentric.
        const qreal inset = pen.widthF() / 2;
        p.drawRoundedRect(tile.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
        p.setPen(Qt::NoPen);
    }

    // The box is centred: 0.255 + 0.49 + 0.255 across and 0.25 + 0.50 + 0.25 down both make 1.
    const QRectF letterBox(tile.left() + s * 0.255, tile.top() + s * 0.25, s * 0.49, s * 0.50);
    const QPainterPath z = letterZ(letterBox);
    p.setBrush(brandGradient(letterBox.topLeft(), letterBox.bottomRight()));
    // A pen of the same gradient softens the sharp corners a little.
    QPen soft(QBrush(brandGradient(letterBox.topLeft(), letterBox.bottomRight())), s * 0.02);
    // The pen uses the same two gradient points as the brush, so stroke and fill meet without a
    // visible seam. Its round joins are what rounds the corners of the letter.
    soft.setJoinStyle(Qt::RoundJoin);
    // Below 24 pixels the stroke would be under half a pixel wide (20 * 0.02 = 0.4) and would just
    // blur the letter, so the 16 and 20 pixel icons are drawn without it.
    p.setPen(s >= 24 ? soft : QPen(Qt::NoPen));
    p.drawPath(z);
}

QImage markImage(int size)
{
    QImage img = transparentImage(size, size);
    QPainter p(&img);
    setupPainter(p);
    paintMark(p, QRectF(0, 0, size, size));
    // The painter is ended before the image is handed out, so the caller never receives pixels
    // that are still being painted on.
    p.end();
    return img;
}

// Separable box blur of all four channels, run three times (close to a Gaussian).
QImage blurred(const QImage &src, int radius)
{
    // Averaging needs premultiplied colours: transparent pixels then add nothing to the colour
    // sums, and the edge of a shape fades without a dark fringe.
    QImage img = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    QList<int> acc(4);
    auto pass = [&](bool horizontal) {
        // Each pass writes into a second image, since the moving window still needs the old value
        // of pixels that have already been passed. `px` reads `img`, which is replaced when the
        // pass is complete.
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        const int lines = horizontal ? h : w;
        const int len = horizontal ? w : h;
        for (int line = 0; line < lines; ++line) {
            auto px = [&](int i) -> QRgb {
                // Positions beyond either end repeat the edge pixel, so the window holds 2 *
                // radius + 1 samples everywhere and the borders need no separate divisor.
                i = qBound(0, i, len - 1);
                return horizontal ? reinterpret_cast<const QRgb *>(img.constScanLine(line))[i]
                                  : reinterpret_cast<const QRgb *>(img.constScanLine(i))[line];
            };
            int a = 0, r = 0, g = 0, b = 0;
            // Fills the window for the first pixel; from then on it is moved along the line
            // instead of being summed afresh, so the cost does not depend on the radius.
            for (int i = -radius; i <= radius; ++i) {
                const QRgb c = px(i);
                a += qAlpha(c); r += qRed(c); g += qGreen(c); b += qBlue(c);
            }
            const int n = 2 * radius + 1;
            for (int i = 0; i < len; ++i) {
                // The same divisor and the same rounding down apply to all four channels, so no
                // colour can exceed its alpha and the pixel stays validly premultiplied.
                const QRgb v = qRgba(r / n, g / n, b / n, a / n);
                if (horizontal)
                    reinterpret_cast<QRgb *>(out.scanLine(line))[i] = v;
                else
                    reinterpret_cast<QRgb *>(out.scanLine(i))[line] = v;
                // Moves the window from i to i + 1. With radius 7 and i = 10 it covers pixels 3 to
                // 17; pixel 18 comes in and pixel 3 drops out.
                const QRgb in = px(i + radius + 1), gone = px(i - radius);
                a += qAlpha(in) - qAlpha(gone); r += qRed(in) - qRed(gone);
                g += qGreen(in) - qGreen(gone); b += qBlue(in) - qBlue(gone);
            }
        }
        img = out;
    };
    // A horizontal and a vertical pass together average a square. Each round spreads the picture
    // by `radius` pixels, so three rounds with radius 7 reach 21 pixels.
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    return img;
}

QImage loginLogo()
{
    const int size = 230;
    const qreal tile = 168;
    // The tile keeps a margin of (230 - 168) / 2 = 31 pixels. The glow needs up to 6 pixels of
    // outgrowth plus 21 of blur, 27 in all, so it fades out before the image edge. Check this sum
    // when changing the tile, the outgrowth or the blur radius.
    const QRectF tileRect((size - tile) / 2, (size - tile) / 2, tile, tile);

    QImage glow = transparentImage(size, size);
    {
        // The inner scope ends this painter before blurred() reads the picture.
        QPainter p(&glow);
        setupPainter(p);
        p.setPen(Qt::NoPen);
        QColor c = kGradientFrom;
        c.setAlpha(150);
        p.setBrush(c);
        // The shape grows more at the bottom (6) than at the top (2), so the glow seems to fall
        // slightly downwards.
        p.drawRoundedRect(tileRect.adjusted(-4, -2, 4, 6), tile * 0.225, tile * 0.225);
    }
    QImage img = blurred(glow, 7);
    QPainter p(&img);
    setupPainter(p);
    // The mark goes on after the blur and stays sharp, hiding the middle of the glow.
    paintMark(p, tileRect);
    p.end();
    return img;
}

// `text` as an outline scaled to fit `box`, centred.
QPainterPath fittedText(const QString &text, const QFont &font, const QRectF &box)
{
    QPainterPath path;
    // The path starts at the baseline origin, so its bounds lie mostly above y = 0; the transform
    // below therefore works from the measured bounds, not from the font's metrics.
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    // The smaller of the two ratios keeps the proportions and makes the text fit both ways; the
    // other direction may keep spare room.
    const qreal scale = qMin(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform t;
    // QTransform applies the step added last to the points first: the text's centre moves to the
    // origin, is scaled there, and then moves to the centre of the box. Another order would shift
    // the text by a scaled offset.
    t.translate(box.center().x(), box.center().y());
    t.scale(scale, scale);
    t.translate(-bounds.center().x(), -bounds.center().y());
    return t.map(path);
}

QImage colorLogo()
{
    QImage img = transparentImage(404, 89);
    QPainter p(&img);
    setupPainter(p);
    QFont font(kCjkFamily);
    // The pixel size does not set the final height, as fittedText() scales the outline to its box.
    // Weight and letter spacing do change the result, because they alter the proportions.
    font.setPixelSize(96);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::PercentageSpacing, 96);
    const QPainterPath word = fittedText(QStringLiteral("ZelvaroAI"), font, QRectF(6, 8, 392, 73));
    p.setPen(Qt::NoPen);
    // Both points have y = 0, so the colour changes from left to right only, over the full width
    // of the text box (6 to 398).
    p.setBrush(brandGradient(QPointF(6, 0), QPointF(398, 0)));
    p.drawPath(word);
    p.end();
    return img;
}

QImage qrLoad()
{
    QImage img(150, 150, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    setupPainter(p);
    QFont font(kCjkFamily);
    font.setPixelSize(40);
    font.setWeight(QFont::Bold);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd4, 0xd4, 0xd4));
    p.drawPath(fittedText(QStringLiteral("ZelvaroAI"), font, QRectF(22, 60, 106, 30)));
    p.end();
    // The picture is opaque and all its colours are neutral greys, so one 8-bit channel holds it
    // without loss. savePixels() expands it again to 32 bits.
    return img.convertToFormat(QImage::Format_Grayscale8);
}

QImage reloadIcon()
{
    QImage img = transparentImage(64, 64);
    QPainter p(&img);
    setupPainter(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    // One pixel is left free on each side so that the smoothed edge of the disc is not cut off.
    p.drawEllipse(QRectF(1, 1, 62, 62));

    const QRectF arcRect(18, 18, 28, 28);
    QPen pen(Qt::white, 5.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt angles: 0 at three o'clock, counter-clockwise, in 1/16 degree.
    p.drawArc(arcRect, 60 * 16, 280 * 16);

    // Arrow head at the open end of the arc (60 degrees), pointing along the turn.
    const qreal rad = qDegreesToRadians(60.0);
    // The tip follows from the arc's centre (32, 32) and radius 14: x = 32 + 14 * 0.5 = 39 and y =
    // 32 - 14 * 0.866 = 19.9. The sine is subtracted because y grows downwards in the image while
    // Qt's angles run counter-clockwise.
    const QPointF c = arcRect.center();
    const qreal r = arcRect.width() / 2;
    const QPointF tip(c.x() + r * std::cos(rad), c.y() - r * std::sin(rad));
    QPainterPath head;
    // The three corners are fixed offsets from that point, chosen for 60 degrees; another start
    // angle for the arc needs new offsets.
    head.moveTo(tip + QPointF(9.0, 1.5));
    head.lineTo(tip + QPointF(-3.0, -7.5));
    head.lineTo(tip + QPointF(-1.5, 8.0));
    head.closeSubpath();
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(head);
    p.end();
    return img;
}

QImage windowButton(bool close)
{
    QImage img = transparentImage(50, 50);
    QPainter p(&img);
    setupPainter(p);
    // Round caps add 1.5 pixels beyond each end. Both symbols are centred on (25, 25), so they
    // line up when the buttons stand side by side.
    p.setPen(QPen(kButtonGrey, 3.0, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        p.drawLine(QPointF(16, 16), QPointF(34, 34));
        p.drawLine(QPointF(34, 16), QPointF(16, 34));
    } else {
        p.drawLine(QPointF(15, 25), QPointF(35, 25));
    }
    p.end();
    return img;
}

QImage tickRing(const QColor &color)
{
    QImage img = transparentImage(64, 64);
    QPainter p(&img);
    setupPainter(p);
    p.setPen(QPen(color, 4.0));
    p.setBrush(Qt::NoBrush);
    // The ring has radius 27 about (32, 32); with half of its 4 pixel pen it reaches 29, leaving 3
    // pixels to the border.
    p.drawEllipse(QRectF(5, 5, 54, 54));
    QPainterPath tick;
    tick.moveTo(19.5, 33);
    tick.lineTo(28, 41.5);
    tick.lineTo(45, 23.5);
    p.setPen(QPen(color, 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    p.end();
    return img;
}

QImage imageError()
{
    // There is no alpha channel here, as the picture is saved as JPEG, which cannot store one.
    QImage img(533, 300, QImage::Format_RGB32);
    img.fill(QColor(0xee, 0xef, 0xf1));
    QPainter p(&img);
    setupPainter(p);

    // Picture symbol: a frame with a sun and two hills.
    const QColor symbol(0xb4, 0xb7, 0xbd);
    const QRectF frame(226, 86, 82, 64);
    p.setPen(QPen(symbol, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(symbol);
    p.drawEllipse(QPointF(frame.left() + 22, frame.top() + 20), 7, 7);
    QPainterPath hills;
    // The points are relative to the frame, whose right() and bottom() are the exact edges for a
    // QRectF (308 and 150). The hills thus run from (234, 142) to (300, 142), 8 pixels inside.
    hills.moveTo(frame.left() + 8, frame.bottom() - 8);
    hills.lineTo(frame.left() + 30, frame.top() + 34);
    hills.lineTo(frame.left() + 44, frame.top() + 46);
    hills.lineTo(frame.left() + 56, frame.top() + 26);
    hills.lineTo(frame.right() - 8, frame.bottom() - 8);
    hills.closeSubpath();
    p.drawPath(hills);

    QFont font(kCjkFamily);
    font.setPixelSize(20);
    p.setFont(font);
    p.setPen(QColor(0x96, 0x9a, 0xa1));
    // The text is centred in a band as wide as the image, so a longer or shorter text needs no new
    // position.
    p.drawText(QRectF(0, 166, 533, 34), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("图像已丢失"));
    p.end();
    return img;
}

// The box is painted from back to front, each part covering the edges of the one before, so the
// order of the steps matters. The shape is symmetrical about x = 100: a point at x on the left has
// its partner at 200 - x.
QImage emptyData()
{
    QImage img = transparentImage(200, 308);
    QPainter p(&img);
    setupPainter(p);
    p.setPen(Qt::NoPen);

    const QColor line(0xc4, 0xc8, 0xcd);
    const QColor front(0xe6, 0xe8, 0xeb);
    const QColor inside(0xc9, 0xcd, 0xd2);
    const QColor backWall(0xd6, 0xd9, 0xdd);
    const QColor flap(0xef, 0xf1, 0xf3);
    const QColor flapShade(0xdd, 0xe0, 0xe4);

    // Soft shadow under the box.
    QRadialGradient shadow(QPointF(100, 238), 80);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 40));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.save();
    // Moving the centre to the origin and back makes the squashing happen around (100, 238). The
    // circle of radius 80 becomes an ellipse 12.8 high on each side of it, and restore() keeps the
    // box itself from being flattened.
    p.translate(100, 238);
    p.scale(1.0, 0.16);
    p.translate(-100, -238);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(100, 238), 80, 80);
    p.restore();

    // Opening seen from slightly above: the back edge is narrower than the front edge.
    const QPointF fl(42, 156), fr(158, 156), bl(60, 128), br(140, 128);

    // Back flap, standing up behind the opening.
    p.setBrush(flapShade);
    p.drawPolygon(QPolygonF({bl, br, QPointF(134, 94), QPointF(66, 94)}));
    // Inside: back wall and floor.
    p.setBrush(backWall);
    p.drawPolygon(QPolygonF({bl, br, fr, fl}));
    // The gradient spans the whole opening, but the floor begins at y = 140, so its first row is
    // already 12 / 28, about 43 percent, of the way to the darker tone. That step separates it
    // from the wall.
    QLinearGradient depth(QPointF(0, 128), QPointF(0, 156));
    depth.setColorAt(0.0, backWall);
    depth.setColorAt(1.0, inside);
    p.setBrush(depth);
    p.drawPolygon(QPolygonF({QPointF(62, 140), QPointF(138, 140), fr, fl}));
    // Side flaps folded outwards.
    p.setBrush(flap);
    p.drawPolygon(QPolygonF({fl, bl, QPointF(26, 112), QPointF(10, 144)}));
    p.drawPolygon(QPolygonF({fr, br, QPointF(174, 112), QPointF(190, 144)}));

    // Front of the box.
    p.setBrush(front);
    p.drawRect(QRectF(fl.x(), fl.y(), fr.x() - fl.x(), 80));
    // Front flap hanging forwards over the top of the front.
    p.setBrush(flap);
    p.drawPolygon(QPolygonF({fl, fr, QPointF(166, 180), QPointF(34, 180)}));

    // Outlines.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(line, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(QPolygonF({fl, bl, QPointF(26, 112), QPointF(10, 144)}));
    p.drawPolygon(QPolygonF({fr, br, QPointF(174, 112), QPointF(190, 144)}));
    p.drawPolygon(QPolygonF({bl, br, QPointF(134, 94), QPointF(66, 94)}));
    p.drawPolygon(QPolygonF({fl, fr, QPointF(166, 180), QPointF(34, 180)}));
    // The sides start at y = 180, where the front flap ends, so no line crosses the flap.
    p.drawPolyline(QPolygonF({QPointF(fl.x(), 180), QPointF(fl.x(), 236), QPointF(fr.x(), 236),
                              QPointF(fr.x(), 180)}));
    p.end();
    return img;
}

// A Windows icon file whose images are all stored as 32-bit PNGs.
QByteArray icoFile(const QList<int> &sizes)
{
    // All images are encoded first, because the directory at the head of the file must state the
    // length and position of each.
    QList<QByteArray> pngs;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        markImage(size).convertToFormat(QImage::Format_ARGB32).save(&buf, "PNG");
        pngs.append(png);
    }
    QByteArray out;
    // The fields are written byte by byte as little-endian, as the format demands, whatever
    // machine runs this.
    auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    put16(0); // reserved
    put16(1); // icon
    put16(quint16(sizes.size()));
    // The first image follows the 6-byte header and one 16-byte entry per image: 6 + 16 * 13 = 214
    // for thirteen sizes. Each later offset adds the length of the image before it, so the images
    // must be appended in the order of the entries.
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        const int s = sizes[i];
        // Width and height have one byte each, so 128 is stored as it is and 256 has to be written
        // as 0.
        out.append(char(s >= 256 ? 0 : s)); // 0 stands for 256
        out.append(char(s >= 256 ? 0 : s));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(1);  // planes
        put16(32); // bits per pixel
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        out.append(png);
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A short write counts as a failure too, not just a file that cannot be opened.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Pixels the program copies straight into an image, without decoding: "ZPIX", the width and the
// height (little-endian 32-bit), then the rows as premultiplied 32-bit ARGB in this machine's order.
bool savePixels(const QString &path, const QImage &img)
{
    // Brings every source format, grey included, to the one layout that compiledPixels() accepts.
    const QImage px = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray data("ZPIX");
    const auto put32 = [&data](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
    };
    put32(quint32(px.width()));
    put32(quint32(px.height()));
    // Rows are appended as width * 4 bytes each, so a 230 x 230 picture gives exactly 12 + 211600
    // = 211612 bytes. compiledPixels() rejects any other length, so a change to this layout must
    // be made in both places.
    for (int row = 0; row < px.height(); ++row)
        data.append(reinterpret_cast<const char *>(px.constScanLine(row)), px.width() * 4);
    return writeFile(path, data);
}

// A quality of -1 leaves the choice to Qt's default for the format.
bool saveImage(const QString &path, const QImage &img, const char *format, int quality = -1)
{
    if (!img.save(path, format, quality)) {
        std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts need the application object. It is created before the arguments are counted because Qt
    // removes the options it knows, such as -platform, from argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: icongen <output folder>\n");
        return 2;
    }
    if (!QFontDatabase::families().contains(kCjkFamily)) {
        std::fprintf(stderr, "icongen: font \"%s\" not found (Debian package fonts-noto-cjk)\n",
                     qPrintable(kCjkFamily));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "icongen: cannot create %s\n", argv[1]);
        return 1;
    }
    const QList<int> icoSizes{16, 20, 24, 32, 40, 48, 60, 64, 72, 80, 96, 128, 256};

    // From here on each call stands to the left of `&& ok`, so it runs even after an earlier
    // failure: all files are attempted, every error is reported, and a single one is enough for
    // exit code 1.
    bool ok = writeFile(out.filePath(QStringLiteral("ico.ico")), icoFile(icoSizes));
    // The start's pictures once more as plain pixels: the icon's images and the login window's.
    for (int size : icoSizes)
        ok = savePixels(out.filePath(QStringLiteral("ico_%1.pix").arg(size)), markImage(size)) && ok;
    ok = savePixels(out.filePath(QStringLiteral("login_logo.pix")), loginLogo()) && ok;
    ok = savePixels(out.filePath(QStringLiteral("color_logo.pix")), colorLogo()) && ok;
    ok = savePixels(out.filePath(QStringLiteral("qr_load.pix")), qrLoad()) && ok;
    ok = savePixels(out.filePath(QStringLiteral("reload_icon.pix")), reloadIcon()) && ok;
    ok = savePixels(out.filePath(QStringLiteral("min.pix")), windowButton(false)) && ok;
    ok = savePixels(out.filePath(QStringLiteral("close.pix")), windowButton(true)) && ok;
    // The launcher's window icon: the sizes a window manager shows, kept small for a quick start.
    ok = writeFile(out.filePath(QStringLiteral("launcher.ico")), icoFile({16, 24, 32, 48, 64})) && ok;
    // Drawn afresh at 512 pixels, not enlarged from an icon size, so it stays sharp.
    ok = saveImage(out.filePath(QStringLiteral("logo.png")), markImage(512), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("login_logo.png")), loginLogo(), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("color_logo.png")), colorLogo(), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("qr_load.png")), qrLoad(), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("reload_icon.png")), reloadIcon(), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("min.png")), windowButton(false), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("close.png")), windowButton(true), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("image_error.jpg")), imageError(), "JPEG", 92) && ok;
    ok = saveImage(out.filePath(QStringLiteral("autologin_on.png")), tickRing(kRingGrey), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("autologin_off.png")), tickRing(kGreen), "PNG") && ok;
    ok = saveImage(out.filePath(QStringLiteral("empty_data.png")), emptyData(), "PNG") && ok;
    return ok ? 0 : 1;
}
