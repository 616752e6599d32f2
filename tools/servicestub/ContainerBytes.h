#pragma once

// What the readers of a container's own bytes (CutOff.cpp, SeekIndex.cpp) share: little- and
// big-endian numbers, the objects an ASF (WMV, WMA) file is made of, Matroska's elements and an
// FLV's metadata.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <optional>

namespace stubmedia {

// The `size` bytes of `bytes` from `at` on, which it holds, as a little- or big-endian number.
quint64 littleEndian(const QByteArray &bytes, qsizetype at, int size);
quint64 bigEndian(const QByteArray &bytes, qsizetype at, int size);

// An ASF file is a row of objects, each a GUID and its length (with these 24 bytes); the header
// object comes first, and its own objects follow its first 30 bytes. The data object follows it.
extern const QByteArray kAsfHeader;
extern const QByteArray kAsfData;

struct AsfObject
{
    QByteArray guid;
    qint64 length = 0;
};

// The object that begins `at` bytes into `f`, as its GUID and length say (it may run past the
// file's end), the file positioned after them; nothing where none does.
std::optional<AsfObject> asfObjectAt(QFile &f, qint64 at);

// Matroska's elements: an ID and a size, each a variable-length number; a size of all ones is
// unknown (a file written as a stream).
struct Element
{
    quint32 id = 0;
    qint64 start = 0; // of its data
    qint64 size = -1; // -1: unknown
};

constexpr quint32 kMatroskaSegment = 0x18538067;

// The element at `f`'s position, the file positioned at its data; nothing where none is, and then
// `cut` (when given) says whether the file ended inside its ID or size.
std::optional<Element> readElement(QFile &f, bool *cut = nullptr);

// An FLV's script data (AMF0), read as far as its metadata needs: each call reads one value,
// nothing when it is not of the kind asked for or runs past the end.
class Amf
{
public:
    explicit Amf(const QByteArray &bytes) : m_bytes(bytes) {}
    // A text ("onMetaData").
    std::optional<QByteArray> text();
    // A number.
    std::optional<double> number();
    // An object's or a named array's value under `key`, as its own bytes.
    std::optional<QByteArray> member(const QByteArray &key);
    // A strict array of numbers.
    std::optional<QList<double>> numbers();
    // Any value.
    bool skip();

private:
    bool members(const QByteArray &key, std::optional<QByteArray> *found);
    std::optional<quint64> take(int bytes);
    std::optional<QByteArray> name(int lengthBytes);
    QByteArray m_bytes;
    qint64 m_at = 0;
};

// The "onMetaData" an FLV's first tag holds: its object (read by Amf) and where that tag's data
// ends in the file; nothing where the file has none.
struct FlvMetadata
{
    QByteArray object;
    qint64 end = 0;
};
std::optional<FlvMetadata> flvMetadata(QFile &f);

} // namespace stubmedia
