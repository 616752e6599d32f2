#include "resources/Pixels.h"

#include <QResource>
#include <QtEndian>

#include <cstring>

QImage compiledPixels(const QString &name)
{
    const QResource res(QStringLiteral(":/pixels/") + name);
    // "ZPIX", width, height (little-endian), then premultiplied ARGB rows.
    constexpr qint64 header = 12;
    if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression || res.size() < header)
        return {};
    const uchar *data = res.data();
    if (std::memcmp(data, "ZPIX", 4) != 0)
        return {};
    const quint32 width = qFromLittleEndian<quint32>(data + 4);
    const quint32 height = qFromLittleEndian<quint32>(data + 8);
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || res.size() != header + qint64(width) * height * 4)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(image.scanLine(row), data + header + qint64(row) * width * 4, width * 4);
    return image;
}

QPixmap compiledPicture(const QString &name)
{
    return QPixmap::fromImage(compiledPixels(name));
}
