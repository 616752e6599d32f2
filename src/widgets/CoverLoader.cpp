/*
 * Turns a picture path into a card-ready image: the size is read first, a target size is worked
 * out from it, and the decoder scales to that target before the corners are cut. The asynchronous
 * route runs the same load on a private pool and posts the result to the application's thread.
 */
#include "widgets/CoverLoader.h"

#include "kit/common/device_pixels.h"
#include "log/Trace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace cover {

namespace {

const QString kErrorPicture = QStringLiteral(":/icons/image_error");
const QSize kErrorPictureSize(533, 300);

QThreadPool &pool()
{
    static QThreadPool *p = [] {
        auto *tp = new QThreadPool;
        // Half the ideal thread count, held between 2 and 4: 6 gives 3, 16 gives 4. The pool is
        // never deleted, so no destructor waits at exit for covers still decoding.
        tp->setMaxThreadCount(qBound(2, QThread::idealThreadCount() / 2, 4));
        return tp;
    }();
    return *p;
}

QImage readFitted(const QString &path, const QSize &box, QSize sourceCap = QSize())
{
    QImageReader reader(path);
    QSize source = reader.size();
    if (!source.isValid())
        return QImage();
    if (sourceCap.isValid())
        source = source.boundedTo(sourceCap);
    const QSize target = fittedSize(source, box);
    // A long strip can lose a side to rounding: 10000x10 in 238x133 gives 238x0, which counts as
    // unreadable.
    if (target.isEmpty())
        return QImage();
    reader.setScaledSize(target);
    return reader.read();
}

} // namespace

// Small pictures are enlarged too: in 238x133, 1920x1080 becomes 236x133 and 100x50 becomes
// 238x119.
QSize fittedSize(const QSize &source, const QSize &box)
{
    if (source.isEmpty())
        return QSize();
    return source.scaled(box, Qt::KeepAspectRatio);
}

QImage rounded(const QImage &image, qreal radius)
{
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(image.rect()), radius, radius);
    // Filling a path with the picture as brush gives smooth corner edges, which a clip path would
    // leave jagged.
    p.fillPath(path, QBrush(image));
    p.end();
    // A picture painted on keeps its paint engine (some 3 kB) for as long as it lives: the card
    // keeps a copy without it.
    return out.copy();
}

QImage load(const QString &path, const QSize &box, int radius, qreal ratio, bool *fellBack)
{
    const QSize pixels = devicePixels(box, ratio);
    QImage image;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        trace(QStringLiteral("图片路径不存在"), path);
    } else {
        image = readFitted(QFileInfo(path).absoluteFilePath(), pixels);
        if (image.isNull())
            trace(QStringLiteral("图片无法读取"), path);
    }
    // Set before the error picture is read, while a null image still means that the requested one
    // failed.
    if (fellBack)
        *fellBack = image.isNull();
    if (image.isNull())
        image = readFitted(kErrorPicture, pixels, kErrorPictureSize);
    if (image.isNull())
        return image;
    // Rounding works in raw pixels, so a radius of 6 at ratio 2 is passed as 12; the ratio is put
    // on the new image afterwards.
    image = rounded(image, radius * ratio);
    image.setDevicePixelRatio(ratio);
    return image;
}

void loadAsync(const QString &path, const QSize &box, int radius, qreal ratio, QObject *context,
               std::function<void(const QImage &image)> done)
{
    QPointer<QObject> guard(context);
    pool().start([path, box, radius, ratio, guard, done = std::move(done)] {
        const QImage image = load(path, box, radius, ratio);
        // The guard is only read on the GUI thread, where the context lives and dies.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // Posted to the application, not to the context, which may be deleted while the worker
        // runs.
        QMetaObject::invokeMethod(
            app,
            [guard, done, image] {
                if (guard)
                    done(image);
            },
            Qt::QueuedConnection);
    });
}

} // namespace cover
