#include "QrPicture.h"

#include <QtEndian>

#include <array>

#include <qrencode.h>

namespace {

quint32 crc32(const QByteArray &bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char b : bytes)
        c = table[(c ^ uchar(b)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

QByteArray bigEndian(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    png += bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// An 8-bit greyscale PNG of `rows` (each `side` bytes), without Qt Gui: the stand-in links only
// Qt Core and Network.
QByteArray greyPng(int side, const QByteArray &rows)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", bigEndian(quint32(side)) + bigEndian(quint32(side)) + QByteArray("\x08\x00\x00\x00\x00", 5));
    appendChunk(png, "IDAT", qCompress(rows).mid(4)); // qCompress puts the length before the zlib stream
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

QByteArray qrPicturePng(const QString &text)
{
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int scale = 8, border = 4;
    const int side = (code->width + 2 * border) * scale;
    // Each row: the filter type 0, then one byte per pixel, white unless a module is set.
    QByteArray rows(qsizetype(side) * (side + 1), char(255));
    for (int y = 0; y < side; ++y)
        rows[qsizetype(y) * (side + 1)] = 0;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                char *line = rows.data() + qsizetype((y + border) * scale + dy) * (side + 1) + 1;
                for (int dx = 0; dx < scale; ++dx)
                    line[(x + border) * scale + dx] = 0;
            }
        }
    }
    QRcode_free(code);
    return greyPng(side, rows);
}
