// The stand-in local service's media work against plain ffmpeg and ffprobe on the same file.
//
// 语音转字幕 (`wav_to_srt`) on a one-hour recording, as the speech-to-subtitles page sends it to the
// stand-in local service: from the request to its answer, the subtitle file written with every
// stretch of speech, and beside it in each run one plain pass of ffmpeg's silencedetect over the
// same file, as the job's own filter (the two take turns going first). Printed: both times, the
// processor time each took, and the job's against the plain pass's (median of the runs' ratios).
// Each job runs in a fresh child, whose service's processor time is counted when it ends.
//
//   bench_servicemedia [--source SOUND] [--runs N]
//
// Without --source the recording is made once with ffmpeg (-f lavfi) into <build>/bench_servicemedia/:
// an hour of 44.1 kHz mono MP3 at 64 kbit/s, 5 s of a voice-like tone and 2 s of pause over and
// over (515 stretches).
//
// With --probe it times the stand-in's probe of a job's source (`probeMedia`, every ffprobe it
// runs) against one plain ffprobe call of the file's format and streams, in turns; with --cold the
// file's pages are dropped from the page cache before each (posix_fadvise), as after a reboot.
//
//   bench_servicemedia --probe VIDEO [--cold] [--runs N]

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "log/Trace.h"
#include "net/AsynHttpAjax.h"
#include "service/ServiceObject.h"

#include "../common/BenchServiceChild.h"
#include "../common/BenchStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "MediaTools.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using bench::median;
using bench::spread;
using bench::childrenCpu;
using bench::wait;

QTextStream out(stdout);

QString hourRecording()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench_servicemedia");
    QDir().mkpath(dir);
    const QString path = QDir(dir).absoluteFilePath(QStringLiteral("one_hour.mp3"));
    if (QFileInfo(path).size() > 0)
        return path;
    out << "making " << path << " (once) ..." << Qt::endl;
    const QString part = path + QStringLiteral(".part.mp3");
    const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                     {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "aevalsrc=0.3*sin(2*PI*(180+40*sin(2*PI*3*t))*t)*lt(mod(t\\,7)\\,5):s=44100:d=3600", "-c:a", "libmp3lame", "-b:a",
                                      "64k", part});
    if (rc != 0 || !QFile::rename(part, path))
        return QString();
    return path;
}

// Child: one 语音转字幕 job on `source` through the stand-in service. Writes "<elapsed ms> <cues>"
// into `result`.
int job(const QString &source, const QString &result)
{
    silenceConsole();
    QTemporaryDir dir;
    if (!bench::prepareServiceChild(dir))
        return 1;
    ServiceObject service;
    if (!bench::startService(service))
        return 1;
    const QString srt = dir.filePath(QStringLiteral("one_hour.srt"));
    const JsonValue form = JsonValue::object({{QStringLiteral("name"), "wav_to_srt"}, {QStringLiteral("in_wav"), source}, {QStringLiteral("out_srt_path"), srt}});
    asynHttpAjax ajax;
    bool answered = false, made = false;
    QElapsedTimer clock;
    clock.start();
    ajax.post(
        QStringLiteral("/v1/getaudio"), form,
        [&](const JsonValue &v) {
            answered = true;
            made = v[QStringLiteral("data")][QStringLiteral("error")].isNull();
        },
        [&](const QString &) { answered = true; });
    wait([&] { return answered; }, 3600000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    service.stop();
    QFile file(srt);
    if (!made || !file.open(QIODevice::ReadOnly))
        return 1;
    const qsizetype cues = file.readAll().count("-->");
    QFile figures(result);
    if (!figures.open(QIODevice::WriteOnly))
        return 1;
    figures.write(QStringLiteral("%1 %2").arg(elapsed).arg(cues).toUtf8());
    return 0;
}

// One job in a fresh child: its seconds, or a negative number when it failed; the cues it wrote
// go into `cues`.
double jobRun(const QString &source, qsizetype *cues)
{
    QTemporaryDir dir;
    const QString result = dir.filePath(QStringLiteral("result.txt"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one-job"), source, result});
    child.waitForFinished(-1);
    QFile file(result);
    if (child.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> figures = file.readAll().split(' ');
    if (figures.size() != 2)
        return -1;
    *cues = figures.at(1).toLongLong();
    return figures.at(0).toDouble() / 1000;
}

// One plain pass of silencedetect over `source`, with the job's own filter: its seconds, or a
// negative number when it failed.
double plainRun(const QString &source)
{
    QElapsedTimer clock;
    clock.start();
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostats", "-i", source, "-vn", "-af", "silencedetect=noise=-30dB:d=0.4", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// `file`'s pages dropped from the page cache.
bool dropCache(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

int probeBench(const QString &file, bool cold, int runs)
{
    QList<double> probes, plains, ratios;
    for (int i = 0; i < runs; ++i) {
        double probe = -1, plain = -1;
        auto timeProbe = [&] {
            if (cold)
                dropCache(file);
            QElapsedTimer clock;
            clock.start();
            probe = stubmedia::probeMedia(file) ? clock.nsecsElapsed() / 1e6 : -1;
        };
        auto timePlain = [&] {
            if (cold)
                dropCache(file);
            QElapsedTimer clock;
            clock.start();
            QProcess ffprobe;
            ffprobe.setStandardOutputFile(QProcess::nullDevice());
            ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_format", "-show_streams", "-of", "json", file});
            plain = ffprobe.waitForFinished(-1) && ffprobe.exitCode() == 0 ? clock.nsecsElapsed() / 1e6 : -1;
        };
        if (i % 2 == 0) {
            timeProbe();
            timePlain();
        } else {
            timePlain();
            timeProbe();
        }
        if (probe <= 0 || plain <= 0) {
            out << (probe <= 0 ? "the probe failed" : "ffprobe failed") << Qt::endl;
            return 1;
        }
        probes << probe;
        plains << plain;
        ratios << probe / plain;
        out << "  run " << i + 1 << ": probe " << QString::number(probe, 'f', 0) << " ms, ffprobe " << QString::number(plain, 'f', 0) << " ms" << Qt::endl;
    }
    out << "probe of " << file << " (" << QString::number(QFileInfo(file).size() / 1e9, 'f', 2) << " GB, " << (cold ? "cold" : "warm") << " cache), median of "
        << runs << " runs: probe " << spread(probes, 0) << " ms, one ffprobe " << spread(plains, 0) << " ms, probe / ffprobe "
        << QString::number(median(ratios), 'f', 2) << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("ZELVARO_SERVICE_PING_MS", "50");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--one-job"))
        return job(args.at(2), args.at(3));
    int runs = 5;
    QString source, probed;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--source"))
            source = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--probe"))
            probed = args.at(i + 1);
    }
    if (!probed.isEmpty())
        return probeBench(probed, args.contains(QLatin1String("--cold")), runs);
    if (source.isEmpty())
        source = hourRecording();
    if (source.isEmpty()) {
        out << "the recording could not be made" << Qt::endl;
        return 1;
    }
    QList<double> jobs, plains, ratios, jobCpus, plainCpus;
    qsizetype cues = 0;
    for (int i = 0; i < runs; ++i) {
        double job = -1, plain = -1, jobCpu = 0, plainCpu = 0;
        auto timeJob = [&] {
            const double before = childrenCpu();
            job = jobRun(source, &cues);
            jobCpu = childrenCpu() - before;
        };
        auto timePlain = [&] {
            const double before = childrenCpu();
            plain = plainRun(source);
            plainCpu = childrenCpu() - before;
        };
        if (i % 2 == 0) {
            timeJob();
            timePlain();
        } else {
            timePlain();
            timeJob();
        }
        if (job <= 0 || plain <= 0) {
            out << (job <= 0 ? "the job failed" : "the plain pass failed") << Qt::endl;
            return 1;
        }
        jobs << job;
        plains << plain;
        jobCpus << jobCpu;
        plainCpus << plainCpu;
        ratios << job / plain;
        out << "  run " << i + 1 << ": job " << QString::number(job, 'f', 2) << " s (processor " << QString::number(jobCpu, 'f', 2) << " s), plain pass "
            << QString::number(plain, 'f', 2) << " s (processor " << QString::number(plainCpu, 'f', 2) << " s), ratio " << QString::number(ratios.last(), 'f', 2)
            << Qt::endl;
    }
    out << "语音转字幕 on " << source << " (" << cues << " cues), median of " << runs << " runs: job " << QString::number(median(jobs), 'f', 2)
        << " s (processor " << QString::number(median(jobCpus), 'f', 2) << " s), plain silencedetect " << QString::number(median(plains), 'f', 2)
        << " s (processor " << QString::number(median(plainCpus), 'f', 2) << " s)" << Qt::endl;
    out << "job / plain pass: " << spread(ratios, 2) << Qt::endl;
    return 0;
}
