/*
 * Turns SVG icon files into recoloured drawings, pixmaps and QIcons. An icon supplies a path and a
 * colour for a theme; the file's text is read once, its fills are rewritten to that colour, and
 * the result is parsed into a renderer kept per path and colour. A QIcon made here holds an engine
 * that asks for path and colour at each paint, so it follows a theme change, and takes its
 * pictures from QPixmapCache, whose keys carry everything the picture depends on. Direct rendering
 * skips the pixmaps and draws the vector shapes.
 */
#include "kit/common/icon.h"

#include "kit/common/resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

// Each entry of the names header expands to the definition of one static icon, its name being the
// member's own spelling; allIcons() expands the same header again to list them.
#define KIT_ICON(member, file) const KitIcon KitIcon::member(#member, file);
#include "kit/common/kit_icon_names.h"
#undef KIT_ICON

namespace {

Theme resolved(Theme theme)
{
    // AUTO is looked up at every call and not stored, so an icon made under one theme answers for
    // the current one.
    return theme == Theme::AUTO ? ::theme() : theme;
}

QByteArray svgText(const QString &path)
{
    static QHash<QString, QByteArray> cache;
    auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return *it;
    ensureKitResources();
    QFile f(path);
    QByteArray data;
    if (f.open(QIODevice::ReadOnly))
        data = f.readAll();
    // A file that could not be opened is cached as empty text too, so it is not tried again.
    cache.insert(path, data);
    return data;
}

// One renderer per icon file and colour, for as long as the application object lives: they go
// with it (while Qt Gui is still whole), and a later application starts a new cache.
QHash<QString, QSvgRenderer *> &renderers()
{
    static QHash<QString, QSvgRenderer *> cache;
    return cache;
}

void dropRenderers()
{
    qDeleteAll(renderers());
    // Emptying the table, besides deleting the renderers, is what makes renderer() register this
    // routine again for a later application.
    renderers().clear();
}

QSvgRenderer *renderer(const QString &path, const QColor &color)
{
    QHash<QString, QSvgRenderer *> &cache = renderers();
    // The key has the alpha as well, since kitSvgWithFill() writes it into the SVG: the same
    // colour at two opacities needs two renderers.
    const QString key = path + QLatin1Char('|') + color.name(QColor::HexArgb);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Post routines run when the application object is destroyed. Registering only on an empty
    // cache gives one registration for each filling.
    if (cache.isEmpty())
        qAddPostRoutine(dropRenderers);
    auto *r = new QSvgRenderer(kitSvgWithFill(path, color));
    cache.insert(key, r);
    return r;
}

QPixmap renderPixmap(const QString &path, const QColor &color, const QSize &size, qreal dpr)
{
    // The ratio belongs in the key: 16x16 at 2 and 32x32 at 1 have equally many pixels, but differ
    // in the ratio set on the pixmap.
    const QString key = QStringLiteral("kiticon|%1|%2|%3x%4@%5")
                            .arg(path, color.name(QColor::HexArgb))
                            .arg(size.width()).arg(size.height()).arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = QPixmap(size * dpr);
    pm.fill(Qt::transparent);
    {
        // The pixmap still has a ratio of 1 here, so the painter counts device pixels and the
        // drawing fills all of them. The block ends the painter before the pixmap is given its
        // ratio and cached.
        QPainter p(&pm);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer(path, color)->render(&p, QRectF(QPointF(0, 0), QSizeF(size * dpr)));
    }
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

// The picture in `color` over an edge of `edge`: what its shapes cover, spread by about a
// sixteenth of the picture's height in every direction (one device pixel at 16 x 16), beneath them.
QPixmap renderEdgedPixmap(const QString &path, const QColor &color, const QColor &edge, const QSize &size, qreal dpr)
{
    const QString key = QStringLiteral("kiticon-edged|%1|%2|%3|%4x%5@%6")
                            .arg(path, color.name(QColor::HexArgb), edge.name(QColor::HexArgb))
                            .arg(size.width()).arg(size.height()).arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    QImage shape = renderPixmap(path, color, size, dpr).toImage();
    // The rim is made opaque and the edge's alpha applied once, when the finished spread is drawn.
    // Translucent copies laid over each other would add up to an uneven edge.
    QImage rim = renderPixmap(path, QColor(edge.red(), edge.green(), edge.blue()), size, dpr).toImage();
    // With a ratio of 1 the offsets below move the image by device pixels and it is drawn at its
    // full pixel size.
    shape.setDevicePixelRatio(1);
    rim.setDevicePixelRatio(1);
    // A height of 16 gives 1, 24 gives 2 (1.5 rounded up) and 48 gives 3; tiny pictures still get
    // 1.
    const int width = std::max(1, int(std::lround(shape.height() / 16.0)));
    QImage spread(shape.size(), QImage::Format_ARGB32_Premultiplied);
    spread.fill(Qt::transparent);
    {
        QPainter p(&spread);
        // Stamps the rim at every offset within a rough disc. For a width of 1 the limit is 2,
        // which lets in all eight neighbours; for 2 it is 6, which keeps (1, 2) at 5 but drops the
        // corner (2, 2) at 8. What falls outside the picture's own size is cut off.
        for (int dy = -width; dy <= width; ++dy)
            for (int dx = -width; dx <= width; ++dx)
                if ((dx || dy) && dx * dx + dy * dy <= width * width + width)
                    p.drawImage(dx, dy, rim);
    }
    QImage out(shape.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setOpacity(edge.alphaF());
        p.drawImage(0, 0, spread);
        // Back to full opacity, or the shape itself would be faded like its edge.
        p.setOpacity(1);
        p.drawImage(0, 0, shape);
    }
    pm = QPixmap::fromImage(out);
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

// Draws a kit icon at paint time in the theme of that moment; `edged`, over an edge that sets
// its shapes off from any background.
class KitIconEngine : public QIconEngine
{
public:
    KitIconEngine(std::shared_ptr<const KitIconBase> icon, Theme theme, const QColor &color, bool edged = false)
        : m_icon(std::move(icon)), m_theme(theme), m_color(color), m_edged(edged)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * (isDarkTheme() ? 0.3628 : 0.36));
        // A colour given to the engine wins in both themes; without one the icon is asked anew at
        // each paint.
        const QColor c = m_color.isValid() ? m_color : m_icon->fillColor(m_theme);
        const QString path = m_icon->path(m_theme);
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Lightness leaves alpha out of account: the default dark fill, black at alpha 228, counts
        // as 0 and gets the white edge.
        if (m_edged) {
            // Dark against a light shape, light against a dark one.
            const QColor edge = c.lightness() >= 128 ? QColor(0, 0, 0, 204) : QColor(255, 255, 255, 204);
            painter->drawPixmap(rect, renderEdgedPixmap(path, c, edge, rect.size(), dpr));
        } else {
            painter->drawPixmap(rect, renderPixmap(path, c, rect.size(), dpr));
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        // Set before the painter opens, so that paint() works in logical units and reads this
        // ratio from the device: 16x16 at a scale of 2 fills 32x32 pixels.
        pm.setDevicePixelRatio(scale);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // Vector shapes can be drawn at any size, so the requested one is always available.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // Copies share the icon, which is held as const.
    QIconEngine *clone() const override { return new KitIconEngine(m_icon, m_theme, m_color, m_edged); }
    QString key() const override { return QStringLiteral("KitIconEngine"); }

private:
    std::shared_ptr<const KitIconBase> m_icon;
    Theme m_theme;
    QColor m_color;
    bool m_edged;
};

} // namespace

// Returns the file's text with its fills set to `color`, or untouched when the colour is invalid.
// The alpha goes into a separate fill-opacity, because the #rrggbb form has no room for it.
QByteArray kitSvgWithFill(const QString &path, const QColor &color)
{
    QByteArray data = svgText(path);
    if (!color.isValid())
        return data;
    // Fill on the root element reaches every shape that sets none of its own; shapes that
    // set a fill get the colour too.
    const QByteArray fill = color.name(QColor::HexRgb).toLatin1();
    // Three significant digits: alpha 228 becomes 0.894. An opaque colour adds no attribute.
    const QByteArray opacity = color.alpha() < 255 ? QByteArray::number(color.alphaF(), 'g', 3) : QByteArray();
    // The lookahead spares fill="none", so that outlined shapes stay hollow.
    static const QRegularExpression shapeFill(QStringLiteral("fill=\"(?!none)[^\"]*\""));
    QString text = QString::fromUtf8(data);
    text.replace(shapeFill, QStringLiteral("fill=\"%1\"").arg(QString::fromLatin1(fill)));
    const qsizetype svg = text.indexOf(QLatin1String("<svg"));
    // The attributes go right behind the four characters of the tag's opening. Text without that
    // tag, such as that of an unreadable file, gets none.
    if (svg >= 0) {
        QString attrs = QStringLiteral(" fill=\"%1\"").arg(QString::fromLatin1(fill));
        if (!opacity.isEmpty())
            attrs += QStringLiteral(" fill-opacity=\"%1\"").arg(QString::fromLatin1(opacity));
        text.insert(svg + 4, attrs);
    }
    return text.toUtf8();
}

QColor KitIconBase::fillColor(Theme theme) const
{
    return resolved(theme) == Theme::DARK ? QColor(255, 255, 255) : QColor(0, 0, 0, 228);
}

QIcon KitIconBase::icon(Theme theme, const QColor &color) const
{
    // The engine gets a clone of its own, so the QIcon may outlive the object it was made from;
    // the QIcon owns the engine.
    return QIcon(new KitIconEngine(std::shared_ptr<const KitIconBase>(clone()), theme, color));
}

QIcon KitIconBase::edgedIcon(Theme theme) const
{
    // The invalid colour leaves the choice to the icon's fillColor() at each paint.
    return QIcon(new KitIconEngine(std::shared_ptr<const KitIconBase>(clone()), theme, QColor(), true));
}

void KitIconBase::render(QPainter *painter, const QRectF &rect, Theme theme, const QColor &fill) const
{
    const QColor c = fill.isValid() ? fill : fillColor(theme);
    renderer(path(theme), c)->render(painter, rect);
}

ColoredKitIcon KitIconBase::colored(const QColor &light, const QColor &dark) const
{
    return ColoredKitIcon(*this, light, dark);
}

// Keeps a clone, so the icon passed in may be a temporary, as in a chained call to colored().
ColoredKitIcon::ColoredKitIcon(const KitIconBase &icon, const QColor &light, const QColor &dark)
    : m_icon(icon.clone()), m_light(light), m_dark(dark)
{
}

// The copy refers to the same inner icon and makes no further clone.
ColoredKitIcon::ColoredKitIcon(const ColoredKitIcon &other)
    : KitIconBase(), m_icon(other.m_icon), m_light(other.m_light), m_dark(other.m_dark)
{
}

QString ColoredKitIcon::path(Theme theme) const
{
    return m_icon->path(theme);
}

QColor ColoredKitIcon::fillColor(Theme theme) const
{
    return resolved(theme) == Theme::DARK ? m_dark : m_light;
}

// One file serves both themes; only the fill colour tells them apart.
QString KitIcon::path(Theme) const
{
    return QStringLiteral(":/kit/icons/%1.svg").arg(QLatin1String(m_file));
}

static const QList<const KitIcon *> &allIcons()
{
    static const QList<const KitIcon *> list = {
#define KIT_ICON(member, file) &KitIcon::member,
#include "kit/common/kit_icon_names.h"
#undef KIT_ICON
    };
    return list;
}

// Compares the whole name, case included, and returns a copy of the icon, or nullopt when none
// matches.
std::optional<KitIcon> KitIcon::fromName(const QString &name)
{
    for (const KitIcon *icon : allIcons())
        if (QLatin1String(icon->m_name) == name)
            return *icon;
    return std::nullopt;
}

QStringList KitIcon::names()
{
    QStringList out;
    for (const KitIcon *icon : allIcons())
        out << icon->name();
    return out;
}

bool KitIconRef::isEmpty() const
{
    switch (m_kind) {
    case None: return true;
    case Path: return m_path.isEmpty();
    case Icon: return m_qicon.isNull();
    case Kit: return false;
    }
    return true;
}

// An empty reference or an empty path gives a null QIcon, which drawIcon() then leaves undrawn.
QIcon toQIcon(const KitIconRef &icon)
{
    if (icon.isKitIcon())
        return icon.kitIcon()->icon();
    if (icon.isQIcon())
        return icon.qicon();
    if (icon.isPath() && !icon.path().isEmpty())
        return QIcon(icon.path());
    return QIcon();
}

QIcon toEdgedQIcon(const KitIconRef &icon)
{
    // Only kit icons can be given an edge; a path or a ready QIcon comes back plain.
    return icon.isKitIcon() ? icon.kitIcon()->edgedIcon() : toQIcon(icon);
}

void drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect, QIcon::State state, const QColor &fill)
{
    // Kit icons are drawn as vectors into the exact fractional rectangle and use `fill` but not
    // `state`; the others use `state` but not `fill`, in the rectangle rounded to whole units.
    if (icon.isKitIcon()) {
        icon.kitIcon()->render(painter, rect, Theme::AUTO, fill);
        return;
    }
    const QIcon qicon = toQIcon(icon);
    if (!qicon.isNull())
        qicon.paint(painter, rect.toRect(), Qt::AlignCenter, QIcon::Normal, state);
}
