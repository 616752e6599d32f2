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

// Read as "ico" by name: guessing the format would load every image plugin first.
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

class IcoIconEngine : public QIconEngine
{
public:
    IcoIconEngine()
    {
        QImageReader reader(kIconPath, "ico");
        for (int i = 0; i < reader.imageCount(); ++i) {
            if (!reader.jumpToImage(i))
                break;
            m_sizes.append(reader.size());
        }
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
    QImageReader reader(kIconPath, "ico");
    for (int i = 0; i < reader.imageCount(); ++i)
        images.insert(i, decodeImage(i));
    QMutexLocker lock(&p.mutex);
    p.images = std::move(images);
    p.done = true;
    p.finished.wakeAll();
}

QIcon appIcon()
{
    static const QIcon icon(new IcoIconEngine);
    return icon;
}
