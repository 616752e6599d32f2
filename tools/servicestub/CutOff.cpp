#include "CutOff.h"

#include "ContainerBytes.h"

#include <QFile>

namespace stubmedia {

namespace {

// The RIFF chunks an AVI is made of (one, or more past a gigabyte), each with its size: one that
// runs past the file's end.
bool aviShort(QFile &f)
{
    const qint64 size = f.size();
    for (qint64 at = 0; at + 8 <= size;) {
        if (!f.seek(at))
            return false;
        const QByteArray head = f.read(8);
        if (head.size() < 8 || !head.startsWith("RIFF"))
            return false; // what follows is not ours to judge
        const qint64 length = qint64(littleEndian(head, 4, 4));
        if (at + 8 + length > size)
            return true;
        at += 8 + length + (length & 1);
    }
    return false;
}

// The file size an ASF file's properties state, unless it is marked as a broadcast (whose size is
// not known when the header is written).
bool asfShort(QFile &f)
{
    static const QByteArray properties = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
    const std::optional<AsfObject> header = asfObjectAt(f, 0);
    if (!header || header->guid != kAsfHeader)
        return false;
    const qint64 end = std::min(f.size(), header->length);
    for (qint64 at = 30; at + 24 <= end;) {
        const std::optional<AsfObject> object = asfObjectAt(f, at);
        if (!object)
            return false;
        if (object->guid == properties) {
            const QByteArray body = f.read(80);
            if (body.size() < 80)
                return false;
            const bool broadcast = littleEndian(body, 64, 4) & 1;
            return !broadcast && qint64(littleEndian(body, 16, 8)) > f.size();
        }
        at += object->length;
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

} // namespace

bool shortOfBytes(const QString &file, const QString &format)
{
    const QStringList names = format.split(QLatin1Char(','));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (names.contains(QLatin1String("avi")))
        return aviShort(f);
    if (names.contains(QLatin1String("asf")))
        return asfShort(f);
    if (names.contains(QLatin1String("mpeg")))
        return programStreamShort(f);
    return false;
}

} // namespace stubmedia
