#pragma once

// What the readers of a container's own bytes (CutOff.cpp, SeekIndex.cpp) share: little-endian
// numbers, and the objects an ASF (WMV, WMA) file is made of.

#include <QByteArray>
#include <QFile>

#include <limits>
#include <optional>

namespace stubmedia {

// The `size` bytes of `bytes` from `at` on, which it holds, as a little-endian number.
inline quint64 littleEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes.at(at + i));
    return value;
}

// An ASF file is a row of objects, each a GUID and its length (with these 24 bytes); the header
// object comes first, and its own objects follow its first 30 bytes.
inline const QByteArray kAsfHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");

struct AsfObject
{
    QByteArray guid;
    qint64 length = 0;
};

// The object that begins `at` bytes into `f`, as its GUID and length say (it may run past the
// file's end), the file positioned after them; nothing where none does.
inline std::optional<AsfObject> asfObjectAt(QFile &f, qint64 at)
{
    if (!f.seek(at))
        return std::nullopt;
    const QByteArray head = f.read(24);
    if (head.size() < 24)
        return std::nullopt;
    const quint64 length = littleEndian(head, 16, 8);
    if (length < 24 || length > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return AsfObject{head.left(16), qint64(length)};
}

} // namespace stubmedia
