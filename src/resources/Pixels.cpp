/*
 * Turns a compiled-in resource into a QImage by checking its 12-byte header and copying its rows
 * in one block; the QPixmap variant wraps the same result, null when any check fails.
 */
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
    // The exact size match keeps the block copy inside the resource: a 2 x 3 picture must be 12 +
    // 2 * 3 * 4 = 36 bytes.
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || res.size() != header + qint64(width) * height * 4)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Rows of 32-bit pixels have no padding in a QImage either.
    std::memcpy(image.bits(), data + header, size_t(image.sizeInBytes()));
    return image;
}

QPixmap compiledPicture(const QString &name)
{
    return QPixmap::fromImage(compiledPixels(name));
}
