#include "SeekIndex.h"

#include "ContainerBytes.h"

#include <QFile>

#include <cstring>
#include <optional>

namespace stubmedia {

namespace {

// Matroska's elements: an ID and a size, each a variable-length number; a size of all ones is
// unknown (a file written as a stream).
struct Element
{
    quint32 id = 0;
    qint64 start = 0; // of its data
    qint64 size = -1; // -1: unknown
};

std::optional<quint64> readVint(QFile &f, bool keepMarker, bool *unknown = nullptr)
{
    char first = 0;
    if (!f.getChar(&first))
        return std::nullopt;
    const uchar b = uchar(first);
    int length = 1;
    while (length <= 8 && !(b & (0x80 >> (length - 1))))
        ++length;
    if (length > 8)
        return std::nullopt;
    quint64 value = keepMarker ? b : b & (0xff >> length);
    bool allOnes = (b & (0xff >> length)) == (0xff >> length);
    for (int i = 1; i < length; ++i) {
        char c = 0;
        if (!f.getChar(&c))
            return std::nullopt;
        value = value << 8 | uchar(c);
        allOnes = allOnes && uchar(c) == 0xff;
    }
    if (unknown)
        *unknown = allOnes;
    return value;
}

std::optional<Element> readElement(QFile &f)
{
    const std::optional<quint64> id = readVint(f, true);
    bool unknown = false;
    const std::optional<quint64> size = id ? readVint(f, false, &unknown) : std::nullopt;
    if (!size)
        return std::nullopt;
    return Element{quint32(*id), f.pos(), unknown ? -1 : qint64(*size)};
}

constexpr quint32 kSegment = 0x18538067, kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC,
                  kCues = 0x1C53BB6B, kCluster = 0x1F43B675;

// Whether a Matroska file has cues: an element among its segment's before the first cluster, or
// one that a seek head points at, as ffmpeg finds them.
bool matroskaCues(QFile &f)
{
    const std::optional<Element> header = readElement(f);
    if (!header || header->size < 0 || !f.seek(header->start + header->size))
        return false;
    const std::optional<Element> segment = readElement(f);
    if (!segment || segment->id != kSegment)
        return false;
    const qint64 end = segment->size < 0 ? f.size() : std::min(f.size(), segment->start + segment->size);
    while (f.pos() < end) {
        const std::optional<Element> e = readElement(f);
        if (!e || e->id == kCluster || e->size < 0)
            return false;
        if (e->id == kCues)
            return true;
        if (e->id == kSeekHead) {
            while (f.pos() < e->start + e->size) {
                const std::optional<Element> seek = readElement(f);
                if (!seek || seek->size < 0)
                    return false;
                if (seek->id != kSeek) {
                    f.seek(seek->start + seek->size);
                    continue;
                }
                quint64 target = 0;
                qint64 position = -1;
                while (f.pos() < seek->start + seek->size) {
                    const std::optional<Element> field = readElement(f);
                    if (!field || field->size < 0 || field->size > 8)
                        return false;
                    quint64 value = 0;
                    for (const char c : f.read(field->size))
                        value = value << 8 | uchar(c);
                    if (field->id == kSeekId)
                        target = value;
                    else if (field->id == kSeekPosition)
                        position = qint64(value);
                }
                if (target == kCues && position >= 0) {
                    const qint64 back = f.pos();
                    const bool there = f.seek(segment->start + position) && readElement(f).value_or(Element{}).id == kCues;
                    if (there)
                        return true;
                    f.seek(back);
                }
            }
        }
        if (!f.seek(e->start + e->size))
            return false;
    }
    return false;
}

// Whether an AVI has an index: its "idx1" chunk, or the OpenDML index named in its headers.
bool aviIndex(QFile &f)
{
    if (f.read(12).mid(8) != "AVI ")
        return false;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(8);
        if (chunk.size() < 8)
            return false;
        const qint64 size = qint64(littleEndian(chunk, 4, 4));
        if (chunk.left(4) == "idx1")
            return true;
        if (chunk.left(4) == "LIST" && size < (1 << 20)) {
            const QByteArray list = f.peek(size);
            if (list.startsWith("hdrl") && list.contains("indx"))
                return true;
        }
        if (!f.seek(f.pos() + size + (size & 1)))
            return false;
    }
    return false;
}

// Whether an ASF file (WMV, WMA) has a simple index: the object after its data that gives, at
// steady time steps, the packet where a keyframe lies. ffmpeg seeks by that one; an index of one
// entry points only at the start.
bool asfIndex(QFile &f)
{
    static const QByteArray data = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
    static const QByteArray simpleIndex = QByteArray::fromHex("90080033b1e5cf1189f400a0c90349cb");
    bool afterData = false;
    for (qint64 at = 0;;) {
        const std::optional<AsfObject> object = asfObjectAt(f, at);
        if (!object || (at == 0 && object->guid != kAsfHeader) || object->length > f.size() - at)
            return false;
        if (object->guid == simpleIndex && afterData) {
            // File ID (16), entry time interval (8), largest packet count (4), entry count (4).
            const QByteArray fields = f.read(32);
            return fields.size() == 32 && littleEndian(fields, 28, 4) > 1 && quint64(object->length) >= 56 + 6 * littleEndian(fields, 28, 4);
        }
        afterData = afterData || object->guid == data;
        at += object->length;
    }
}

// An FLV's script data (AMF0), read as far as its keyframe index needs: each call reads one
// value, nothing when it is not of the kind asked for or runs past the end.
class Amf
{
public:
    explicit Amf(const QByteArray &bytes) : m_bytes(bytes) {}
    // A text ("onMetaData").
    std::optional<QByteArray> text() { return take(1) == 2u ? name(2) : std::nullopt; }
    // An object's or a named array's value under `key`, as its own bytes.
    std::optional<QByteArray> member(const QByteArray &key)
    {
        std::optional<QByteArray> found;
        return members(key, &found) ? found : std::nullopt;
    }
    // A strict array of numbers.
    std::optional<QList<double>> numbers()
    {
        const std::optional<quint64> count = take(1) == 10u ? take(4) : std::nullopt;
        if (!count || *count > quint64(m_bytes.size()))
            return std::nullopt;
        QList<double> values;
        for (quint64 i = 0; i < *count; ++i) {
            const std::optional<quint64> bits = take(1) == 0u ? take(8) : std::nullopt;
            if (!bits)
                return std::nullopt;
            double d = 0;
            std::memcpy(&d, &*bits, sizeof d);
            values << d;
        }
        return values;
    }
    // Any value.
    bool skip()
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
            m_at -= 1;
            std::optional<QByteArray> none;
            return members(QByteArray(), &none);
        }
        case 10: {                             // strict array
            const std::optional<quint64> count = take(4);
            for (quint64 i = 0; count && i < *count; ++i)
                if (!skip())
                    return false;
            return bool(count);
        }
        default: return false;
        }
    }

private:
    // An object or a named array, its value under `key` into `found`.
    bool members(const QByteArray &key, std::optional<QByteArray> *found)
    {
        const std::optional<quint64> type = take(1);
        if (!type || (*type != 3 && *type != 8) || (*type == 8 && !take(4)))
            return false;
        while (const std::optional<QByteArray> n = name(2)) {
            if (n->isEmpty())
                return take(1) == 9u;
            const qint64 from = m_at;
            if (!skip())
                return false;
            if (*n == key && !*found)
                *found = m_bytes.mid(from, m_at - from);
        }
        return false;
    }
    std::optional<quint64> take(int bytes)
    {
        if (m_at + bytes > m_bytes.size())
            return std::nullopt;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | uchar(m_bytes.at(m_at + i));
        m_at += bytes;
        return v;
    }
    std::optional<QByteArray> name(int lengthBytes)
    {
        const std::optional<quint64> length = take(lengthBytes);
        if (!length || m_at + qint64(*length) > m_bytes.size())
            return std::nullopt;
        const QByteArray text = m_bytes.mid(m_at, qsizetype(*length));
        m_at += qint64(*length);
        return text;
    }
    QByteArray m_bytes;
    qint64 m_at = 0;
};

// Whether an FLV has a keyframe index: the "keyframes" of its "onMetaData", the times and file
// positions of its keyframes, as many of each and two at least, each position after the metadata,
// in the file and past the one before. Most writers leave it out (ffmpeg's own but with "-flvflags
// add_keyframe_index").
bool flvIndex(QFile &f)
{
    const QByteArray head = f.read(9);
    if (head.size() < 9 || !head.startsWith("FLV"))
        return false;
    const qint64 body = qint64(uchar(head[5])) << 24 | uchar(head[6]) << 16 | uchar(head[7]) << 8 | uchar(head[8]);
    if (!f.seek(body + 4))
        return false;
    const QByteArray tag = f.read(11);
    if (tag.size() < 11 || (uchar(tag[0]) & 0x1f) != 18) // the first tag holds the script data
        return false;
    const qint64 size = qint64(uchar(tag[1])) << 16 | uchar(tag[2]) << 8 | uchar(tag[3]);
    const qint64 metadataEnd = f.pos() + size;
    if (metadataEnd > f.size())
        return false;
    Amf script(f.read(size));
    if (script.text() != QByteArray("onMetaData"))
        return false;
    const std::optional<QByteArray> keyframes = script.member("keyframes");
    const std::optional<QByteArray> times = keyframes ? Amf(*keyframes).member("times") : std::nullopt;
    const std::optional<QByteArray> positions = keyframes ? Amf(*keyframes).member("filepositions") : std::nullopt;
    const std::optional<QList<double>> when = times ? Amf(*times).numbers() : std::nullopt;
    const std::optional<QList<double>> at = positions ? Amf(*positions).numbers() : std::nullopt;
    if (!when || !at || at->size() != when->size() || at->size() < 2)
        return false;
    for (qsizetype i = 0; i < at->size(); ++i)
        if (!(at->at(i) >= metadataEnd && at->at(i) < f.size() && (i == 0 || at->at(i) > at->at(i - 1))))
            return false;
    return true;
}

} // namespace

bool hasSeekIndex(const QString &file, const QString &format)
{
    const QStringList names = format.split(QLatin1Char(','));
    if (names.contains(QLatin1String("mov")))
        return true;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (names.contains(QLatin1String("matroska")))
        return matroskaCues(f);
    if (names.contains(QLatin1String("avi")))
        return aviIndex(f);
    if (names.contains(QLatin1String("asf")))
        return asfIndex(f);
    if (names.contains(QLatin1String("flv")))
        return flvIndex(f);
    return false;
}

} // namespace stubmedia
