#include "MediaTools.h"
#include "MediaRuns.h"

#include "Children.h"

#include "files/SizeTime.h"
#include "log/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace stubmedia {

// The texts of the lines ffmpeg logged as errors (the programs here run it with "-loglevel
// level+info", which tags each line with its level).
static QStringList errorLines(const QByteArray &log)
{
    QStringList texts;
    for (const QByteArray &raw : log.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        for (const QLatin1String tag : {QLatin1String("[error] "), QLatin1String("[fatal] ")}) {
            const qsizetype at = line.indexOf(tag);
            if (at >= 0 && !line.mid(at + tag.size()).trimmed().isEmpty())
                texts << line.mid(at + tag.size()).trimmed();
        }
    }
    return texts;
}

// The line that says why a run failed: ffmpeg's first error, not its closing "Conversion
// failed!"; else the last line that is not just information, as ffprobe writes only its errors.
static QString failureLine(const QByteArray &log)
{
    for (const QString &text : errorLines(log))
        if (text != QLatin1String("Conversion failed!"))
            return text;
    static const QRegularExpression tagged(QStringLiteral("^(?:\\[[^\\]]*\\] )?\\[(info|verbose|debug|trace|warning)\\] ?(.*)$"));
    const QList<QByteArray> lines = log.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromUtf8(it->trimmed());
        const QRegularExpressionMatch m = tagged.match(line);
        if (m.hasMatch() && m.captured(1) != QLatin1String("warning"))
            continue;
        const QString text = m.hasMatch() ? m.captured(2).trimmed() : line;
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

static QString signalName(int signal)
{
    const char *abbreviation = sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(signal);
}

// `fed`'s bytes written to a process's standard input as it reads them: up to 16 MB ahead, which
// QProcess writes while it waits for the process's output; the input is closed after the last.
class Feeder
{
public:
    Feeder(QProcess &p, const FedBytes *fed) : m_p(p), m_fed(fed)
    {
        if (m_fed) {
            m_file.setFileName(m_fed->file);
            m_open = m_file.open(QIODevice::ReadOnly);
        }
    }
    bool opened() const { return !m_fed || m_open; }
    void topUp()
    {
        while (m_fed && m_p.bytesToWrite() < (16 << 20)) {
            // Done, or the process has closed its end (it read all it needs).
            if (m_range == m_fed->ranges.size() || m_p.error() == QProcess::WriteError) {
                m_p.closeWriteChannel();
                m_fed = nullptr;
                return;
            }
            const QPair<qint64, qint64> &range = m_fed->ranges.at(m_range);
            const qint64 at = std::max(range.first, m_at);
            const QByteArray block = at < range.second && m_file.seek(at) ? m_file.read(std::min<qint64>(1 << 20, range.second - at)) : QByteArray();
            if (block.isEmpty()) { // the range given, or the file ends
                ++m_range;
                m_at = 0;
            } else if (m_p.write(block) == block.size()) {
                m_at = at + block.size();
            } else {
                m_range = m_fed->ranges.size();
            }
        }
    }

private:
    QProcess &m_p;
    const FedBytes *m_fed;
    QFile m_file;
    bool m_open = false;
    qsizetype m_range = 0;
    qint64 m_at = 0;
};

ToolRun runTool(const QString &name, const QStringList &args, const std::function<void(const QByteArray &)> &onLine, const FedBytes *fed)
{
    ToolRun r;
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        r.error = name + QStringLiteral(" 未找到");
        return r;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    Feeder feeder(p, fed);
    if (!feeder.opened()) {
        r.error = QStringLiteral("无法读取 ") + QFileInfo(fed->file).fileName();
        return r;
    }
    if (!fed)
        p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(10000)) {
        r.error = name + QStringLiteral(" 无法启动: ") + p.errorString();
        return r;
    }
    const qint64 pid = p.processId();
    stubchildren::add(pid);
    QByteArray pending;
    while (p.state() != QProcess::NotRunning) {
        feeder.topUp();
        p.waitForReadyRead(fed ? 50 : 200);
        const QByteArray chunk = p.readAllStandardOutput();
        r.err += p.readAllStandardError();
        if (onLine) {
            pending += chunk;
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                onLine(pending.left(nl).trimmed());
                pending.remove(0, nl + 1);
            }
        } else {
            r.out += chunk;
        }
    }
    p.waitForFinished(-1);
    stubchildren::remove(pid);
    r.out += p.readAllStandardOutput();
    r.err += p.readAllStandardError();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (r.ok)
        return r;
    // Ended by a signal: at once, or, for a terminate, interrupt or hang-up, ffmpeg finishes its
    // output, logs "received signal N" and exits with 255. Whatever it logged before is no reason.
    static const QRegularExpression received(QStringLiteral("received signal (\\d+)"));
    const QRegularExpressionMatch m = received.match(QString::fromUtf8(r.err));
    if (p.exitStatus() == QProcess::CrashExit)
        r.signal = p.exitCode();
    else if (m.hasMatch())
        r.signal = m.captured(1).toInt();
    QString why = r.signal ? name + QStringLiteral(" 被信号 ") + signalName(r.signal) + QStringLiteral(" 结束") : failureLine(r.err);
    if (why.isEmpty())
        why = QStringLiteral("退出码 %1").arg(p.exitCode());
    r.error = name + QStringLiteral(" 执行失败: ") + why;
    return r;
}

// ffmpeg's own switches first: no banner or statistics, every log line tagged with its level
// (see errorLines), outputs overwritten. An output that could not be finished fails the run even
// when ffmpeg exits with 0, as it does when the end of a file cannot be written (a disk that
// filled up just then). A disk that is full is said in the user's words, with the folder of the
// output (the last argument) and what to do, not in ffmpeg's ("av_interleaved_write_frame(): No
// space left on device").
ToolRun runFfmpeg(const QStringList &args, const std::function<void(const QByteArray &)> &onLine, const FedBytes *fed)
{
    ToolRun r = runTool(QStringLiteral("ffmpeg"),
                        QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-loglevel"),
                                    QStringLiteral("level+info"), QStringLiteral("-y")}
                            + args,
                        onLine, fed);
    const QStringList errors = errorLines(r.err);
    if (r.ok) {
        for (const QString &text : errors) {
            if (text.startsWith(QLatin1String("Error writing trailer")) || text.startsWith(QLatin1String("Error closing file"))) {
                r.ok = false;
                r.error = QStringLiteral("ffmpeg 执行失败: ") + text;
                break;
            }
        }
    }
    const bool full = std::any_of(errors.cbegin(), errors.cend(), [](const QString &text) { return text.contains(QLatin1String("No space left on device")); });
    if (!r.ok && !r.signal && full && !args.isEmpty())
        r.error = QStringLiteral("磁盘空间已满，无法写入 %1：请清理该磁盘，或换一个有空间的输出文件夹后重试")
                      .arg(QDir::toNativeSeparators(QFileInfo(args.last()).absolutePath()));
    return r;
}

QString clockText(double s)
{
    return duration_to_time(s).value_or(QStringLiteral("00:00:00"));
}

QString endedEarly(double seconds)
{
    return QStringLiteral("ffmpeg 执行失败: 源文件在 %1 处提前结束").arg(clockText(seconds));
}

// The line of ffmpeg's log that tells of a damaged input: a "partial file" of the demuxer, else
// its first error.
static QString damageLine(const QByteArray &log)
{
    const QStringList errors = errorLines(log);
    for (const QString &text : errors)
        if (text.contains(QLatin1String("partial file")))
            return text;
    for (const QString &text : errors)
        if (text != QLatin1String("Conversion failed!"))
            return text;
    return QString();
}

// The seconds a file ffmpeg wrote holds; 0 when it holds nothing that can be read.
double writtenLength(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return 0;
    const ToolRun r = runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                          QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    return r.ok ? r.out.trimmed().toDouble() : 0;
}

// ffmpeg with "-progress pipe:1" reading `length` seconds of an input, from `origin` seconds into
// the picture (for the text): reports the share done, and fails when the input ends well before
// it, as a file cut short does while it still declares its whole length (ffmpeg logs the damage
// and writes what it could read). The progress gives the time of the last packet written, which
// for a picture without sound is its last frame's start less the encoder's delay (a cut of 5 s
// at 30 frames a second reports 4.9 s); when that falls short, `written` says what was really
// written, by default the length of the output file, the last argument.
ToolRun ffmpegReading(const QStringList &args, const Media &m, double origin, double length, const std::function<void(double)> &onPercent,
                      const std::function<double()> &written, const FedBytes *fed)
{
    int lastShown = -1;
    double reached = 0;
    ToolRun r = runFfmpeg(QStringList{QStringLiteral("-progress"), QStringLiteral("pipe:1")} + args, [&](const QByteArray &line) {
        if (!line.startsWith("out_time_us="))
            return;
        bool ok = false;
        const double done = line.mid(12).toDouble(&ok) / 1e6;
        if (!ok)
            return;
        reached = std::max(reached, done);
        const double percent = length > 0 ? std::clamp(done / length * 100.0, 0.0, 100.0) : 0.0;
        if (onPercent && int(percent) != lastShown) {
            lastShown = int(percent);
            onPercent(std::round(percent * 10) / 10);
        }
    }, fed);
    const double slack = m.fps > 0 ? std::max(0.1, 2 / m.fps) : 0.1;
    const QString damage = damageLine(r.err);
    const bool judged = r.ok || (!r.signal && damage.contains(QLatin1String("partial file")));
    if (judged && reached < length - slack && (written || !args.isEmpty()))
        reached = std::max(reached, written ? written() : writtenLength(args.last()));
    if (judged && reached < length - slack) {
        r.ok = false;
        r.error = endedEarly(origin + reached);
        // ffmpeg's own words on the damage are for the log, not for the user.
        if (!damage.isEmpty()) {
            const qsizetype input = args.indexOf(QStringLiteral("-i"));
            trace(QStringLiteral("ZelvaroService: %1: %2: %3").arg(args.value(input + 1), r.error, damage));
        }
    }
    return r;
}

// The filter that puts the sound read from [from, to) (from the container's start) on the picture's
// time: silence from `from` until the sound begins and after it ends, to `to` and no further,
// counted in samples (the sound's first timestamp after a cut need not be 0). The silence after it
// is what the probe says is missing, and a little more: a source cut short still falls short.
QString onPictureTime(const Media &m, double from, double to)
{
    QString filter;
    if (m.sound && m.sound->start > from)
        filter = QStringLiteral("adelay=delays=%1:all=1,").arg((m.sound->start - from) * 1000, 0, 'f', 6);
    const double after = m.sound ? std::max(0.0, to - m.sound->end()) : 0.0;
    return filter
        + QStringLiteral("apad=pad_dur=%1,asetpts=N/SR/TB,atrim=duration=%2").arg(after + 0.1, 0, 'f', 6).arg(to - from, 0, 'f', 6);
}

// Seconds of sound in [from, to) (from the container's start): the span itself when the input has
// no sound, which ffmpeg then refuses anyway.
double soundLength(const Media &m, double from, double to)
{
    if (!m.sound)
        return to - from;
    return std::max(0.0, std::min(to, m.sound->end()) - std::max(from, m.sound->start));
}

// Stretches of speech between the silences that ffmpeg finds in the sound that goes with the
// picture, in seconds from its start; a single stretch (a sound without a pause) in stretches of
// 5 s; none where it is all silence. Fails as ffmpeg fails, on an input without sound too.
ToolRun speechSegments(const QString &file, const Media &m, QList<QPair<double, double>> *speech)
{
    const ToolRun r = ffmpegReading(soundReading(file, m.span.start, m.span.end(), QStringLiteral("silencedetect=noise=-30dB:d=0.4"))
                                        + QStringList{QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                                    m, 0, soundLength(m, m.span.start, m.span.end()));
    speech->clear();
    if (!r.ok)
        return r;
    // The sound ends with the picture, or before it.
    const double duration = m.sound ? std::clamp(m.sound->end() - m.span.start, 0.0, m.duration()) : m.duration();
    static const QRegularExpression startRe(QStringLiteral("silence_start: (-?[0-9.]+)"));
    static const QRegularExpression endRe(QStringLiteral("silence_end: (-?[0-9.]+)"));
    double cursor = 0;
    for (const QByteArray &raw : r.err.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (auto sm = startRe.match(line); sm.hasMatch()) {
            const double s = std::clamp(sm.captured(1).toDouble(), 0.0, duration);
            if (s - cursor > 0.3)
                speech->append({cursor, s});
        } else if (auto em = endRe.match(line); em.hasMatch()) {
            cursor = std::clamp(em.captured(1).toDouble(), 0.0, duration);
        }
    }
    if (duration - cursor > 0.3)
        speech->append({cursor, duration});
    if (speech->size() == 1) {
        const auto [from, to] = speech->takeFirst();
        for (double t = from; t < to; t += 5)
            speech->append({t, std::min(to, t + 5)});
    }
    return r;
}

QString srtTime(double s)
{
    const qint64 ms = qint64(std::llround(s * 1000));
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace stubmedia
