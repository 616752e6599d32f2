#include "SeekIndex.h"

#include "ContainerBytes.h"

#include <QFile>

#include <optional>

namespace stubmedia {

namespace {

constexpr quint32 kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC,
                  kCues = 0x1C53BB6B, kCluster = 0x1F43B675;

// Whether a Matroska file has cues: an element among its segment's before the first cluster, or
// one that a seek head points at, as ffmpeg finds them.
bool matroskaCues(QFile &f)
{
    const std::optional<Element> header = readElement(f);
    if (!header || header->size < 0 || !f.seek(header->start + header->size))
        return false;
    const std::optional<Element> segment = readElement(f);
    if (!segment || segment->id != kMatroskaSegment)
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
        afterData = afterData || object->guid == kAsfData;
        at += object->length;
    }
}

// Whether an FLV has a keyframe index: the "keyframes" of its "onMetaData", the times and file
// positions of its keyframes, as many of each and two at least, each position after the metadata,
// in the file and past the one before. Most writers leave it out (ffmpeg's own but with "-flvflags
// add_keyframe_index").
bool flvIndex(QFile &f)
{
    const std::optional<FlvMetadata> metadata = flvMetadata(f);
    const std::optional<QByteArray> keyframes = metadata ? Amf(metadata->object).member("keyframes") : std::nullopt;
    const std::optional<QByteArray> times = keyframes ? Amf(*keyframes).member("times") : std::nullopt;
    const std::optional<QByteArray> positions = keyframes ? Amf(*keyframes).member("filepositions") : std::nullopt;
    const std::optional<QList<double>> when = times ? Amf(*times).numbers() : std::nullopt;
    const std::optional<QList<double>> at = positions ? Amf(*positions).numbers() : std::nullopt;
    if (!when || !at || at->size() != when->size() || at->size() < 2)
        return false;
    for (qsizetype i = 0; i < at->size(); ++i)
        if (!(at->at(i) >= metadata->end && at->at(i) < f.size() && (i == 0 || at->at(i) > at->at(i - 1))))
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
