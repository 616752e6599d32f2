// Times the video probe thread (size probe, cover frame, timing probe) on a generated 10-minute
// 1080p video against the same three ffprobe/ffmpeg commands run directly one after another, and
// watches the GUI event loop while the probe runs: a 2 ms timer notes the longest gap between its
// ticks. Prints both medians, their ratio (target at most 1.2) and the longest stall (target under
// 50 ms).
//
//   bench_probe [--file VIDEO] [--runs N]
//
// Without --file the video is made once with ffmpeg (-f lavfi) and kept in <build>/bench_probe/.

#include "config/AppGlobal.h"
#include "media/VideoProbe.h"
#include "media/videoInfoThread.h"

#include "../common/BenchStats.h"
#include "../common/BenchSource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

using bench::median;

QTextStream out(stdout);

// The three commands as the probe runs them, straight after each other.
double runDirect(const QString &video, const QString &cover)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QElapsedTimer clock;
    clock.start();
    for (const auto &[program, args] : {std::pair{ffprobe, sizeProbeArguments(video)},
                                        std::pair{ffmpeg, coverArguments(video, cover, QStringLiteral("00:00:01"))},
                                        std::pair{ffprobe, timingProbeArguments(video)}}) {
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForFinished(-1);
        p.readAllStandardOutput();
    }
    return clock.nsecsElapsed() / 1e6;
}

struct ProbeRun
{
    double ms = 0;
    double longestStallMs = 0;
    bool ok = false;
};

ProbeRun runProbe(videoInfoThread &thread, const QString &video, const QString &cover)
{
    ProbeRun run;
    QEventLoop loop;
    QElapsedTimer clock, tick;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    const auto c1 = QObject::connect(&thread, &videoInfoThread::video_done, &loop, [&] {
        run.ok = true;
        loop.quit();
    });
    const auto c2 = QObject::connect(&thread, &videoInfoThread::video_error, &loop, &QEventLoop::quit);
    thread.set_info(video, cover);
    clock.start();
    tick.start();
    watch.start();
    thread.start();
    loop.exec();
    run.ms = clock.nsecsElapsed() / 1e6;
    watch.stop();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    thread.wait();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 5;
    QString video;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--file"))
            video = args.at(i + 1);
    }
    if (video.isEmpty())
        video = tenMinuteSource(QStringLiteral("bench_probe"));
    if (video.isEmpty() || !QFileInfo(video).isFile()) {
        out << "no video to probe" << Qt::endl;
        return 1;
    }
    QTemporaryDir covers;
    const QString cover = covers.filePath(QStringLiteral("cover.jpg"));
    videoInfoThread thread;

    // One of each first, so that both find the file in the page cache.
    runDirect(video, cover);
    if (!runProbe(thread, video, cover).ok) {
        out << "the probe failed on " << video << Qt::endl;
        return 1;
    }
    QList<double> direct, probe;
    double stall = 0;
    for (int i = 0; i < runs; ++i) {
        direct << runDirect(video, cover);
        const ProbeRun run = runProbe(thread, video, cover);
        probe << run.ms;
        stall = std::max(stall, run.longestStallMs);
    }
    const double d = median(direct), p = median(probe);
    out << "video: " << video << " (" << QString::number(QFileInfo(video).size() / 1048576.0, 'f', 1) << " MiB), "
        << runs << " runs" << Qt::endl;
    out << "three commands run directly: median " << QString::number(d, 'f', 1) << " ms" << Qt::endl;
    out << "probe thread:                median " << QString::number(p, 'f', 1) << " ms" << Qt::endl;
    out << "ratio probe / direct: " << QString::number(p / d, 'f', 3) << " (target at most 1.2)" << Qt::endl;
    out << "longest GUI event-loop stall during the probe: " << QString::number(stall, 'f', 1)
        << " ms (target under 50)" << Qt::endl;
    return 0;
}
