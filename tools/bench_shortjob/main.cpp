// The short-video job's progress under load: the stand-in local service sends a burst of progress
// messages through the real pipe while the short-video job page holds the lock (every message
// rewrites its status text) and the six media tool pages listen as well. Printed: the longest GUI
// event-loop stall during the burst (a 2 ms timer notes the longest gap between its ticks; target
// under 50 ms) and the messages' end-to-end rate (request sent to the last message handled on the
// GUI thread) against the same burst received by the pipe listener alone, with no page (target
// at least 0.9). Each run is a fresh process, the console silenced as in a release run.
//
//   bench_shortjob [--messages N] [--runs N]
//
// With --job it times the short-video job itself on the stand-in instead: from the request to its
// answer, a source cut into its clips with their covers (without --source a 10-minute 1080p30
// video, made once with ffmpeg into <build>/bench_shortjob/, a keyframe every 250 frames), and
// beside it in each run, one after the other, the same cuts and covers by plain ffmpeg, as many at
// once, with the job's own clip plan and ffmpeg arguments. Printed: both times, the processor time
// each took, and the job's time against the plain cuts' (median of the runs' ratios; target at most
// 1.2). --split does the same for 视频分隔工具 (`mp4_to_cutting`, --parts N, default 3), without
// --source on a 10-minute DVD-style MPEG program stream (720 x 576, MPEG-2 with a keyframe every
// 12 frames and B-frames, MP2), which has no index: the same parts by plain ffmpeg, half as many
// at once as the cores, with the job's own arguments (which read each part from the start there,
// -ss after -i) and ffmpeg's own threads, and one exact pass of plain ffmpeg: one decode, the
// picture and sound encoded once as the job's are, a keyframe forced on each cut point and the
// segment muxer splitting there. Printed: the job's wall time against the faster of the one pass
// and the plain cuts (target at most 1.2), its processor time against the one pass's (target at
// most 1.3) and the peak of its resident memory, summed over the service and every program it
// runs, against the one pass's (target at most 2) and the plain cuts', median of the runs' ratios
// with their spread. --source dvd-hour takes an hour of that program stream with
// AC-3 sound, --source flv the 10-minute 1080p30 source in an FLV without a keyframe index, each
// made once beside the others.
//
//   bench_shortjob --job|--split [--source VIDEO|dvd-hour|flv] [--parts N] [--runs N]

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "log/Trace.h"
#include "media/VideoProbe.h"
#include "net/AsynHttpAjax.h"
#include "service/FrontendListener.h"
#include "service/ServiceObject.h"
#include "startup/StartupData.h"
#include "views/short/pages/shortViewWidget.h"
#include "views/short/shortView.h"
#include "views/speechs/speechsView.h"
#include "widgets/barnavWidget.h"

#include "../common/BenchServiceChild.h"
#include "../common/BenchStats.h"
#include "../common/BenchSource.h"
#include "../common/PipeBurst.h"

#include "ClipPlan.h"
#include "MediaTools.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using bench::median;
using bench::spread;
using bench::childrenCpu;
using bench::wait;
using bench::prepareServiceChild;

QTextStream out(stdout);

// The peak of the resident memory of the processes below `root` (with `root` itself when asked),
// summed, in MiB: the tree read from /proc every 20 ms while it runs.
class TreeMemory
{
public:
    TreeMemory(qint64 root, bool withRoot)
        : m_root(root), m_withRoot(withRoot), m_thread([this] {
              while (!m_stop) {
                  sample();
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~TreeMemory() { stop(); }
    double stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return double(m_peak) / (1024.0 * 1024.0);
    }

private:
    void sample()
    {
        QHash<qint64, qint64> parents, resident;
        static const qint64 page = sysconf(_SC_PAGESIZE);
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid)), statm(QStringLiteral("/proc/%1/statm").arg(pid));
            if (!stat.open(QIODevice::ReadOnly) || !statm.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            const QList<QByteArray> pages = statm.readAll().split(' ');
            if (fields.size() < 2 || pages.size() < 2)
                continue;
            parents.insert(pid, fields.at(1).toLongLong());
            resident.insert(pid, pages.at(1).toLongLong() * page);
        }
        qint64 sum = 0;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            qint64 up = it.key();
            if (up == m_root && !m_withRoot)
                continue;
            for (int depth = 0; up > 1 && up != m_root && depth < 64; ++depth)
                up = parents.value(up, 0);
            if (up == m_root)
                sum += resident.value(it.key());
        }
        m_peak = std::max<qint64>(m_peak, sum);
    }

    const qint64 m_root;
    const bool m_withRoot;
    std::atomic_bool m_stop{false};
    std::atomic<qint64> m_peak{0};
    std::thread m_thread;
};

// Child: one burst of `count` messages, with the pages ("pages") or without ("alone"). Writes
// "<elapsed ms> <stall ms>" into `result`; elapsed is negative when the burst did not arrive whole.
int burst(int count, const QString &mode, const QString &result)
{
    silenceConsole();
    QTemporaryDir dir;
    if (!prepareServiceChild(dir))
        return 1;

    QWidget window;
    window.resize(1280, 800);
    appglobal.app_self = &window;
    shortView *page = nullptr;
    if (mode == QLatin1String("pages")) {
        QFile data(QStringLiteral(ZELVARO_SOURCE_DIR "/tools/webstub/startup.json"));
        if (!data.open(QIODevice::ReadOnly))
            return 1;
        appglobal.app_data = StartupData::parse(JsonValue::parse(data.readAll()).value_or(JsonValue::object()));
        (new speechsView(&window))->resize(window.size());
        page = new shortView(&window);
        page->resize(window.size());
        page->updata();
        page->hideUpLoad(); // the job page in view, as while its job runs
    }
    window.show();

    ServiceObject service;
    FrontendListener pipe;
    if (!bench::startService(service) || !bench::openPipe(pipe))
        return 1;

    if (page)
        appglobal.runjobtitle = page->shortviewFace->jobtitle;
    const PipeBurst burst = pipeBurst(count, QStringLiteral("jindu"), QStringLiteral("正在剪辑第 {n} 条短片"));
    const double elapsed = burst.elapsedMs, stall = burst.stallMs;
    bool whole = burst.seen == count;
    if (page)
        whole = whole && page->shortviewFace->_barnav->BodyLabel->text() == QStringLiteral("正在剪辑第 %1 条短片").arg(count - 1);
    appglobal.runjobtitle = QString();
    pipe.stop();
    service.stop();
    QFile file(result);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QStringLiteral("%1 %2").arg(whole ? elapsed : -1).arg(stall).toUtf8());
    return whole ? 0 : 1;
}

// Child: one short-video job on `source`, as the job page sends it, or with `parts` > 0 a split
// into that many parts as 视频分隔工具 sends it. Writes "<elapsed ms> <clips or parts>" into
// `result`.
int job(const QString &source, int parts, const QString &result)
{
    silenceConsole();
    QTemporaryDir dir;
    if (!prepareServiceChild(dir))
        return 1;
    ProbeRequest probe;
    probe.videoPath = source;
    probe.outPath = dir.filePath(QStringLiteral("cover.jpg"));
    const std::optional<VideoInfo> info = probeVideo(probe).info;
    if (!info)
        return 1;
    ServiceObject service;
    if (!bench::startService(service))
        return 1;
    const QString id = QStringLiteral("bench0001");
    JsonValue videoinfo = info->toJson();
    videoinfo.insert(QStringLiteral("id"), id);
    const QString partsFolder = appglobal.outputs + QStringLiteral("/视频分割/") + info->name;
    const JsonValue form = parts > 0 ? JsonValue::object({{QStringLiteral("name"), "mp4_to_cutting"},
                                                          {QStringLiteral("mp4_path"), source},
                                                          {QStringLiteral("outpath"), partsFolder},
                                                          {QStringLiteral("videoname"), info->name},
                                                          {QStringLiteral("cutcount"), qint64(parts)}})
                                     : JsonValue::object({{QStringLiteral("id"), id},
                                                          {QStringLiteral("outdir"), appglobal.outputs},
                                                          {QStringLiteral("deepseekapi"), "sk-bench"},
                                                          {QStringLiteral("videoinfo"), videoinfo.dump()},
                                                          {QStringLiteral("setting"), JsonValue::object({{QStringLiteral("videoType"), qint64(1)}}).dump()}});
    asynHttpAjax ajax;
    bool answered = false, made = false;
    QElapsedTimer clock;
    clock.start();
    ajax.post(
        parts > 0 ? QStringLiteral("/v1/getaudio") : QStringLiteral("/v1/getshort"), form,
        [&](const JsonValue &v) {
            answered = true;
            const JsonValue &data = v[QStringLiteral("data")];
            made = parts > 0 ? data.contains(QStringLiteral("error")) && data[QStringLiteral("error")].isNull()
                             : data[QStringLiteral("state")].toString() == QLatin1String("done");
        },
        [&](const QString &) { answered = true; });
    wait([&] { return answered; }, 3600000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    const int clips = int(QDir(parts > 0 ? partsFolder : stubmedia::clipFolder(appglobal.outputs, info->name, id))
                              .entryList({QStringLiteral("*.mp4")}, QDir::Files)
                              .size());
    service.stop();
    QFile file(result);
    if (!made || !file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QStringLiteral("%1 %2").arg(elapsed).arg(clips).toUtf8());
    return 0;
}

// This program run again with `args` and the path of a result file after them: the figures it
// wrote there, or none when it failed.
QList<double> childRun(const QStringList &args, double *peak = nullptr)
{
    QTemporaryDir dir;
    const QString result = dir.filePath(QStringLiteral("result.txt"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), args + QStringList{result});
    {
        // The service and the programs it runs, not the child that plays the client.
        std::optional<TreeMemory> memory;
        if (peak && child.waitForStarted(-1))
            memory.emplace(child.processId(), false);
        child.waitForFinished(-1);
        if (memory)
            *peak = memory->stop();
    }
    QFile file(result);
    if (child.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    QList<double> figures;
    for (const QByteArray &f : file.readAll().split(' '))
        figures << f.toDouble();
    return figures;
}

// One job in a fresh child (a split into `parts` when that is above 0): its seconds, or a negative
// number when it failed; the clips or parts it made go into `clips`, the peak of the memory of the
// service and its programs in MiB into `peak`.
double jobRun(const QString &source, int parts, int *clips, double *peak)
{
    const QList<double> figures = childRun({QStringLiteral("--one-job"), source, QString::number(parts)}, peak);
    if (figures.size() != 2)
        return -1;
    *clips = int(figures.at(1));
    return figures.at(0) / 1000;
}

// The job's cuts by plain ffmpeg: its clips and their covers, or with `parts` > 0 its parts, taken
// from the stand-in's own plan and made with its own ffmpeg arguments, as many at once as the
// short-video job cuts (half the cores), each cover from its clip. The seconds it took, or a negative number when an ffmpeg failed;
// the peak of their memory together in MiB into `peak`.
double plainRun(const QString &source, const QString &name, int parts, double *peak)
{
    using namespace stubmedia;
    const std::optional<Media> media = probeMedia(source);
    if (!media)
        return -1;
    QTemporaryDir dir;
    struct Cut
    {
        double from, to;
        QString file, cover;
    };
    QList<Cut> cuts;
    if (parts > 0) {
        for (int i = 0; i < parts; ++i)
            cuts.append({cutPoint(*media, i * media->duration() / parts), cutPoint(*media, (i + 1) * media->duration() / parts),
                         dir.filePath(QStringLiteral("part_%1.mp4").arg(i + 1)), QString()});
    } else {
        const QString folder = clipFolder(dir.path(), name, QStringLiteral("bench0001"));
        QDir().mkpath(folder);
        const QList<ClipSpan> plan = clipPlan(media->duration());
        for (qsizetype i = 0; i < plan.size(); ++i)
            cuts.append({cutPoint(*media, plan.at(i).start), cutPoint(*media, plan.at(i).end), clipFile(folder, name, int(i) + 1, QStringLiteral(".mp4")),
                         clipFile(folder, name, int(i) + 1, QStringLiteral(".jpg"))});
    }
    std::atomic_bool failed{false};
    QElapsedTimer clock;
    clock.start();
    TreeMemory memory(QCoreApplication::applicationPid(), false);
    {
        QThreadPool pool;
        pool.setMaxThreadCount(cutsAtOnce(int(cuts.size())));
        for (const Cut &cut : std::as_const(cuts))
            pool.start([&, cut] {
                const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
                if (QProcess::execute(QStringLiteral("ffmpeg"), quiet + cutArguments(source, *media, cut.from, cut.to, cut.file)) != 0
                    || (!cut.cover.isEmpty() && QProcess::execute(QStringLiteral("ffmpeg"), quiet + coverArguments(cut.file, cut.cover)) != 0))
                    failed = true;
            });
        pool.waitForDone();
    }
    const double elapsed = clock.nsecsElapsed() / 1e9;
    *peak = memory.stop();
    return failed ? -1 : elapsed;
}

// The job's parts by plain ffmpeg in one exact pass: the source decoded once, encoded as the job
// encodes, with a keyframe forced on each of the job's cut points, where the segment muxer starts
// the next part. The seconds it took, or a negative number when it failed; the peak of its
// memory in MiB into `peak`.
double onePassRun(const QString &source, int parts, double *peak)
{
    using namespace stubmedia;
    const std::optional<Media> media = probeMedia(source);
    if (!media || parts < 1)
        return -1;
    QStringList points;
    for (int i = 1; i < parts; ++i)
        points << QString::number(cutPoint(*media, i * media->duration() / parts), 'f', 6);
    QTemporaryDir dir;
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-i", source, "-map", "0:v:0", "-map", "0:a?", "-fps_mode", "passthrough", "-c:v",
                     "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    if (!points.isEmpty())
        args << "-force_key_frames" << points.join(QLatin1Char(',')) << "-f" << "segment" << "-segment_times" << points.join(QLatin1Char(','))
             << "-segment_format" << "mp4" << "-reset_timestamps" << "1";
    args << dir.filePath(points.isEmpty() ? QStringLiteral("part_0.mp4") : QStringLiteral("part_%d.mp4"));
    QElapsedTimer clock;
    clock.start();
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForStarted(-1))
        return -1;
    TreeMemory memory(ffmpeg.processId(), true);
    ffmpeg.waitForFinished(-1);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    *peak = memory.stop();
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return -1;
    return QDir(dir.path()).entryList({QStringLiteral("part_*.mp4")}, QDir::Files).size() == parts ? elapsed : -1;
}

// One child run: {elapsed ms, stall ms}, or empty when it failed.
QList<double> run(int count, const QString &mode)
{
    const QList<double> figures = childRun({QStringLiteral("--burst"), QString::number(count), mode});
    return figures.size() == 2 && figures.first() > 0 ? figures : QList<double>();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    qputenv("ZELVARO_SERVICE_PING_MS", "50");
    qputenv("ZELVARO_PIPE_RETRY_MS", "50");
    // Outside a desktop session a runtime folder of its own beside the build's programs, not
    // Qt's fallback in /tmp.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString run = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() + QStringLiteral("/../bench_shortjob/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QDir::cleanPath(run)));
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--burst"))
        return burst(args.at(2).toInt(), args.at(3), args.at(4));
    if (args.size() == 5 && args.at(1) == QLatin1String("--one-job"))
        return job(args.at(2), args.at(3).toInt(), args.at(4));
    int runs = 0, messages = 5000, parts = 3;
    QString source;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--messages"))
            messages = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--source"))
            source = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--parts"))
            parts = std::clamp(args.at(i + 1).toInt(), 1, 99);
    }
    const bool split = args.contains(QLatin1String("--split"));
    if (args.contains(QLatin1String("--job")) || split) {
        if (!split)
            parts = 0;
        const QString folder = QStringLiteral("bench_shortjob");
        if (source == QLatin1String("dvd-hour"))
            source = oneHourProgramStream(folder);
        else if (source == QLatin1String("flv"))
            source = tenMinuteFlv(folder);
        else if (source.isEmpty())
            source = split ? tenMinuteProgramStream(folder) : tenMinuteSource(folder);
        if (source.isEmpty()) {
            out << "the source could not be made" << Qt::endl;
            return 1;
        }
        ProbeRequest probe;
        probe.videoPath = source;
        QTemporaryDir probeDir;
        probe.outPath = probeDir.filePath(QStringLiteral("cover.jpg"));
        const std::optional<VideoInfo> info = probeVideo(probe).info;
        if (!info) {
            out << "the source could not be read" << Qt::endl;
            return 1;
        }
        // The job and the plain cuts take turns going first, so that neither always meets the
        // other's leftovers (a disk cache filled, a machine warmed up).
        QList<double> jobs, plains, ratios, passes, jobCpus, passCpus, plainCpus, cpuRatios, wallRatios, fasterRatios;
        QList<double> jobPeaks, passPeaks, plainPeaks, peakRatios, plainPeakRatios;
        int clips = 0;
        for (int i = 0; i < std::max(1, runs); ++i) {
            double job = -1, plain = -1, jobCpu = 0, plainCpu = 0, pass = -1, passCpu = 0, jobPeak = 0, passPeak = 0, plainPeak = 0;
            auto timePass = [&] {
                if (!split)
                    return;
                const double before = childrenCpu();
                pass = onePassRun(source, parts, &passPeak);
                passCpu = childrenCpu() - before;
            };
            auto timeJob = [&] {
                const double before = childrenCpu();
                job = jobRun(source, parts, &clips, &jobPeak);
                jobCpu = childrenCpu() - before;
            };
            auto timePlain = [&] {
                const double before = childrenCpu();
                plain = plainRun(source, info->name, parts, &plainPeak);
                plainCpu = childrenCpu() - before;
            };
            if (i % 2 == 0) {
                timeJob();
                timePass();
                timePlain();
            } else {
                timePlain();
                timePass();
                timeJob();
            }
            if (job <= 0 || plain <= 0 || (split && pass <= 0)) {
                out << (job <= 0 ? "the job failed" : plain <= 0 ? "a plain ffmpeg cut failed" : "the plain one-pass split failed") << Qt::endl;
                return 1;
            }
            jobs << job;
            plains << plain;
            ratios << job / plain;
            out << "  run " << i + 1 << ": job " << QString::number(job, 'f', 1) << " s (processor " << QString::number(jobCpu, 'f', 0)
                << " s), plain cuts " << QString::number(plain, 'f', 1) << " s (processor " << QString::number(plainCpu, 'f', 0) << " s), ratio "
                << QString::number(ratios.last(), 'f', 2);
            if (split) {
                passes << pass;
                jobCpus << jobCpu;
                passCpus << passCpu;
                plainCpus << plainCpu;
                cpuRatios << jobCpu / passCpu;
                wallRatios << job / pass;
                fasterRatios << job / std::min(pass, plain);
                jobPeaks << jobPeak;
                passPeaks << passPeak;
                plainPeaks << plainPeak;
                peakRatios << jobPeak / passPeak;
                plainPeakRatios << jobPeak / plainPeak;
                out << "; one exact pass " << QString::number(pass, 'f', 1) << " s (processor " << QString::number(passCpu, 'f', 0)
                    << " s); peak memory: job " << QString::number(jobPeak, 'f', 0) << " MiB, one pass " << QString::number(passPeak, 'f', 0)
                    << " MiB, plain cuts " << QString::number(plainPeak, 'f', 0) << " MiB";
            }
            out << Qt::endl;
        }
        out << (split ? "split" : "short-video job") << " on " << source << " (" << clips << (split ? " parts, " : " clips, ")
            << QThread::idealThreadCount() << " cores), median of " << jobs.size() << " runs: job " << QString::number(median(jobs), 'f', 1)
            << " s, the same cuts" << (split ? "" : " and covers") << " by plain ffmpeg " << QString::number(median(plains), 'f', 1) << " s" << Qt::endl;
        if (!split)
            out << "job / plain cuts: " << QString::number(median(ratios), 'f', 2) << " (target at most 1.2)" << Qt::endl;
        if (split) {
            out << "wall: job " << spread(jobs, 1) << " s, one exact pass of plain ffmpeg (one decode, -f segment at the cut points) "
                << spread(passes, 1) << " s, the plain cuts at once " << spread(plains, 1) << " s" << Qt::endl;
            out << "processor: job " << spread(jobCpus, 0) << " s, one exact pass " << spread(passCpus, 0) << " s, the plain cuts " << spread(plainCpus, 0)
                << " s" << Qt::endl;
            out << "job / the faster of one exact pass and the plain cuts at once, wall: " << spread(fasterRatios, 2) << " (target at most 1.2)" << Qt::endl;
            out << "job / one exact pass, processor: " << spread(cpuRatios, 2) << " (target at most 1.3); wall " << spread(wallRatios, 2)
                << "; job / plain cuts, wall " << spread(ratios, 2) << Qt::endl;
            const double quarter = platform::memorySize().total / 4.0 / (1024.0 * 1024.0);
            out << "peak memory (resident, summed over the service and every ffmpeg it runs): job " << spread(jobPeaks, 0) << " MiB, one exact pass "
                << spread(passPeaks, 0) << " MiB, the plain cuts at once " << spread(plainPeaks, 0) << " MiB; a quarter of the machine's memory "
                << QString::number(quarter, 'f', 0) << " MiB" << Qt::endl;
            out << "job / one exact pass, peak memory: " << spread(peakRatios, 2) << " (target at most 2, and the job within the quarter)"
                << "; job / plain cuts, peak memory " << spread(plainPeakRatios, 2) << Qt::endl;
        }
        return 0;
    }
    if (runs == 0)
        runs = 5;
    QList<double> alone, pages, stalls;
    for (int i = 0; i < runs; ++i) {
        const QList<double> a = run(messages, QStringLiteral("alone"));
        const QList<double> p = run(messages, QStringLiteral("pages"));
        if (a.isEmpty() || p.isEmpty()) {
            out << "the burst did not arrive whole (the stand-in service, the pipe or the page failed)" << Qt::endl;
            return 1;
        }
        alone << a.first();
        pages << p.first();
        stalls << p.last();
    }
    const double a = median(alone), p = median(pages);
    out << messages << " progress messages, median of " << runs << " runs each:" << Qt::endl;
    out << "  the pipe listener alone:                     " << QString::number(a, 'f', 1) << " ms ("
        << QString::number(messages / a * 1000, 'f', 0) << " messages/s)" << Qt::endl;
    out << "  the job page holding the lock, six tool pages: " << QString::number(p, 'f', 1) << " ms ("
        << QString::number(messages / p * 1000, 'f', 0) << " messages/s)" << Qt::endl;
    out << "rate with the pages / rate alone: " << QString::number(a / p, 'f', 2) << " (target at least 0.9)" << Qt::endl;
    out << "longest GUI event-loop stall with the pages: median " << QString::number(median(stalls), 'f', 1) << " ms, worst "
        << QString::number(*std::max_element(stalls.begin(), stalls.end()), 'f', 1) << " ms (target under 50)" << Qt::endl;
    return 0;
}
