/*
 * Decodes the low-level pieces of three container formats from untrusted lengths: each read checks
 * what it got and returns an empty optional when the bytes end early or don't fit. The ASF and
 * Matroska readers move the file's position, so a caller walks a file by seeking on from what they
 * return. For FLV, flvMetadata cuts the script object out of the first tag, and Amf then steps
 * through those bytes in memory, each call starting where the last one stopped.
 */
#include "ContainerBytes.h"

#include <cstring>
#include <limits>

namespace stubmedia {

quint64 littleEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    // Starts at the last byte, so the first ends up lowest: 01 02 gives 513, where bigEndian gives
    // 258. The uchar cast stops bytes from 0x80 up being sign-extended over the rest.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes.at(at + i));
    return value;
}

quint64 bigEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | uchar(bytes.at(at + i));
    return value;
}

// Both GUIDs are in the file's byte order, to compare directly with AsfObject::guid.
const QByteArray kAsfHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
const QByteArray kAsfData = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");

std::optional<AsfObject> asfObjectAt(QFile &f, qint64 at)
{
    if (!f.seek(at))
        return std::nullopt;
    const QByteArray head = f.read(24);
    if (head.size() < 24)
        return std::nullopt;
    const quint64 length = littleEndian(head, 16, 8);
    // The length counts these 24 bytes, so a smaller one is damage and could keep a walk from
    // advancing; one above the qint64 range would turn negative in the cast.
    if (length < 24 || length > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return AsfObject{head.left(16), qint64(length)};
}

namespace {

// A variable-length number; `unknown` says whether its bits are all ones, `cut` whether the file
// ended inside it.
std::optional<quint64> readVint(QFile &f, bool keepMarker, bool *unknown, bool *cut)
{
    char first = 0;
    if (!f.getChar(&first)) {
        *cut = true;
        return std::nullopt;
    }
    const uchar b = uchar(first);
    int length = 1;
    // The zero bits before the first 1 give the length: 0x40 0x02 is two bytes long, 2 without its
    // marker bit and 0x4002 with it. A first byte of 0 has no marker and is refused without
    // setting `cut`.
    while (length <= 8 && !(b & (0x80 >> (length - 1))))
        ++length;
    if (length > 8)
        return std::nullopt;
    quint64 value = keepMarker ? b : b & (0xff >> length);
    // Only the bits after the marker count: 0xff alone is all ones, and so is 0x01 followed by
    // seven 0xff.
    bool allOnes = (b & (0xff >> length)) == (0xff >> length);
    for (int i = 1; i < length; ++i) {
        char c = 0;
        if (!f.getChar(&c)) {
            *cut = true;
            return std::nullopt;
        }
        value = value << 8 | uchar(c);
        allOnes = allOnes && uchar(c) == 0xff;
    }
    if (unknown)
        *unknown = allOnes;
    return value;
}

} // namespace

std::optional<Element> readElement(QFile &f, bool *cut)
{
    bool ended = false, unknown = false;
    // IDs keep their marker bit, as kMatroskaSegment does; sizes drop it.
    const std::optional<quint64> id = readVint(f, true, nullptr, &ended);
    const std::optional<quint64> size = id ? readVint(f, false, &unknown, &ended) : std::nullopt;
    if (cut)
        *cut = ended;
    if (!size || (!unknown && *size > quint64(std::numeric_limits<qint64>::max())))
        return std::nullopt;
    return Element{quint32(*id), f.pos(), unknown ? -1 : qint64(*size)};
}

std::optional<QByteArray> Amf::text()
{
    // An empty optional equals no number, so running out of bytes fails this test just as a wrong
    // type does.
    return take(1) == 2u ? name(2) : std::nullopt;
}

std::optional<double> Amf::number()
{
    const std::optional<quint64> bits = take(1) == 0u ? take(8) : std::nullopt;
    if (!bits)
        return std::nullopt;
    double d = 0;
    // take() has already put the eight bytes in the machine's order; only the bits are
    // reinterpreted here.
    std::memcpy(&d, &*bits, sizeof d);
    return d;
}

std::optional<QByteArray> Amf::member(const QByteArray &key)
{
    std::optional<QByteArray> found;
    // The whole object must read well up to its end mark: a value found before a damaged part is
    // dropped.
    return members(key, &found) ? found : std::nullopt;
}

std::optional<QList<double>> Amf::numbers()
{
    const std::optional<quint64> count = take(1) == 10u ? take(4) : std::nullopt;
    // Each number needs nine bytes, so a count above the byte total is damage; refusing it avoids
    // a long, useless loop.
    if (!count || *count > quint64(m_bytes.size()))
        return std::nullopt;
    QList<double> values;
    for (quint64 i = 0; i < *count; ++i) {
        const std::optional<double> d = number();
        if (!d)
            return std::nullopt;
        values << *d;
    }
    return values;
}

bool Amf::skip()
{
    const std::optional<quint64> type = take(1);
    if (!type)
        return false;
    switch (*type) {
    case 0: return bool(take(8));          // number
    case 1: return bool(take(1));          // boolean
    case 2: return bool(name(2));          // text
    case 12: return bool(name(4));         // long text
    case 5: case 6: return true;           // null, undefined
    case 7: return bool(take(2));          // reference
    case 11: return take(8) && take(2);    // date
    case 3: case 8: {                      // object, named array
        // Steps back onto the type byte, which members() reads again. The empty key matches
        // nothing there, because an empty name ends the list.
        m_at -= 1;
        std::optional<QByteArray> none;
        return members(QByteArray(), &none);
    }
    case 10: {                             // strict array
        const std::optional<quint64> count = take(4);
        // A huge count can't run on: each skip uses at least one byte or fails.
        for (quint64 i = 0; count && i < *count; ++i)
            if (!skip())
                return false;
        return bool(count);
    }
    default: return false;
    }
}

// An object or a named array, its value under `key` into `found`.
bool Amf::members(const QByteArray &key, std::optional<QByteArray> *found)
{
    const std::optional<quint64> type = take(1);
    // A named array's four-byte count is read past and not relied on; the end mark closes both
    // kinds.
    if (!type || (*type != 3 && *type != 8) || (*type == 8 && !take(4)))
        return false;
    while (const std::optional<QByteArray> n = name(2)) {
        if (n->isEmpty())
            return take(1) == 9u;
        const qint64 from = m_at;
        if (!skip())
            return false;
        // Of duplicate keys the first wins. The bytes kept include the value's type, so a new Amf
        // can read them.
        if (*n == key && !*found)
            *found = m_bytes.mid(from, m_at - from);
    }
    return false;
}

std::optional<quint64> Amf::take(int bytes)
{
    // A failed take leaves the position where it was.
    if (m_at + bytes > m_bytes.size())
        return std::nullopt;
    const quint64 v = bigEndian(m_bytes, m_at, bytes);
    m_at += bytes;
    return v;
}

std::optional<QByteArray> Amf::name(int lengthBytes)
{
    const std::optional<quint64> length = take(lengthBytes);
    if (!length || m_at + qint64(*length) > m_bytes.size())
        return std::nullopt;
    const QByteArray text = m_bytes.mid(m_at, qsizetype(*length));
    m_at += qint64(*length);
    return text;
}

std::optional<FlvMetadata> flvMetadata(QFile &f)
{
    if (!f.seek(0))
        return std::nullopt;
    const QByteArray head = f.read(9);
    if (head.size() < 9 || !head.startsWith("FLV"))
        return std::nullopt;
    // The header gives its own length, and four bytes stand between it and the first tag: a header
    // of 9 puts the tag at 13.
    if (!f.seek(qint64(bigEndian(head, 5, 4)) + 4))
        return std::nullopt;
    const QByteArray tag = f.read(11);
    if (tag.size() < 11 || (uchar(tag[0]) & 0x1f) != 18) // the first tag holds the script data
        return std::nullopt;
    const qint64 size = qint64(bigEndian(tag, 1, 3));
    const qint64 end = f.pos() + size;
    // A tag cut off by the file's end counts as no metadata.
    if (end > f.size())
        return std::nullopt;
    const QByteArray data = f.read(size);
    // Passing this also proves that the type and length bytes used below are there: the name has
    // 10 letters, so the object starts at 3 + 10 = 13.
    if (Amf(data).text() != QByteArray("onMetaData"))
        return std::nullopt;
    // The object follows the name: its type, its length and its bytes.
    return FlvMetadata{data.mid(3 + qsizetype(bigEndian(data, 1, 2))), end};
}

} // namespace stubmedia
