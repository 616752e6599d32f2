#include "ServiceStub.h"

#include "Children.h"

#include "files/SizeTime.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSize>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

using standin::HttpRequest;
using standin::HttpResponse;

namespace {

HttpResponse wireJson(const JsonValue &v, int status = 200)
{
    HttpResponse r = HttpResponse::bytes(v.dumpUtf8(), "application/json");
    r.status = status;
    return r;
}

// ---- helper programs (found through PATH, which the client starts with the service's ffmpeg) ----

struct ToolRun
{
    bool ok = false;
    QString error;
    QByteArray out;
    QByteArray err;
    int signal = 0; // the signal that ended the run, if one did
};

// The texts of the lines ffmpeg logged as errors (the programs here run it with "-loglevel
// level+info", which tags each line with its level).
QStringList errorLines(const QByteArray &log)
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
QString failureLine(const QByteArray &log)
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

QString signalName(int signal)
{
    const char *abbreviation = sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(signal);
}

ToolRun runTool(const QString &name, const QStringList &args, const std::function<void(const QByteArray &)> &onLine = {})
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
        p.waitForReadyRead(200);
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
// filled up just then).
ToolRun runFfmpeg(const QStringList &args, const std::function<void(const QByteArray &)> &onLine = {})
{
    ToolRun r = runTool(QStringLiteral("ffmpeg"),
                        QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-loglevel"),
                                    QStringLiteral("level+info"), QStringLiteral("-y")}
                            + args,
                        onLine);
    if (r.ok) {
        for (const QString &text : errorLines(r.err)) {
            if (text.startsWith(QLatin1String("Error writing trailer")) || text.startsWith(QLatin1String("Error closing file"))) {
                r.ok = false;
                r.error = QStringLiteral("ffmpeg 执行失败: ") + text;
                break;
            }
        }
    }
    return r;
}

QString clockText(double s)
{
    return duration_to_time(s).value_or(QStringLiteral("00:00:00"));
}

// Stretches of an input in seconds from the container's start, where ffmpeg's -ss counts from.
struct Span
{
    double start = 0;
    double length = 0;
    double end() const { return start + length; }
};

// What the jobs need to know of an input. A video's jobs work on its picture's span, the length
// its card shows, whatever the container or the sound around it last: a source whose streams
// begin 5 s into the file, a sound that runs on after the picture.
struct Media
{
    Span span;                 // the picture's; the whole file without one
    std::optional<Span> sound; // the first sound stream's
    double fps = 0;            // 0: no video stream, or no known rate
    int width = 0;             // the picture as shown (turned by its rotation); 0: no video
    int height = 0;
    double duration() const { return span.length; }
};

double rate(const QString &fraction)
{
    const QStringList parts = fraction.split(QLatin1Char('/'));
    const double num = parts.value(0).toDouble();
    const double den = parts.size() > 1 ? parts.at(1).toDouble() : 1.0;
    return num > 0 && den > 0 ? num / den : 0.0;
}

std::optional<Media> probeMedia(const QString &file)
{
    const ToolRun r = runTool(QStringLiteral("ffprobe"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("format=duration,start_time:stream=codec_type,avg_frame_rate,r_frame_rate,start_time,duration,width,height"
                                              ":stream_tags=DURATION:stream_side_data=rotation:stream_disposition=attached_pic"),
                               QStringLiteral("-of"), QStringLiteral("json"), file});
    const std::optional<JsonValue> doc = r.ok ? JsonValue::parse(r.out) : std::nullopt;
    if (!doc)
        return std::nullopt;
    const JsonValue &format = (*doc)[QStringLiteral("format")];
    bool ok = false;
    const double fileLength = format[QStringLiteral("duration")].toString().toDouble(&ok);
    if (!ok || !(fileLength > 0))
        return std::nullopt;
    const double fileStart = format[QStringLiteral("start_time")].toString().toDouble();
    // A stream's span: its own length, else the one a Matroska file notes in its tags, else up to
    // the file's end.
    auto spanOf = [&](const JsonValue &stream) {
        Span s;
        s.start = std::max(0.0, stream[QStringLiteral("start_time")].toString().toDouble() - fileStart);
        bool known = false;
        s.length = stream[QStringLiteral("duration")].toString().toDouble(&known);
        if (!known || !(s.length > 0)) {
            const QStringList hms = stream[QStringLiteral("tags")][QStringLiteral("DURATION")].toString().split(QLatin1Char(':'));
            s.length = hms.size() == 3 ? hms.at(0).toDouble() * 3600 + hms.at(1).toDouble() * 60 + hms.at(2).toDouble() : 0;
        }
        if (!(s.length > 0))
            s.length = fileLength - s.start;
        return s;
    };
    Media m;
    m.span = Span{0, fileLength};
    bool video = false;
    for (const JsonValue &stream : (*doc)[QStringLiteral("streams")].items()) {
        const QString type = stream[QStringLiteral("codec_type")].toString();
        if (type == QLatin1String("audio") && !m.sound) {
            m.sound = spanOf(stream);
        } else if (type == QLatin1String("video") && !video && stream[QStringLiteral("disposition")][QStringLiteral("attached_pic")].toInt() == 0) {
            video = true;
            m.span = spanOf(stream);
            m.fps = rate(stream[QStringLiteral("avg_frame_rate")].toString());
            if (m.fps <= 0)
                m.fps = rate(stream[QStringLiteral("r_frame_rate")].toString());
            m.width = int(stream[QStringLiteral("width")].toInt());
            m.height = int(stream[QStringLiteral("height")].toInt());
            for (const JsonValue &side : stream[QStringLiteral("side_data_list")].items())
                if (std::abs(side[QStringLiteral("rotation")].toInt()) % 180 == 90)
                    std::swap(m.width, m.height);
        }
    }
    if (!video && m.sound)
        m.span = *m.sound;
    if (!(m.span.length > 0))
        return std::nullopt;
    return m;
}

// Where a cut at `t` seconds into the picture goes, in seconds from the container's start: a
// hundredth of a frame before the frame nearest `t`, so that this frame opens the later part and
// ends none of the earlier, whatever the rounding of the timestamps on the way; at the picture's
// end, its end.
double cutPoint(const Media &m, double t)
{
    if (t >= m.span.length)
        return m.span.end();
    if (m.fps <= 0)
        return m.span.start + std::max(0.0, t);
    const double frame = std::round(std::max(0.0, t) * m.fps);
    return std::max(0.0, m.span.start + (frame - 0.01) / m.fps);
}

// -ss and -t for reading [from, to) of an input, in seconds from the container's start.
QStringList window(double from, double to)
{
    QStringList args;
    if (from > 0)
        args << QStringLiteral("-ss") << QString::number(from, 'f', 6);
    return args << QStringLiteral("-t") << QString::number(to - from, 'f', 6);
}

// The line of ffmpeg's log that tells of a damaged input: a "partial file" of the demuxer, else
// its first error.
QString damageLine(const QByteArray &log)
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

// ffmpeg with "-progress pipe:1" reading `length` seconds of an input, from `origin` seconds into
// the picture (for the text): reports the share done, and fails when the input ends well before
// it, as a file cut short does while it still declares its whole length (ffmpeg logs the damage
// and writes what it could read).
ToolRun ffmpegReading(const QStringList &args, const Media &m, double origin, double length, const std::function<void(double)> &onPercent = {})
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
    });
    const double slack = m.fps > 0 ? std::max(0.1, 2 / m.fps) : 0.1;
    const QString damage = damageLine(r.err);
    if (reached < length - slack && (r.ok || (!r.signal && damage.contains(QLatin1String("partial file"))))) {
        r.ok = false;
        r.error = QStringLiteral("ffmpeg 执行失败: 源文件在 %1 处提前结束").arg(clockText(origin + reached));
        if (!damage.isEmpty())
            r.error += QStringLiteral(": ") + damage;
    }
    return r;
}

// How the cuts are encoded: fast enough for a long source (see docs/DEVELOPING.md), at about the
// quality and size of a usual source.
const QStringList kCutEncoding{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                               QStringLiteral("-crf"), QStringLiteral("23"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                               QStringLiteral("-c:a"), QStringLiteral("aac")};

// The seconds [from, to) of the picture (cut points, from the container's start) into `out`, the
// sound with it, cut at those frames: with -ss before -i and re-encoding, ffmpeg decodes from the
// keyframe before `from` and drops what lies before it; a copy would start at that keyframe.
ToolRun cutPart(const QString &source, const Media &m, double from, double to, const QString &out)
{
    return ffmpegReading(window(from, to) + QStringList{QStringLiteral("-i"), source, QStringLiteral("-sn"), QStringLiteral("-dn")} + kCutEncoding
                             + QStringList{out},
                         m, std::max(0.0, from - m.span.start), to - from);
}

// How many cuts run at once: one ffmpeg keeps only a few cores busy, so a quarter of the cores,
// two at least.
int cutsAtOnce(int count)
{
    return std::max(1, std::min(count, std::max(2, QThread::idealThreadCount() / 4)));
}

// The picture's size after 压缩至 `target`: its short side brought down to `target` and its long
// side in proportion, in even pixels as the 4:2:0 encoding needs; a picture no larger keeps its
// size (to the even pixel).
QSize compressedSize(int width, int height, qint64 target)
{
    const int side = int(std::clamp<qint64>(target, 2, 8000) / 2 * 2);
    const int shortSide = std::min(width, height), longSide = std::max(width, height);
    int s = std::max(2, shortSide / 2 * 2), l = std::max(2, longSide / 2 * 2);
    if (shortSide > side) {
        s = side;
        l = std::max(2, int(std::lround(double(longSide) * side / shortSide / 2)) * 2);
    }
    return width <= height ? QSize(s, l) : QSize(l, s);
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
// picture, in seconds from its start; fixed stretches when it finds no silence. Fails as ffmpeg
// fails, on an input without sound too.
ToolRun speechSegments(const QString &file, const Media &m, QList<QPair<double, double>> *speech)
{
    const ToolRun r = ffmpegReading(window(m.span.start, m.span.end())
                                        + QStringList{QStringLiteral("-i"), file, QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"),
                                                      QStringLiteral("-af"), QStringLiteral("silencedetect=noise=-30dB:d=0.4"), QStringLiteral("-f"),
                                                      QStringLiteral("null"), QStringLiteral("-")},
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
    if (speech->size() <= 1) {
        speech->clear();
        for (double t = 0; t < duration; t += 5)
            speech->append({t, std::min(duration, t + 5)});
    }
    while (speech->size() > 200)
        speech->removeLast();
    return r;
}

// Makes `folder` with the folders above it that are missing; those it made, the deepest first,
// go into `made` (a failed job removes them again while they are empty).
bool makeFolder(const QString &folder, QStringList *made)
{
    QStringList missing;
    for (QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo::exists(path);) {
        missing << path;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    if (!QDir().mkpath(folder))
        return false;
    *made = missing;
    return true;
}

void removeEmptyFolders(const QStringList &folders)
{
    for (const QString &folder : folders)
        if (!QDir().rmdir(folder))
            break;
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

const QStringList kCategories{QStringLiteral("自动识别"), QStringLiteral("直播带货"), QStringLiteral("演讲访谈"), QStringLiteral("知识科普"),
                              QStringLiteral("商业财经"), QStringLiteral("内容解说"), QStringLiteral("影视娱乐")};

} // namespace

ServiceStub::ServiceStub(const AesCrypto &cipher, const JsonValue &start, standin::HttpServer &server, PipeServer &pipe, TaskDb &db)
    : m_cipher(cipher), m_start(start), m_server(server), m_pipe(pipe), m_db(db)
{
    m_server.route("POST", QStringLiteral("/v1/ping"), [this](HttpRequest &r) { return ping(r); });
    m_server.route("POST", QStringLiteral("/v1/getshort"), [this](HttpRequest &r) { return getshort(r); });
    m_server.route("POST", QStringLiteral("/v1/getaudio"), [this](HttpRequest &r) { return getaudio(r); });
    installControl();
}

// ---- test control ----

namespace {

QString masked(const QString &value)
{
    return QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

void ServiceStub::installControl()
{
    // Every job request as received: {path, fields (names in order), values (token masked)}.
    m_server.route("GET", QStringLiteral("/_stub/jobs"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        return wireJson(JsonValue::array(m_jobs));
    });
    m_server.route("DELETE", QStringLiteral("/_stub/jobs"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        m_jobs.clear();
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    // The next job requests: {"hold": bool, "die": bool, "die-in-job": bool, "status": n, "body":
    // "raw text", "progress": [messages], "progress-pause-ms": n}; "die-in-job" ends the program
    // once a short job has written its record; a body (or a status) is answered instead of doing
    // the job; "progress" goes out on the pipe as soon as a job request arrives, before anything
    // else, with that pause between two messages. DELETE goes back to doing the jobs.
    m_server.route("POST", QStringLiteral("/_stub/answer"), [this](HttpRequest &req) {
        const std::optional<JsonValue> v = JsonValue::parse(req.body);
        if (!v || !v->isObject())
            return wireJson(JsonValue::object({{QStringLiteral("error"), "JSON object expected"}}), 400);
        Override o;
        o.hold = (*v)[QStringLiteral("hold")].toBool();
        o.die = (*v)[QStringLiteral("die")].toBool();
        o.dieInJob = (*v)[QStringLiteral("die-in-job")].toBool();
        o.canned = v->contains(QStringLiteral("body")) || v->contains(QStringLiteral("status"));
        o.status = int((*v)[QStringLiteral("status")].toInt(200));
        o.body = (*v)[QStringLiteral("body")].toString().toUtf8();
        o.progress = (*v)[QStringLiteral("progress")].items();
        o.progressPauseMs = int((*v)[QStringLiteral("progress-pause-ms")].toInt(0));
        QMutexLocker lock(&m_controlMutex);
        m_override = o;
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    m_server.route("DELETE", QStringLiteral("/_stub/answer"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        m_override = Override();
        ++m_releases;
        m_released.wakeAll();
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    // Lets the held jobs go on.
    m_server.route("POST", QStringLiteral("/_stub/release"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        ++m_releases;
        m_released.wakeAll();
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    // A port of this program on which 127.0.0.1 refuses connections: a listener on 127.0.0.2.
    m_server.route("POST", QStringLiteral("/_stub/refusing-port"), [](HttpRequest &) {
        quint16 port = 0;
        QMetaObject::invokeMethod(
            qApp,
            [&port] {
                auto *other = new QTcpServer(qApp);
                if (other->listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
                    port = other->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return wireJson(JsonValue::object({{QStringLiteral("port"), qint64(port)}}), port ? 200 : 500);
    });
}

std::optional<HttpResponse> ServiceStub::control(const QString &path, const Request &request, bool *dieInJob)
{
    const JsonValue &fields = request.fields;
    // Secrets are logged as digests only, in the values and in the payload's text.
    JsonValue values = JsonValue::object();
    QString payload = QString::fromUtf8(request.plain);
    for (const JsonValue::Member &m : fields.members()) {
        const bool secret = m.first == QLatin1String("token") || m.first == QLatin1String("deepseekapi");
        values.insert(m.first, secret ? JsonValue(masked(m.second.toString())) : m.second);
        if (secret && m.second.isString() && !m.second.toString().isEmpty())
            payload.replace(m.second.dump(), JsonValue(masked(m.second.toString())).dump());
    }
    Override o;
    {
        QMutexLocker lock(&m_controlMutex);
        o = m_override;
    }
    for (qsizetype i = 0; i < o.progress.size(); ++i) {
        if (i > 0 && o.progressPauseMs > 0)
            QThread::msleep(ulong(o.progressPauseMs));
        m_pipe.send(o.progress.at(i));
    }
    {
        QMutexLocker lock(&m_controlMutex);
        m_jobs.append(JsonValue::object({{QStringLiteral("path"), path},
                                         {QStringLiteral("fields"), JsonValue::fromQJson(QJsonArray::fromStringList(fields.keys()))},
                                         {QStringLiteral("values"), values},
                                         {QStringLiteral("payload"), payload}}));
        o = m_override;
        if (o.hold) {
            const quint64 seen = m_releases;
            while (m_releases == seen && !m_stopping)
                m_released.wait(&m_controlMutex, 100);
            o.die = m_override.die;
            o.dieInJob = m_override.dieInJob;
            o.canned = m_override.canned;
            o.status = m_override.status;
            o.body = m_override.body;
        }
    }
    if (o.die) {
        m_pipe.send(JsonValue::object({{QStringLiteral("id"), "start"}, {QStringLiteral("message"), "任务开始"}}));
        std::_Exit(5);
    }
    if (dieInJob)
        *dieInJob = o.dieInJob;
    if (!o.canned)
        return std::nullopt;
    const bool isJson = JsonValue::parse(o.body).has_value();
    HttpResponse r = HttpResponse::bytes(o.body, isJson ? "application/json" : "text/plain; charset=utf-8");
    r.status = o.status;
    return r;
}

void ServiceStub::hang()
{
    while (!m_stopping)
        QThread::msleep(100);
}

// {"data": percent-encoded Base64 of the _aesCrypto ciphertext of the fields' JSON text}.
ServiceStub::Request ServiceStub::decode(const HttpRequest &req) const
{
    Request r;
    const std::optional<JsonValue> body = JsonValue::parse(req.body);
    if (!body || !body->isObject() || !(*body)[QStringLiteral("data")].isString()) {
        r.error = QStringLiteral("请求体无效");
        return r;
    }
    const QByteArray text = standin::percentDecode((*body)[QStringLiteral("data")].toString().toLatin1(), false);
    const std::optional<QByteArray> plain = m_cipher.decryptChecked(text);
    const std::optional<JsonValue> fields = plain ? JsonValue::parse(*plain) : std::nullopt;
    if (!fields || !fields->isObject()) {
        r.error = QStringLiteral("请求无法解密");
        return r;
    }
    r.fields = *fields;
    r.plain = *plain;
    if ((*fields)[QStringLiteral("token")].toString() != m_start[QStringLiteral("token")].toString()) {
        r.error = QStringLiteral("token 无效");
        return r;
    }
    r.ok = true;
    return r;
}

HttpResponse ServiceStub::refuse(const Request &r, bool shortJob) const
{
    if (shortJob)
        return wireJson(JsonValue::object({{QStringLiteral("state"), false}, {QStringLiteral("data"), JsonValue()}, {QStringLiteral("msg"), r.error}}), 403);
    return wireJson(JsonValue::object({{QStringLiteral("error"), r.error}, {QStringLiteral("data"), JsonValue()}}), 403);
}

HttpResponse ServiceStub::ping(HttpRequest &req)
{
    if (has("hang"))
        hang();
    if (has("slow-ping")) {
        bool ok = false;
        const int delay = qEnvironmentVariableIntValue("ZELVARO_SERVICESTUB_DELAY_MS", &ok);
        QThread::msleep(ulong(ok ? delay : 5000));
    }
    const Request r = decode(req);
    JsonValue echo = r.fields.isObject() ? r.fields : JsonValue::object();
    echo.remove(QStringLiteral("token"));
    const JsonValue answer = JsonValue::object({{QStringLiteral("status"), r.ok ? "ok" : "refused"},
                                                {QStringLiteral("pid"), QCoreApplication::applicationPid()},
                                                {QStringLiteral("fields"), JsonValue::fromQJson(QJsonArray::fromStringList(r.fields.keys()))},
                                                {QStringLiteral("token_ok"), r.ok},
                                                {QStringLiteral("echo"), echo}});
    if (++m_pings == 1 && has("exit-after-ping")) {
        QMetaObject::invokeMethod(qApp, [] { QTimer::singleShot(300, [] { std::_Exit(4); }); }, Qt::QueuedConnection);
    }
    return wireJson(answer, r.ok ? 200 : 403);
}

HttpResponse ServiceStub::getshort(HttpRequest &req)
{
    if (has("hang"))
        hang();
    const Request r = decode(req);
    if (!r.ok)
        return refuse(r, true);
    bool dieInJob = false;
    if (std::optional<HttpResponse> canned = control(req.path, r, &dieInJob))
        return *canned;
    QMutexLocker lock(&m_jobMutex);
    return wireJson(shortJob(r.fields, dieInJob));
}

HttpResponse ServiceStub::getaudio(HttpRequest &req)
{
    if (has("hang"))
        hang();
    const Request r = decode(req);
    if (!r.ok)
        return refuse(r, false);
    if (std::optional<HttpResponse> canned = control(req.path, r))
        return *canned;
    QMutexLocker lock(&m_jobMutex);
    return wireJson(audioJob(r.fields));
}

// ---- the short-video job ----

JsonValue ServiceStub::shortJob(const JsonValue &f, bool dieAfterRecord)
{
    const QString id = f[QStringLiteral("id")].toString();
    const QString outdir = f[QStringLiteral("outdir")].toString();
    const std::optional<JsonValue> video = JsonValue::parse(f[QStringLiteral("videoinfo")].toString().toUtf8());
    const std::optional<JsonValue> setting = JsonValue::parse(f[QStringLiteral("setting")].toString().toUtf8());
    QStringList folders; // the folders this job made, the deepest first
    QStringList files;   // what this job wrote, removed when it fails
    QStringList clipIds; // and the clips' rows
    auto failed = [&](const QString &why) {
        for (const QString &file : std::as_const(files))
            QFile::remove(file);
        removeEmptyFolders(folders);
        for (const QString &clipId : std::as_const(clipIds))
            m_db.deleteShort(clipId);
        m_db.finishLong(id, 3, 0, why);
        m_pipe.send(JsonValue::object({{QStringLiteral("id"), "error"}, {QStringLiteral("message"), QStringLiteral("创作失败：") + why}}));
        return JsonValue::object({{QStringLiteral("state"), false}, {QStringLiteral("data"), JsonValue()}, {QStringLiteral("msg"), "clip run error -10001"}});
    };
    if (id.isEmpty() || !video || !video->isObject() || !setting || !setting->isObject())
        return JsonValue::object({{QStringLiteral("state"), false}, {QStringLiteral("data"), JsonValue()}, {QStringLiteral("msg"), "clip run error -10002"}});

    const QString path = (*video)[QStringLiteral("path")].toString();
    const QString title = (*video)[QStringLiteral("title")].toString();
    const QString name = (*video)[QStringLiteral("name")].toString().isEmpty() ? QFileInfo(path).completeBaseName()
                                                                               : (*video)[QStringLiteral("name")].toString();
    const qint64 type = (*setting)[QStringLiteral("videoType")].toInt(1);
    const QString category = kCategories.value(int(type) - 1, kCategories.first());
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    m_db.upsertLong(id, title.isEmpty() ? name : title, path, now, 1, (*video)[QStringLiteral("picurl")].toString(), QString(),
                    JsonValue::object({{QStringLiteral("category"), category},
                                       {QStringLiteral("duration"), (*video)[QStringLiteral("duration")]},
                                       {QStringLiteral("setting"), *setting}}));

    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "jiexi"}, {QStringLiteral("message"), "正在解析视频内容…"}}));
    if (has("die-in-job") || dieAfterRecord)
        std::_Exit(5);
    if (has("fail-jobs"))
        return failed(QStringLiteral("模型推理失败"));
    const std::optional<Media> media = probeMedia(path);
    if (!media)
        return failed(QStringLiteral("无法读取视频"));
    const double duration = media->duration();
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "deepprice"},
                                   {QStringLiteral("message"), QStringLiteral("本次创作预计消耗 DeepSeek 约 %1 元，费用由 DeepSeek 按用量收取。").arg(0.02 + duration / 600.0, 0, 'f', 2)}}));
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "chuangzuo"}, {QStringLiteral("message"), "开始创作短片"}}));

    const QString dir = QDir(outdir).filePath(QStringLiteral("智能短片/%1_%2").arg(name, id.left(8)));
    if (!makeFolder(dir, &folders))
        return failed(QStringLiteral("无法创建输出目录"));
    // Up to five clips of at most 30 s, one from each equal stretch of the video, from whole
    // second to whole second, so that a clip lasts what its label says.
    const int count = duration < 4 ? 1 : std::clamp(int(std::lround(duration / 10)), 2, 5);
    const double span = duration / count;
    static const QStringList templates{QStringLiteral("%1：这一段最值得看"), QStringLiteral("三分钟看懂%1的核心观点"),
                                       QStringLiteral("%1里被反复提起的一句话"), QStringLiteral("%1：高能片段合集"),
                                       QStringLiteral("关于%1，你可能忽略了这个细节")};
    // The clips are cut a few at once, each once its row is written (in their order, on this
    // thread), so that the rows name every file the job has begun. After a failure no more clips
    // are begun; the job fails with the first failed clip's reason once the others have ended.
    // "正在剪辑第 k/n 条短片": k - 1 clips are done.
    const int atOnce = cutsAtOnce(count);
    QSemaphore openings(atOnce); // one for each cut that may start
    QList<ToolRun> runs(count);
    std::atomic_bool stop{false};
    int done = 0;
    QMutex doneMutex; // the messages in the order of their numbers
    bool slow = false;
    const int slowDelay = qEnvironmentVariableIntValue("ZELVARO_SERVICESTUB_DELAY_MS", &slow);
    QString rowError;
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "jindu"}, {QStringLiteral("message"), QStringLiteral("正在剪辑第 1/%1 条短片").arg(count)}}));
    {
        QThreadPool pool;
        pool.setMaxThreadCount(atOnce);
        for (int i = 0; i < count; ++i) {
            openings.acquire();
            if (stop) {
                openings.release();
                break;
            }
            const double start = std::floor(i * span);
            double end = std::min(start + 30, std::floor(i + 1 == count ? duration : (i + 1) * span));
            if (end <= start) // a video under a second: all of it
                end = duration;
            const QString clip = QDir(dir).filePath(QStringLiteral("%1_%2.mp4").arg(name).arg(i + 1));
            const QString cover = QDir(dir).filePath(QStringLiteral("%1_%2.jpg").arg(name).arg(i + 1));
            files << clip << cover;
            // Until the clip is finished its record is still being created, so nobody shows it.
            const QByteArray seed = QCryptographicHash::hash((id + QString::number(i)).toUtf8(), QCryptographicHash::Md5);
            const double rating = std::round((9.7 - 0.4 * i - (uchar(seed.at(0)) % 4) * 0.1) * 10) / 10;
            const QString clipTitle = templates.at(i % templates.size()).arg(name);
            const JsonValue info = JsonValue::object(
                {{QStringLiteral("topic"), QStringLiteral("%1 第 %2 段：%3 至 %4 的内容").arg(category).arg(i + 1).arg(clockText(start), clockText(end))},
                 {QStringLiteral("timed"), clockText(end - start)},
                 {QStringLiteral("rating"), rating},
                 {QStringLiteral("tags"), JsonValue::array({category, QStringLiteral("精彩片段"), name})}});
            const QString clipId = QString::fromLatin1(seed.toHex());
            if (!m_db.upsertShort(clipId, id, clipTitle, QString::number(QDateTime::currentSecsSinceEpoch()), clip, clip, cover, cover, info)) {
                rowError = m_db.lastError();
                stop = true;
                openings.release();
                break;
            }
            clipIds << clipId;
            const double from = cutPoint(*media, start), to = cutPoint(*media, end);
            pool.start([&, i, from, to, clip, cover] {
                runs[i] = cutPart(path, *media, from, to, clip);
                if (runs[i].ok)
                    runs[i] = runFfmpeg({QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
                                         QStringLiteral("scale=-2:300"), cover});
                if (!runs[i].ok) {
                    stop = true;
                } else {
                    QMutexLocker lock(&doneMutex);
                    if (++done < count && !stop)
                        m_pipe.send(JsonValue::object({{QStringLiteral("id"), "jindu"},
                                                       {QStringLiteral("message"), QStringLiteral("正在剪辑第 %1/%2 条短片").arg(done + 1).arg(count)}}));
                }
                openings.release();
            });
            if (has("slow-clips"))
                QThread::msleep(ulong(slow ? slowDelay : 5000));
        }
        pool.waitForDone();
    }
    if (!rowError.isEmpty())
        return failed(rowError);
    const auto firstFailed = std::find_if(runs.cbegin(), runs.cend(), [](const ToolRun &r) { return !r.error.isEmpty(); });
    if (firstFailed != runs.cend())
        return failed(firstFailed->error);
    m_db.finishLong(id, 2, count, QString());
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "done"}, {QStringLiteral("message"), QStringLiteral("创作完成，共 %1 条短片").arg(count)}}));
    return JsonValue::object({{QStringLiteral("state"), "done"}, {QStringLiteral("data"), dir}, {QStringLiteral("msg"), "ok"}});
}

// ---- the media tools ----

JsonValue ServiceStub::audioJob(const JsonValue &f)
{
    const QString name = f[QStringLiteral("name")].toString();
    auto answer = [](const JsonValue &error, const JsonValue &data) {
        return JsonValue::object({{QStringLiteral("error"), error}, {QStringLiteral("data"), data}});
    };
    auto progress = [this](const QString &id, const QString &text) {
        m_pipe.send(JsonValue::object({{QStringLiteral("id"), id}, {QStringLiteral("message"), text}}));
    };
    if (has("die-in-job")) {
        progress(QStringLiteral("start"), QStringLiteral("任务开始"));
        std::_Exit(5);
    }
    if (has("fail-jobs"))
        return answer(QStringLiteral("模型推理失败"), JsonValue());

    if (name == QLatin1String("pipe_burst")) {
        // `id` and `text` ("{n}" is the message's number) change the messages for benchmarks.
        const qint64 count = f[QStringLiteral("count")].toInt(100);
        const QString id = f.contains(QStringLiteral("id")) ? f[QStringLiteral("id")].toString() : QStringLiteral("burst");
        const QString text = f.contains(QStringLiteral("text")) ? f[QStringLiteral("text")].toString() : QStringLiteral("第 {n} 条");
        for (qint64 i = 0; i < count; ++i)
            m_pipe.send(JsonValue::object({{QStringLiteral("id"), id},
                                           {QStringLiteral("message"), QString(text).replace(QStringLiteral("{n}"), QString::number(i))},
                                           {QStringLiteral("seq"), i}}));
        return answer(JsonValue(), count);
    }

    const QString input = f[name.startsWith(QLatin1String("mp4")) ? QStringLiteral("mp4_path") : QStringLiteral("in_wav")].toString();
    if (!QFileInfo(input).isFile())
        return answer(QStringLiteral("输入文件不存在"), JsonValue());
    const std::optional<Media> media = probeMedia(input);
    if (!media)
        return answer(QStringLiteral("无法读取输入文件"), JsonValue());
    const double duration = media->duration();
    // The folders made for the output file, removed with it after a failure while empty.
    QStringList madeFolders;
    // One output file made by ffmpeg: the path on success; on a failure ffmpeg's reason, and what it
    // wrote of the file is removed.
    auto oneFile = [&](const QString &out, const ToolRun &r) {
        if (r.ok)
            return answer(JsonValue(), out);
        QFile::remove(out);
        removeEmptyFolders(madeFolders);
        return answer(r.error, JsonValue());
    };
    // The sound of the picture's span (of the whole input without one), as it is: its rate and
    // its channels.
    auto soundTool = [&](const QString &out, const QStringList &filter, const QString &id, const QString &text) {
        makeFolder(QFileInfo(out).absolutePath(), &madeFolders);
        const ToolRun r = ffmpegReading(window(media->span.start, media->span.end())
                                            + QStringList{QStringLiteral("-i"), input, QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn")}
                                            + filter + QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), out},
                                        *media, 0, soundLength(*media, media->span.start, media->span.end()),
                                        [&](double p) { progress(id, text.arg(p)); });
        return oneFile(out, r);
    };

    if (name == QLatin1String("mp4_to_wav"))
        return soundTool(f[QStringLiteral("outpath")].toString(), {}, QStringLiteral("audio"), QStringLiteral("提取音频 %1%"));
    if (name == QLatin1String("mp4_to_cutting")) {
        // 平均分隔: `cutcount` parts of equal length that together are the whole picture, each
        // starting with the frame after the previous part's last.
        const QString outdir = f[QStringLiteral("outpath")].toString();
        const QString base = f[QStringLiteral("videoname")].toString().isEmpty() ? QFileInfo(input).completeBaseName()
                                                                                 : f[QStringLiteral("videoname")].toString();
        const int count = int(std::clamp<qint64>(f[QStringLiteral("cutcount")].toInt(3), 1, 99));
        QList<double> cuts;
        for (int i = 0; i <= count; ++i)
            cuts << cutPoint(*media, i * duration / count);
        for (int i = 1; i <= count; ++i)
            if (cuts.at(i) <= cuts.at(i - 1))
                return answer(QStringLiteral("视频太短，无法分隔为 %1 段").arg(count), JsonValue());
        QStringList made;
        if (!makeFolder(outdir, &made))
            return answer(QStringLiteral("无法创建输出目录"), JsonValue());
        QStringList parts;
        for (int i = 0; i < count; ++i)
            parts << QDir(outdir).filePath(QStringLiteral("%1_%2.mp4").arg(base).arg(i + 1));
        // A few parts at once, in their order: one ffmpeg keeps only a few cores busy. After a
        // failure the parts not started yet are left out. "正在分隔 k/n": k - 1 parts are done.
        QList<ToolRun> runs(count);
        std::atomic_bool failed{false};
        int done = 0;
        QMutex doneMutex; // the messages in the order of their numbers
        progress(QStringLiteral("cutting"), QStringLiteral("正在分隔 1/%1").arg(count));
        {
            QThreadPool pool;
            pool.setMaxThreadCount(cutsAtOnce(count));
            for (int i = 0; i < count; ++i)
                pool.start([&, i] {
                    if (failed)
                        return;
                    runs[i] = cutPart(input, *media, cuts.at(i), cuts.at(i + 1), parts.at(i));
                    if (!runs[i].ok) {
                        failed = true;
                        return;
                    }
                    QMutexLocker lock(&doneMutex);
                    if (++done < count && !failed)
                        progress(QStringLiteral("cutting"), QStringLiteral("正在分隔 %1/%2").arg(done + 1).arg(count));
                });
            pool.waitForDone();
        }
        if (failed) {
            for (const QString &part : std::as_const(parts))
                QFile::remove(part);
            removeEmptyFolders(made);
            const auto first = std::find_if(runs.cbegin(), runs.cend(), [](const ToolRun &r) { return !r.error.isEmpty(); });
            return answer(first->error, JsonValue());
        }
        progress(QStringLiteral("cutting"), QStringLiteral("分隔完成，共 %1 段").arg(count));
        return answer(JsonValue(), outdir);
    }
    if (name == QLatin1String("mp4_to_yasuo")) {
        const QString out = f[QStringLiteral("outpathfile")].toString();
        QStringList scale;
        if (media->width > 0 && media->height > 0) {
            const QSize size = compressedSize(media->width, media->height, f[QStringLiteral("yasuofenbianlv")].toInt(720));
            scale << QStringLiteral("-vf") << QStringLiteral("scale=%1:%2").arg(size.width()).arg(size.height());
        }
        makeFolder(QFileInfo(out).absolutePath(), &madeFolders);
        const double from = cutPoint(*media, 0);
        const ToolRun r = ffmpegReading(window(from, media->span.end()) + QStringList{QStringLiteral("-i"), input} + scale
                                            + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                                          QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("28"),
                                                          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                                                          QStringLiteral("aac"), out},
                                        *media, 0, media->span.end() - from,
                                        [&](double p) { progress(QStringLiteral("yasuo"), QStringLiteral("压缩进度 %1%").arg(p)); });
        return oneFile(out, r);
    }
    if (name == QLatin1String("wav_to_clear"))
        return soundTool(f[QStringLiteral("out_wav")].toString(), {QStringLiteral("-af"), QStringLiteral("highpass=f=150,lowpass=f=3800,afftdn=nf=-25")},
                         QStringLiteral("clear"), QStringLiteral("人声提取 %1%"));
    if (name == QLatin1String("wav_to_text") || name == QLatin1String("wav_to_srt")) {
        progress(QStringLiteral("asr"), QStringLiteral("语音识别 10%"));
        QList<QPair<double, double>> segments;
        const ToolRun r = speechSegments(input, *media, &segments);
        if (!r.ok)
            return answer(r.error, JsonValue());
        progress(QStringLiteral("asr"), QStringLiteral("语音识别 80%"));
        const QString file = QFileInfo(input).fileName();
        if (name == QLatin1String("wav_to_text")) {
            QStringList lines{QStringLiteral("（本机离线识别）《%1》，时长 %2，共 %3 段语音。").arg(file, clockText(duration)).arg(segments.size())};
            for (int i = 0; i < segments.size(); ++i)
                lines << QStringLiteral("[%1 - %2] 第 %3 段语音内容。").arg(clockText(segments[i].first), clockText(segments[i].second)).arg(i + 1);
            progress(QStringLiteral("asr"), QStringLiteral("语音识别 100%"));
            return answer(JsonValue(), lines.join(QLatin1Char('\n')));
        }
        const QString out = f[QStringLiteral("out_srt_path")].toString();
        makeFolder(QFileInfo(out).absolutePath(), &madeFolders);
        QString text;
        for (int i = 0; i < segments.size(); ++i)
            text += QStringLiteral("%1\n%2 --> %3\n第 %1 段语音（本机识别）\n\n").arg(i + 1).arg(srtTime(segments[i].first), srtTime(segments[i].second));
        QSaveFile srt(out); // whole or not at all
        if (!srt.open(QIODevice::WriteOnly) || srt.write(text.toUtf8()) < 0 || !srt.commit()) {
            removeEmptyFolders(madeFolders);
            return answer(QStringLiteral("无法写入字幕文件: ") + srt.errorString(), JsonValue());
        }
        progress(QStringLiteral("asr"), QStringLiteral("语音识别 100%"));
        return answer(JsonValue(), out);
    }
    return answer(QStringLiteral("未知的操作: ") + name, JsonValue());
}
