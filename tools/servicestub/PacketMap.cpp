#include "PacketMap.h"
#include "MediaRuns.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace stubmedia {

// How long before a part the sound is read: a decoder's first frame after a cut into its stream
// may be lost (a frame begun in the packet before) or off (AAC's overlap), and the frames a
// decoder keeps back come out at the end. How long after its end the packets are read: the sound
// may lie later in the file than the picture of its time.
static constexpr double kSoundLead = 0.1;
static constexpr double kTail = 0.5;

// The containers whose packets carry their own times, which a reading may begin within.
static const QStringList kCarryTimes{QStringLiteral("mpeg"), QStringLiteral("mpegts"), QStringLiteral("flv")};

std::optional<PacketMap> packetMap(const QString &file, QString *error)
{
    // The packets only where they are of use: listing them reads the whole file.
    const ToolRun format = runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                               QStringLiteral("format=format_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    const bool packets = kCarryTimes.contains(QString::fromLatin1(format.out.trimmed()));
    const ToolRun r = runTool(QStringLiteral("ffprobe"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("format=format_name,start_time:stream=index,id,codec_type")
                                   + (packets ? QStringLiteral(":packet=stream_index,pts_time,dts_time,pos,flags") : QString()),
                               QStringLiteral("-of"), QStringLiteral("compact=nk=0"), file});
    if (!r.ok) {
        *error = r.error;
        return std::nullopt;
    }
    PacketMap map;
    map.size = QFileInfo(file).size();
    map.head = map.size;
    QHash<int, qint64> lastPos; // of each stream: a packet without a place of its own lies in its stream's last
    for (const QByteArray &line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('|');
        QHash<QByteArray, QByteArray> value;
        for (qsizetype i = 1; i < fields.size(); ++i)
            if (const qsizetype eq = fields.at(i).indexOf('='); eq > 0)
                value.insert(fields.at(i).left(eq), fields.at(i).mid(eq + 1));
        const QByteArray &section = fields.first();
        if (section == "packet") {
            Packet p;
            bool ok = false;
            p.stream = value.value("stream_index").toInt(&ok);
            if (!ok)
                continue;
            p.time = value.value("pts_time").toDouble(&p.timed);
            p.shown = p.timed;
            bool decoded = false;
            const double dts = value.value("dts_time").toDouble(&decoded);
            if (p.shown && decoded)
                map.reorder[p.stream] = std::max(map.reorder.value(p.stream), p.time - dts);
            if (!p.timed) {
                p.time = dts;
                p.timed = decoded;
            }
            p.key = value.value("flags").startsWith('K');
            p.pos = value.value("pos").toLongLong(&ok);
            if (ok) {
                lastPos[p.stream] = p.pos;
                map.head = std::min(map.head, p.pos);
            } else {
                p.pos = lastPos.value(p.stream, -1);
            }
            map.packets << p;
        } else if (section == "stream" || section == "program") { // a transport stream's program lists its streams again
            const int index = value.value("index").toInt();
            if (const QByteArray id = value.value("id"); !id.isEmpty() && id != "N/A")
                map.ids.insert(index, QString::fromLatin1(id));
            if (value.value("codec_type") == "audio" && !map.sounds.contains(index))
                map.sounds << index;
        } else if (section == "format") {
            map.format = QString::fromLatin1(value.value("format_name"));
            map.start = value.value("start_time").toDouble();
        }
    }
    std::sort(map.sounds.begin(), map.sounds.end());
    return map;
}

bool PacketMap::readableFromWithin(int picture) const
{
    if (!kCarryTimes.contains(format))
        return false;
    bool keyframe = false;
    QHash<int, double> latest;
    for (const Packet &p : packets) {
        if (p.stream != picture && !sounds.contains(p.stream))
            continue;
        if (p.pos < 0)
            return false;
        keyframe = keyframe || (p.stream == picture && p.key && p.timed);
        if (!p.timed)
            continue;
        // A frame shown before those decoded ahead of it goes back a little; a clock that starts
        // again (its 33 bits run out, a recording joined) goes back further.
        if (latest.contains(p.stream) && p.time < latest.value(p.stream) - 1)
            return false;
        latest[p.stream] = std::max(p.time, latest.value(p.stream, p.time));
    }
    return keyframe;
}

std::optional<PacketMap::Entry> PacketMap::entryBefore(int picture, double t, double slack) const
{
    std::optional<Entry> entry;
    double shown = -std::numeric_limits<double>::infinity(); // the latest frame decoded so far
    for (const Packet &p : packets) {
        if (p.stream != picture || !p.timed)
            continue;
        if (p.key && p.time + (p.shown ? 0.0 : reorder.value(picture)) <= t + slack && shown < t)
            entry = Entry{p.pos, t - p.time};
        shown = std::max(shown, p.time);
        if (p.time > t + slack + 1) // the times go back no further (readableFromWithin)
            break;
    }
    if (!entry)
        return entry;
    for (const int sound : sounds) {
        const auto first = std::find_if(packets.cbegin(), packets.cend(), [&](const Packet &p) { return p.stream == sound && p.timed && p.time >= t - kSoundLead; });
        if (first != packets.cend())
            entry->pos = std::min(entry->pos, first->pos);
    }
    return entry;
}

qint64 PacketMap::endAfter(int picture, double t) const
{
    qsizetype last = -1;
    for (qsizetype i = 0; i < packets.size(); ++i) {
        const Packet &p = packets.at(i);
        if ((p.stream == picture || sounds.contains(p.stream)) && p.timed && p.time < t + kTail)
            last = i;
    }
    if (last < 0)
        return head;
    for (qsizetype i = last + 1; i < packets.size(); ++i)
        if (packets.at(i).pos > packets.at(last).pos)
            return packets.at(i).pos;
    return size;
}

} // namespace stubmedia
