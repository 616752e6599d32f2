#include "CutOff.h"

#include "ContainerBytes.h"

#include <QFile>

#include <algorithm>

namespace stubmedia {

namespace {

// A size its writer could not go back to fill in (a file written to a pipe, a capture that streams
// to disk) is left at 0 or all ones: it says nothing of the file.
bool unknownSize(quint64 size, int bytes)
{
    return size == 0 || size == (bytes >= 8 ? ~quint64(0) : (quint64(1) << (8 * bytes)) - 1);
}

// The chunks of a RIFF file (AVI, WAV; an OpenDML AVI past a gigabyte holds more than one RIFF
// chunk) or of an IFF one (AIFF, whose sizes are big-endian): each an ID, a size and its data,
// padded to an even length. One whose size is real must end within the file. A list (RIFF, LIST,
// FORM) whose size is unknown runs to the file's end, and so do its chunks: the last of them must
// be whole; another chunk of unknown size (a WAV's data written to a pipe) runs to the end. An
// RF64 file (a WAV past 4 GB) states its real sizes in its ds64 chunk.
bool chunksShort(QFile &f, bool big)
{
    const qint64 size = f.size();
    std::optional<quint64> riff64, data64;
    bool inside = false; // in a list that runs to the file's end
    for (qint64 at = 0; at < size;) {
        if (!f.seek(at))
            return false;
        const QByteArray head = f.read(12);
        if (head.size() < 8)
            return inside; // a chunk's header cut short, or what is no chunk of the file's
        const QByteArray id = head.left(4);
        const bool list = id == "RIFF" || id == "LIST" || id == "FORM" || id == "RF64" || id == "BW64";
        if (!inside && !list)
            return false; // what follows the file's lists is not ours to judge
        quint64 length = big ? bigEndian(head, 4, 4) : littleEndian(head, 4, 4);
        if (at == 0 && (id == "RF64" || id == "BW64")) {
            const QByteArray ds64 = f.read(28);
            if (ds64.size() == 28 && ds64.startsWith("ds64")) {
                riff64 = littleEndian(ds64, 8, 8);
                data64 = littleEndian(ds64, 16, 8);
            }
        }
        if (length == 0xffffffff && at == 0 && riff64)
            length = *riff64;
        else if (length == 0xffffffff && id == "data" && data64)
            length = *data64;
        if (unknownSize(length, length > 0xffffffff ? 8 : 4)) {
            if (!list)
                return false; // it runs to the file's end
            inside = true;
            at += 12;
            continue;
        }
        if (at + 8 + qint64(length) > size)
            return true;
        at += 8 + qint64(length) + qint64(length & 1);
    }
    return false;
}

// An ASF file (WMV, WMA): the file size its properties state, unless it is marked as a broadcast
// (written before its size was known); else its data object and the indexes after it, each with
// its length, the data of a broadcast (whose length says nothing) with its packets, each of the
// size its properties state.
bool asfShort(QFile &f)
{
    static const QByteArray properties = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
    static const QList<QByteArray> indexes{QByteArray::fromHex("90080033b1e5cf1189f400a0c90349cb"),
                                           QByteArray::fromHex("d329e2d6da35d111903400a0c90349be")};
    const qint64 size = f.size();
    const std::optional<AsfObject> header = asfObjectAt(f, 0);
    if (!header || header->guid != kAsfHeader)
        return false;
    if (header->length > size)
        return true;
    bool broadcast = true;
    qint64 packet = 0;
    for (qint64 at = 30; at + 24 <= header->length;) {
        const std::optional<AsfObject> object = asfObjectAt(f, at);
        if (!object)
            return false;
        if (object->guid == properties) {
            const QByteArray body = f.read(80);
            if (body.size() < 80)
                return false;
            const quint64 stated = littleEndian(body, 16, 8);
            broadcast = littleEndian(body, 64, 4) & 1;
            if (!broadcast && !unknownSize(stated, 8))
                return stated > quint64(size);
            if (littleEndian(body, 68, 4) == littleEndian(body, 72, 4))
                packet = qint64(littleEndian(body, 68, 4));
            break;
        }
        at += object->length;
    }
    for (qint64 at = header->length; at < size;) {
        const std::optional<AsfObject> object = asfObjectAt(f, at);
        // What is neither the data nor an index (ffmpeg ends a file written to a pipe with the
        // 12 bytes of a stream's end) is not ours to judge.
        if (!object || (at > header->length && !indexes.contains(object->guid)))
            return false;
        if (object->guid == kAsfData && (broadcast || unknownSize(quint64(object->length), 8))) {
            if (packet <= 0)
                return false;
            qint64 p = at + 50;
            if ((size - p) % packet == 0)
                return false; // whole packets up to the file's end
            for (; p < size; p += packet) {
                if (!f.seek(p) || indexes.contains(f.read(16)))
                    break;
                if (p + packet > size)
                    return true;
            }
            at = p;
            continue;
        }
        if (at + object->length > size)
            return true;
        at += object->length;
    }
    return false;
}

// A Matroska file (MKV, WebM): its segment's size where it is known; where it is not (a file
// written as a stream), every element in it one after another: one of known size must end within
// the file, one of unknown size (a cluster of a live stream) holds those that follow.
bool matroskaShort(QFile &f)
{
    const qint64 size = f.size();
    bool cut = false;
    const std::optional<Element> header = readElement(f, &cut);
    if (!header)
        return cut;
    if (header->size < 0)
        return false;
    if (header->start + header->size > size)
        return true;
    if (!f.seek(header->start + header->size))
        return false;
    const std::optional<Element> segment = readElement(f, &cut);
    if (!segment)
        return cut;
    if (segment->id != kMatroskaSegment)
        return false;
    if (segment->size >= 0)
        return segment->start + segment->size > size;
    for (qint64 at = segment->start; at < size;) {
        if (!f.seek(at))
            return false;
        const std::optional<Element> e = readElement(f, &cut);
        if (!e)
            return cut;
        if (e->size >= 0 && e->start + e->size > size)
            return true;
        at = e->size < 0 ? e->start : e->start + e->size;
    }
    return false;
}

// An FLV: the file size its metadata states, where it states one (a file written to a pipe states
// 0); else its last tag, each tag being a header of 11 bytes, its data and its size again in 4
// bytes: the size that ends the file points at the last tag's start, unless that tag was cut, and
// then the tags from the first on find it.
bool flvShort(QFile &f)
{
    const qint64 size = f.size();
    if (const std::optional<FlvMetadata> metadata = flvMetadata(f)) {
        const std::optional<QByteArray> member = Amf(metadata->object).member("filesize");
        const std::optional<double> stated = member ? Amf(*member).number() : std::nullopt;
        if (stated && *stated > size)
            return true;
        if (stated && qint64(*stated) == size)
            return false;
    }
    if (!f.seek(0))
        return false;
    const QByteArray head = f.read(9);
    if (head.size() < 9 || !head.startsWith("FLV"))
        return false;
    const qint64 first = qint64(bigEndian(head, 5, 4)) + 4;
    auto tagAt = [&](qint64 at) {
        const QByteArray tag = f.seek(at) ? f.read(11) : QByteArray();
        return tag.size() == 11 && QList<int>{8, 9, 18}.contains(uchar(tag[0]) & 0x1f) ? std::optional<qint64>(bigEndian(tag, 1, 3)) : std::nullopt;
    };
    if (size >= first + 4 && f.seek(size - 4)) {
        const qint64 last = qint64(bigEndian(f.read(4), 0, 4)), at = size - 4 - last;
        if (last >= 11 && at >= first && tagAt(at) == last - 11)
            return false;
    }
    for (qint64 at = first; at < size;) {
        if (at + 11 > size)
            return true;
        const std::optional<qint64> data = tagAt(at);
        if (!data)
            return false; // what is no tag is not ours to judge
        const qint64 end = at + 11 + *data;
        if (end > size || (end < size && end + 4 > size))
            return true;
        at = end + 4;
    }
    return false;
}

// The last pack of a program stream, with the packets in it, each of which states its length: one
// that runs past the file's end. A pack is found by its start code, which the packets' payloads
// do not hold but by chance; what does not read as a pack is not judged.
bool programStreamShort(QFile &f)
{
    const qint64 size = f.size();
    const qint64 from = std::max<qint64>(0, size - (256 << 10));
    if (!f.seek(from))
        return false;
    const QByteArray tail = f.readAll();
    const qsizetype pack = tail.lastIndexOf(QByteArray::fromHex("000001ba"));
    if (pack < 0)
        return false;
    qsizetype at = pack + 4;
    if (at >= tail.size())
        return true;
    if ((uchar(tail.at(at)) & 0xc0) == 0x40) { // MPEG-2: ten bytes and its stuffing
        if (at + 10 > tail.size())
            return true;
        at += 10 + (uchar(tail.at(at + 9)) & 7);
    } else if ((uchar(tail.at(at)) & 0xf0) == 0x20) { // MPEG-1: eight bytes
        at += 8;
    } else {
        return false;
    }
    while (at < tail.size()) {
        if (at + 4 > tail.size())
            return true;
        if (tail.at(at) != 0 || tail.at(at + 1) != 0 || tail.at(at + 2) != 1)
            return false;
        const uchar code = uchar(tail.at(at + 3));
        if (code == 0xb9) // the program's end
            return false;
        if (code < 0xbb)
            return false;
        if (at + 6 > tail.size())
            return true;
        at += 6 + (uchar(tail.at(at + 4)) << 8 | uchar(tail.at(at + 5)));
    }
    return at > tail.size();
}

// An MP4 (MOV) in fragments, as a camera, a screen recorder or a live stream writes it: a row of
// boxes, each its size and type (a size of 1: a 64-bit size follows; 0: to the file's end), the
// moov followed by fragments, each a moof that states its samples and the mdat that holds them.
// One after the first moof (or that moof) must end within the file: ffmpeg reads the fragments it
// finds and quietly ends before a cut one. Without fragments, the moov states every sample, and
// ffmpeg's reading says where the file ends short.
bool mp4Short(QFile &f)
{
    const qint64 size = f.size();
    bool fragments = false;
    for (qint64 at = 0; at < size;) {
        if (!f.seek(at))
            return false;
        const QByteArray head = f.read(16);
        if (head.size() < 8)
            return fragments;
        const QByteArray type = head.mid(4, 4);
        if (!std::all_of(type.cbegin(), type.cend(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            return false; // what is no box is not ours to judge
        fragments = fragments || type == "moof";
        qint64 length = qint64(bigEndian(head, 0, 4));
        if (length == 1) {
            if (head.size() < 16)
                return fragments;
            length = qint64(bigEndian(head, 8, 8));
        } else if (length == 0) {
            return false; // it runs to the file's end
        }
        if (length < 8)
            return false;
        if (at + length > size)
            return fragments;
        at += length;
    }
    return false;
}

// A Core Audio file (CAF): "caff", its version and flags, then chunks, each its type and a signed
// 64-bit size (big-endian) after those 12 bytes; the audio data's size is -1 where its writer did
// not know it (to the file's end).
bool cafShort(QFile &f)
{
    const qint64 size = f.size();
    for (qint64 at = 8; at < size;) {
        if (!f.seek(at))
            return false;
        const QByteArray head = f.read(12);
        if (head.size() < 12)
            return true;
        const qint64 length = qint64(bigEndian(head, 4, 8));
        if (length < 0)
            return false;
        if (at + 12 + length > size)
            return true;
        at += 12 + length;
    }
    return false;
}

// A Wave64 file (W64): the GUID of its riff chunk and its size, the whole file's (little-endian,
// 64 bits, these 24 bytes counted), the GUID of its wave; then chunks, each a GUID and a size
// that counts its 24 bytes, padded to 8 bytes.
bool w64Short(QFile &f)
{
    const qint64 size = f.size();
    const QByteArray head = f.read(40);
    if (head.size() < 40)
        return false;
    const quint64 stated = littleEndian(head, 16, 8);
    if (!unknownSize(stated, 8) && stated > quint64(size))
        return true;
    for (qint64 at = 40; at < size;) {
        if (!f.seek(at))
            return false;
        const QByteArray chunk = f.read(24);
        if (chunk.size() < 24)
            return true;
        const quint64 length = littleEndian(chunk, 16, 8);
        if (unknownSize(length, 8))
            return false;
        if (length < 24)
            return false;
        if (at + qint64(length) > size)
            return true;
        at += (qint64(length) + 7) / 8 * 8;
    }
    return false;
}

} // namespace

bool shortOfBytes(const QString &file, const QString &format)
{
    const QStringList names = format.split(QLatin1Char(','));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (names.contains(QLatin1String("avi")) || names.contains(QLatin1String("wav")))
        return chunksShort(f, false);
    if (names.contains(QLatin1String("aiff")))
        return chunksShort(f, true);
    if (names.contains(QLatin1String("asf")))
        return asfShort(f);
    if (names.contains(QLatin1String("matroska")))
        return matroskaShort(f);
    if (names.contains(QLatin1String("flv")))
        return flvShort(f);
    if (names.contains(QLatin1String("mpeg")))
        return programStreamShort(f);
    if (names.contains(QLatin1String("mov")))
        return mp4Short(f);
    if (names.contains(QLatin1String("caf")))
        return cafShort(f);
    if (names.contains(QLatin1String("w64")))
        return w64Short(f);
    return false;
}

} // namespace stubmedia
