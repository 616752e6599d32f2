#include "SeekIndex.h"

#include <QFile>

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
        const qint64 size = qint64(quint32(uchar(chunk[4]) | uchar(chunk[5]) << 8 | uchar(chunk[6]) << 16 | quint32(uchar(chunk[7])) << 24));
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
    return false;
}

} // namespace stubmedia
