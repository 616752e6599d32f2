#include "AppIcon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QMutex>
#include <QWaitCondition>
#include <QPainter>
#include <QApplication>
#include <QStyle>
#include <QStyleOption>

namespace {

// Read as "ico" by name, without asking each image plugin whether it reads the data.
const QString kIconPath = QStringLiteral(":/icons/ico");
constexpr int kCachedSide = 64;

// Images decoded ahead by preloadAppIcon(), taken once each.
struct Preloaded
{
    QMutex mutex;
    bool started = false;
    bool done = false;
    QWaitCondition finished;
    QMap<int, QImage> images;
    QList<QSize> sizes;
};

Preloaded &preloaded()
{
    static Preloaded p;
    return p;
}

QImage decodeImage(int index)
{
    QImageReader reader(kIconPath, "ico");
    return reader.jumpToImage(index) ? reader.read() : QImage();
}

// The image at `index`: the one decoded ahead when there is one (waiting while that runs),
// else decoded now.
QImage decodedImage(int index)
{
    Preloaded &p = preloaded();
    QMutexLocker lock(&p.mutex);
    while (p.started && !p.done)
        p.finished.wait(&p.mutex);
    if (p.images.contains(index))
        return p.images.take(index);
    lock.unlock();
    return decodeImage(index);
}

// The sizes of the images in the file, in its order.
QList<QSize> readSizes()
{
    QList<QSize> sizes;
    QImageReader reader(kIconPath, "ico");
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        sizes.append(reader.size());
    }
    return sizes;
}

// The sizes read ahead when they were (waiting while that runs), else read now.
QList<QSize> imageSizes()
{
    Preloaded &p = preloaded();
    {
        QMutexLocker lock(&p.mutex);
        while (p.started && !p.done)
            p.finished.wait(&p.mutex);
        if (p.done)
            return p.sizes;
    }
    return readSizes();
}

class IcoIconEngine : public QIconEngine
{
public:
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes(); }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int index = bestIndex(size);
        return index < 0 ? QSize() : sizes().at(index).scaled(size, Qt::KeepAspectRatio).boundedTo(sizes().at(index));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int index = bestIndex(size);
        if (index < 0)
            return {};
        QPixmap pm = m_decoded.value(index);
        if (pm.isNull()) {
            pm = QPixmap::fromImage(decodedImage(index));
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

    QIconEngine *clone() const override { return new IcoIconEngine(*this); }
    QString key() const override { return QStringLiteral("IcoIconEngine"); }

private:
    // Read when first asked for: a window takes its icon long before it shows it.
    const QList<QSize> &sizes()
    {
        if (!m_sizesRead) {
            m_sizes = imageSizes();
            m_sizesRead = true;
        }
        return m_sizes;
    }

    // The smallest image at least as large as `size`, else the largest.
    int bestIndex(const QSize &size)
    {
        const QList<QSize> &all = sizes();
        const int want = qMax(size.width(), size.height());
        int best = -1;
        for (int i = 0; i < all.size(); ++i) {
            const int side = qMax(all.at(i).width(), all.at(i).height());
            const int bestSide = best < 0 ? 0 : qMax(all.at(best).width(), all.at(best).height());
            if (best < 0 || (side >= want && (bestSide < want || side < bestSide)) || (bestSide < want && side > bestSide))
                best = i;
        }
        return best;
    }

    QList<QSize> m_sizes;
    bool m_sizesRead = false;
    QMap<int, QPixmap> m_decoded;
};

} // namespace

void preloadAppIcon()
{
    Preloaded &p = preloaded();
    {
        QMutexLocker lock(&p.mutex);
        if (p.started)
            return;
        p.started = true;
    }
    QMap<int, QImage> images;
    const QList<QSize> sizes = readSizes();
    for (int i = 0; i < sizes.size(); ++i)
        images.insert(i, decodeImage(i));
    QMutexLocker lock(&p.mutex);
    p.images = std::move(images);
    p.sizes = sizes;
    p.done = true;
    p.finished.wakeAll();
}

QIcon appIcon()
{
    static const QIcon icon(new IcoIconEngine);
    return icon;
}
