#include "AppIcon.h"

#include "resources/Pixels.h"

#include <QApplication>
#include <QDir>
#include <QIconEngine>
#include <QMap>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <climits>

namespace {

constexpr int kCachedSide = 64;
// A window's icon goes to the X server whole when the window is made, every image of it; this
// is the largest a window manager shows.
constexpr int kWindowIconSide = 128;

// The icon's images, the sizes of ":/icons/ico", as plain pixels under ":/pixels/ico/<side>".
const QList<QSize> &imageSizes()
{
    static const QList<QSize> sizes = [] {
        QList<int> sides;
        for (const QString &name : QDir(QStringLiteral(":/pixels/ico")).entryList())
            sides.append(name.toInt());
        std::sort(sides.begin(), sides.end());
        QList<QSize> out;
        for (int side : sides)
            out.append(QSize(side, side));
        return out;
    }();
    return sizes;
}

class PixelIconEngine : public QIconEngine
{
public:
    // Only the images whose side is at most `largest`.
    explicit PixelIconEngine(int largest = INT_MAX)
    {
        for (const QSize &size : imageSizes())
            if (qMax(size.width(), size.height()) <= largest)
                m_sizes.append(size);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_sizes; }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int index = bestIndex(size);
        return index < 0 ? QSize() : m_sizes.at(index).scaled(size, Qt::KeepAspectRatio).boundedTo(m_sizes.at(index));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int index = bestIndex(size);
        if (index < 0)
            return {};
        QPixmap pm = m_decoded.value(index);
        if (pm.isNull()) {
            pm = compiledPicture(QStringLiteral("ico/%1").arg(m_sizes.at(index).width()));
            // The large images serve the window manager once; the small ones are drawn often.
            if (qMax(pm.width(), pm.height()) <= kCachedSide)
                m_decoded.insert(index, pm);
        }
        // Never larger than asked for, as QIcon promises; never scaled up.
        if (!pm.isNull() && (pm.width() > size.width() || pm.height() > size.height()))
            pm = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal) {
            QStyleOption opt(0);
            opt.palette = QGuiApplication::palette();
            if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
                pm = app->style()->generatedIconPixmap(mode, pm, &opt);
        }
        return pm;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QIconEngine *clone() const override { return new PixelIconEngine(*this); }
    QString key() const override { return QStringLiteral("PixelIconEngine"); }

private:
    // The smallest image at least as large as `size`, else the largest.
    int bestIndex(const QSize &size) const
    {
        const int want = qMax(size.width(), size.height());
        int best = -1;
        for (int i = 0; i < m_sizes.size(); ++i) {
            const int side = qMax(m_sizes.at(i).width(), m_sizes.at(i).height());
            const int bestSide = best < 0 ? 0 : qMax(m_sizes.at(best).width(), m_sizes.at(best).height());
            if (best < 0 || (side >= want && (bestSide < want || side < bestSide)) || (bestSide < want && side > bestSide))
                best = i;
        }
        return best;
    }

    QList<QSize> m_sizes;
    QMap<int, QPixmap> m_decoded;
};

} // namespace

QIcon appIcon()
{
    static const QIcon icon(new PixelIconEngine);
    return icon;
}

QIcon appWindowIcon()
{
    static const QIcon icon(new PixelIconEngine(kWindowIconSide));
    return icon;
}
