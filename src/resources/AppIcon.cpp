#include "AppIcon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QApplication>
#include <QStyle>
#include <QStyleOption>

namespace {

const QString kIconPath = QStringLiteral(":/icons/ico");

class IcoIconEngine : public QIconEngine
{
public:
    IcoIconEngine()
    {
        QImageReader reader(kIconPath);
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
            QImageReader reader(kIconPath);
            if (reader.jumpToImage(index))
                pm = QPixmap::fromImage(reader.read());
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

QIcon appIcon()
{
    static const QIcon icon(new IcoIconEngine);
    return icon;
}
