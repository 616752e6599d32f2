// bench_hotupdate: the service hot update's download of one large file from the web stand-in
// (HTTPS, test CA), against `curl -o` of the same file. Prints the throughput of both, their
// ratio (target: at least 0.9) and the peak memory of the hot update. The runs alternate between
// the two clients; besides the best of each, the median of the ratios of the pairs is printed,
// which a busy machine moves less.
//
//   bench_hotupdate [--size-mib 1024] [--runs 2] [--build-dir build]
//
// Everything it writes (the file, the downloads, the settings) lies in a temporary folder.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "net/NetConfig.h"
#include "standin/StandinProcess.h"
#include "update/DownUpservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

// Resident memory of this process in KiB, from /proc.
static qint64 residentKiB(const char *field)
{
    // A line reads like "VmRSS:   12345 kB". The field name with its colon is cut off, the rest
    // trimmed, and the first word, 12345, is the result. It is -1 if the file or the field is
    // missing.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Flushes after each line, so progress appears at once even when the output goes to a pipe or a
// file.
static void out(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size-mib"), QStringLiteral("Size of the file."), QStringLiteral("n"), QStringLiteral("1024")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each client (the best counts)."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("build-dir"), QStringLiteral("The build folder (stand-in, test CA)."), QStringLiteral("dir"),
                      QCoreApplication::applicationDirPath() + QStringLiteral("/..")});
    // Ends the program itself for --help and for unknown options, so the code below only sees
    // options it knows.
    parser.process(app);
    const qint64 sizeMiB = parser.value(QStringLiteral("size-mib")).toLongLong();
    // Text that is not a number converts to 0 and is raised to 1. At least one run is needed,
    // since the median below takes elements from the list of ratios.
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const QString build = QDir(parser.value(QStringLiteral("build-dir"))).absolutePath();
    const QString source = QStringLiteral(ZELVARO_SOURCE_DIR);

    QTemporaryDir tmp;
    const QString testca = build + QStringLiteral("/testca");
    if (QProcess::execute(source + QStringLiteral("/scripts/make-test-ca"), {testca}) != 0) {
        out(QStringLiteral("cannot make the test CA"));
        return 1;
    }
    // A private user environment: the run touches none of the user's settings.
    for (const char *sub : {"config", "data", "run", "appdata"})
        QDir().mkpath(tmp.filePath(QLatin1String(sub)));
    // These variables are set before the constants are loaded and the network defaults installed,
    // so both already work with the temporary folders and the test CA.
    qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", tmp.filePath(QStringLiteral("run")).toLocal8Bit());
    qputenv("APPDATA", tmp.filePath(QStringLiteral("appdata")).toLocal8Bit());
    qputenv("ZELVARO_EXTRA_CA", (testca + QStringLiteral("/ca.pem")).toLocal8Bit());
    // A configuration chosen by the caller is kept; only without one is the file from the source
    // tree used.
    if (qEnvironmentVariableIsEmpty("ZELVARO_CONFIG"))
        qputenv("ZELVARO_CONFIG", (source + QStringLiteral("/config/zelvaro.json")).toLocal8Bit());
    QString error;
    if (!AppConstants::load(&error)) {
        out(error);
        return 1;
    }
    installNetworkDefaults();

    // The offered file: random blocks, written once.
    const QString offered = tmp.filePath(QStringLiteral("offered/core"));
    QDir().mkpath(offered);
    {
        QFile f(offered + QStringLiteral("/model.bin"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < sizeMiB; ++i) {
            // fillRange() counts 32-bit values, not bytes: a block of 1048576 bytes takes 262144
            // of them. The whole block is overwritten each time, so it can start uninitialized.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    out(QStringLiteral("file: %1 MiB of random data").arg(sizeMiB));

    standin::StandinProcess web;
    if (!web.start(build + QStringLiteral("/bin/webstub"),
                   {QStringLiteral("--tls-dir"), testca, QStringLiteral("--upservice-dir"), tmp.filePath(QStringLiteral("offered"))}, 120000)) {
        out(QStringLiteral("webstub: ") + web.errorString());
        return 1;
    }
    const QJsonDocument recordDoc = web.control("GET", QStringLiteral("/_stub/upservice"));
    const JsonValue record = JsonValue::fromQJson(recordDoc.object());
    // Both clients use the same offer: curl gets this address, and the hot update gets the whole
    // record that contains it.
    const QString url = record[QStringLiteral("list")].at(0)[QStringLiteral("url")].toString();
    if (url.isEmpty()) {
        out(QStringLiteral("no offer from the stand-in"));
        return 1;
    }

    const double bytes = double(sizeMiB) * 1024 * 1024;
    // Larger than any real time, so the first run always replaces it.
    double bestOurs = 1e100, bestCurl = 1e100;
    QList<double> pairRatios;
    // Measured once, before the first download. The peak is never reset, so at the end it is the
    // highest value over all runs of the hot update.
    qint64 rssBefore = residentKiB("VmRSS:"), rssPeak = rssBefore;
    // Each measurement starts with the page cache flushed to disk, and the order alternates, so that
    // neither client pays for the other's write-back.
    auto settle = [] { QProcess::execute(QStringLiteral("sync"), {}); };
    // Returns the seconds taken, or -1 if curl failed, which the loop below checks. The clock is
    // read before the file is deleted, so the deletion is not counted.
    auto runCurl = [&]() -> double {
        const QString curlFile = tmp.filePath(QStringLiteral("curl.bin"));
        settle();
        QElapsedTimer clock;
        clock.start();
        // The proxy is switched off for all hosts, so a proxy set in the environment cannot
        // distort the measurement, and the test CA is given so that the certificate is accepted.
        const int rc = QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                                                  QStringLiteral("--cacert"), testca + QStringLiteral("/ca.pem"),
                                                                  QStringLiteral("-o"), curlFile, url});
        const double seconds = clock.nsecsElapsed() / 1e9;
        QFile::remove(curlFile);
        return rc == 0 ? seconds : -1;
    };
    auto runOurs = [&](int run) -> double {
        appglobal.APPDATA = tmp.filePath(QStringLiteral("appdata/ZelvaroAI"));
        // Each run gets a new, empty service folder. The global paths have to be set before the
        // update object is built and started.
        appglobal.servicedir = tmp.filePath(QStringLiteral("service%1").arg(run));
        QDir().mkpath(appglobal.servicedir);
        // Wraps the record as the startup data would hold it, so the update gets its input through
        // the parser and not from a structure filled in by hand.
        DownUpservice update(StartupData::parse(JsonValue::object({{QStringLiteral("upService"), record}})).upService());
        // Atomic because this thread sets it while the sampler reads it.
        std::atomic_bool done{false};
        QThread *sampler = QThread::create([&] {
            while (!done) {
                // Only the sampler touches the peak while it runs, and this thread reads it after
                // wait(), so no lock is needed. Keep it that way. A peak shorter than the 20 ms
                // between samples can be missed.
                rssPeak = qMax(rssPeak, residentKiB("VmRSS:"));
                QThread::msleep(20);
            }
        });
        settle();
        // Started after the flush and before the clock, so its start-up is not part of the
        // measured time.
        sampler->start();
        QElapsedTimer clock;
        clock.start();
        update.start();
        update.wait();
        const double seconds = clock.nsecsElapsed() / 1e9;
        // The order matters: the flag ends the loop, wait() makes sure the thread has left the
        // lambda and its captured locals, and only then may the thread object be deleted.
        done = true;
        sampler->wait();
        delete sampler;
        // Done outside the timed span and before the check for success, so a failed run leaves no
        // files behind either, and the disk never holds the copies of several runs.
        QDir(appglobal.servicedir).removeRecursively();
        QDir(appglobal.APPDATA + QStringLiteral("/temp")).removeRecursively();
        if (!update.succeeded()) {
            out(QStringLiteral("hot update failed: ") + update.failureReason());
            return -1;
        }
        return seconds;
    };
    for (int run = 0; run < runs; ++run) {
        double curlSeconds, oursSeconds;
        if (run % 2 == 0) {
            curlSeconds = runCurl();
            oursSeconds = runOurs(run);
        } else {
            oursSeconds = runOurs(run);
            curlSeconds = runCurl();
        }
        if (curlSeconds < 0 || oursSeconds < 0) {
            out(QStringLiteral("a download failed"));
            return 1;
        }
        // Above 1 means the hot update was faster: curl 9 s against 10 s gives 0.9, just on the
        // target.
        pairRatios << curlSeconds / oursSeconds;
        bestCurl = qMin(bestCurl, curlSeconds);
        bestOurs = qMin(bestOurs, oursSeconds);
        out(QStringLiteral("run %1: curl %2 s, hot update %3 s").arg(run + 1).arg(curlSeconds, 0, 'f', 2).arg(oursSeconds, 0, 'f', 2));
    }

    // Size divided by the shortest time: 1024 MiB in 8 s is 128 MiB/s.
    const double oursRate = bytes / bestOurs / 1048576, curlRate = bytes / bestCurl / 1048576;
    out(QStringLiteral("curl -o:     %1 MiB/s").arg(curlRate, 0, 'f', 1));
    out(QStringLiteral("hot update:  %1 MiB/s (download, SHA-256, install)").arg(oursRate, 0, 'f', 1));
    std::sort(pairRatios.begin(), pairRatios.end());
    // With 3 sorted ratios this takes index 1; with 4 it takes the mean of indexes 1 and 2.
    const double median = pairRatios.size() % 2 ? pairRatios.at(pairRatios.size() / 2)
                                                : (pairRatios.at(pairRatios.size() / 2 - 1) + pairRatios.at(pairRatios.size() / 2)) / 2;
    out(QStringLiteral("ratio:       %1 best against best, %2 median of the pairs (target >= 0.9)")
            .arg(oursRate / curlRate, 0, 'f', 2)
            .arg(median, 0, 'f', 2));
    // The readings are in KiB, so dividing by 1024 gives MiB. The growth, not the peak alone,
    // shows whether the update holds the file in memory.
    out(QStringLiteral("memory:      resident %1 MiB before, peak %2 MiB during the hot update (+%3 MiB for a %4 MiB file)")
            .arg(rssBefore / 1024.0, 0, 'f', 1)
            .arg(rssPeak / 1024.0, 0, 'f', 1)
            .arg((rssPeak - rssBefore) / 1024.0, 0, 'f', 1)
            .arg(sizeMiB));
    return 0;
}
