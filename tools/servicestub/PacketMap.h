#pragma once

// Where the packets of a file lie, as ffprobe lists them in one reading: for a split of a file
// without an index, whose parts are read side by side, each from a keyframe before it, its bytes
// given to ffmpeg from there on (with the bytes before the first packet, which hold what a reader
// needs first: an FLV's header and its codecs' set-up, a transport stream's tables).

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace stubmedia {

struct Packet
{
    int stream = -1;
    double time = 0;   // when it is shown, else decoded, in the container's own seconds
    bool timed = false;
    bool shown = false; // its time is when it is shown, not when it is decoded
    bool key = false;
    qint64 pos = -1;   // where it begins: the start of the container's packet that holds it
};

struct PacketMap
{
    QString format;            // ffmpeg's name of the container ("mpeg", "mpegts", "flv")
    double start = 0;          // the container's start, which the cuts count from
    qint64 size = 0;           // bytes
    qint64 head = 0;           // the bytes before the first packet
    QHash<int, QString> ids;   // a stream's id in its container, where it has one
    QList<int> sounds;         // the sound streams
    QHash<int, double> reorder; // of each stream, the longest a packet is shown after it is decoded
    QList<Packet> packets;     // in the file's order

    // Whether a reading may begin later in the file, from a packet of the picture `picture`: a
    // container whose packets carry their own times (an MPEG program or transport stream, an
    // FLV), each packet's place known, the times going on without a jump back.
    bool readableFromWithin(int picture) const;
    // Where a reading that is to give the picture `picture` from `t` (the container's seconds) on,
    // and the sound from a little before, begins: at the last keyframe shown by `t` (within
    // `slack`) after which every later frame is decoded, or earlier for the sound; and how long
    // before `t` that keyframe is shown. A keyframe that states only when it is decoded (a
    // program stream's that begins inside a packet of the frame before) may be shown as long
    // after that as any packet of its stream is.
    struct Entry
    {
        qint64 pos = 0;
        double lead = 0;
    };
    std::optional<Entry> entryBefore(int picture, double t, double slack) const;
    // Where a reading that gives the picture `picture` and the sound up to `t` may end: after the
    // last of their packets timed before it, and a little more.
    qint64 endAfter(int picture, double t) const;
};

// The packets of `file`, where its container is one a reading may begin within (else its
// container and its streams alone); nothing when ffprobe cannot read it, and its reason in
// `error`.
std::optional<PacketMap> packetMap(const QString &file, QString *error);

} // namespace stubmedia
