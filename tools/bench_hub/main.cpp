// Benchmark of the model-hub download client against reference tools on the same data, served by
// the hub stand-in on 127.0.0.1 over TLS:
//   1. one file single-stream (http_get_model_file)       vs  curl -o
//   2. the same file in four parts (parallel_download)     vs  four parallel curl -r ranges
//   3. the SHA-256 of the file (sha256File)                vs  sha256sum
//   4. for the record: the same single stream through QNetworkAccessManager (run as a child
//      process, `bench_hub --qnam URL FILE`), the reason why file bodies are read by net::BulkGet
// Prints each ratio (reference time / our time; above 1 means faster than the reference), as best
// against best and as the median of the ratios of the runs (each run times both sides one after the
// other, which a busy machine moves less), and our peak memory (VmHWM). Targets: every median
// ratio at least 0.9, peak memory at most 64 MiB.
//
//   bench_hub [--size BYTES] [--runs N] [--dir DIR] [--tls-dir DIR]
#include "hub/DownProgress.h"
#include "crypto/Sha256.h"
#include "hub/HubError.h"
#include "hub/file_download.h"
#include "net/NetConfig.h"
#include "standin/StandinProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace modelhub;

// The kernel's line reads like "VmHWM:    51200 kB". Cutting the six characters of the label and
// trimming leaves "51200 kB", and the first word of that gives 51200. The result is in KiB, so
// main() divides by 1024 to print MiB (here 50.0). The mark belongs to this process alone: curl,
// sha256sum and the --qnam child do not add to it.
static qint64 vmHwmKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Wall time of one call, in seconds. An exception thrown by fn passes straight through and no time
// is returned, so in main() a failed download adds neither a best time nor a ratio.
static double timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

// Waits without a time limit, because a transfer or a hash of a large file may take long. A
// program that cannot be started, crashes or exits with a non-zero code gives false, and its error
// output is printed. `out` is filled only on success, so on failure the caller's array keeps what
// it held.
static bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

static double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : (v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2);
}

// The QNetworkAccessManager way of streaming a body to a file: read on readyRead, written at once,
// the reply's buffer left unlimited (its fastest setting).
static int qnamDownload(const QString &url, const QString &file)
{
    // This runs in the child process, which has its own main() and so has to install the network
    // defaults itself before its first request.
    installNetworkDefaults();
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return 1;
    // Declared after the manager, so the reply is destroyed before the manager that created it.
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(url))));
    QByteArray buf(1 << 20, Qt::Uninitialized);
    auto drain = [&] {
        // Empties everything the reply holds at this moment, in pieces of up to 1 MiB. read()
        // returns 0 when nothing is waiting and a negative value on error, and both end the loop.
        for (qint64 n; (n = reply->read(buf.data(), buf.size())) > 0;)
            out.write(buf.constData(), n);
    };
    QEventLoop loop;
    // Both connections are made before the event loop runs, so neither the first data nor the end
    // of the reply can be missed.
    QObject::connect(reply.get(), &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Picks up bytes that were still in the reply's buffer when finished() ended the loop.
    drain();
    return reply->error() == QNetworkReply::NoError ? 0 : 1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before the option parser, which does not know --qnam and would end the process with
    // an error.
    if (argc == 4 && QByteArray(argv[1]) == "--qnam")
        return qnamDownload(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size"), QStringLiteral("File size in bytes."), QStringLiteral("bytes"), QString::number(1LL << 30)});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each side; the best counts."), QStringLiteral("n"), QStringLiteral("2")});
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Work folder (default: a temporary folder)."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("tls-dir"), QStringLiteral("Test CA folder (made with scripts/make-test-ca when missing)."), QStringLiteral("dir")});
    parser.process(app);

    const qint64 size = parser.value(QStringLiteral("size")).toLongLong();
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const QString buildDir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(".."));
    const QString sourceDir = QStringLiteral(ZELVARO_SOURCE_DIR);
    const QString tlsDir = parser.isSet(QStringLiteral("tls-dir")) ? parser.value(QStringLiteral("tls-dir")) : QDir(buildDir).filePath(QStringLiteral("testca"));
    // Runs on every start and must succeed before ca.pem is used, by this process as well as by
    // curl.
    if (!run(QDir(sourceDir).filePath(QStringLiteral("scripts/make-test-ca")), {tlsDir}))
        return 1;
    const QString ca = QDir(tlsDir).filePath(QStringLiteral("ca.pem"));
    // The environment is set before installNetworkDefaults() and before any child is started, so
    // the --qnam child inherits the same values.
    qputenv("ZELVARO_EXTRA_CA", ca.toLocal8Bit());
    // Four parts, as the reference uses four ranges.
    qputenv("MODELHUB_PARALLEL_PART_SIZE", QByteArray::number((size + 3) / 4));
    qputenv("MODELHUB_DOWNLOAD_PARALLELS", "4");
    installNetworkDefaults();

    QTemporaryDir tmp;
    // Without --dir the work folder is the QTemporaryDir, which goes away with everything in it
    // when main() returns. A folder given with --dir stays, which is why the files are also
    // removed one by one below.
    const QString dir = parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir")) : tmp.path();
    QDir().mkpath(dir);

    standin::StandinProcess hub;
    if (!hub.start(QCoreApplication::applicationDirPath() + QStringLiteral("/hubstub"),
                   {QStringLiteral("--tls-dir"), tlsDir, QStringLiteral("--generate"), QStringLiteral("bench/big:big.bin:%1:7").arg(size)})) {
        fprintf(stderr, "hubstub: %s\n", qPrintable(hub.errorString()));
        return 1;
    }
    const QString url = hub.url().toString() + QStringLiteral("/api/v1/models/bench/big/repo?Revision=master&FilePath=big.bin");
    const QString job = QStringLiteral("bench");
    // The binding carries the same job name under which each record is created in
    // DownProgress.downList. That shared name lets the byte count in the record be checked after
    // each download.
    const JobBinding binding{job};
    const QString curl = QStringLiteral("curl");
    const QStringList curlBase{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--cacert"), ca};

    // The best times start far above any real run, so the first qMin() replaces them.
    double refSingle = 1e9, ourSingle = 1e9, refParts = 1e9, ourParts = 1e9, refHash = 1e9, ourHash = 1e9, qnamSingle = 1e9;
    QList<double> singleRatios, partRatios, hashRatios, qnamRatios;
    bool ok = true;
    const QString refFile = QDir(dir).filePath(QStringLiteral("curl.bin"));
    const QString ourName = QStringLiteral("ours.bin");
    const QString ourFile = QDir(dir).filePath(ourName);
    QString refDigest, ourDigest;
    // A failure ends the loop after the current run. The remaining steps of that run are still
    // carried out and may print messages of their own.
    for (int r = 0; r < runs && ok; ++r) {
        // 1. single stream
        QFile::remove(refFile);
        // `&& ok` stands last so that the command runs in any case, while an earlier failure is
        // kept instead of being overwritten by a later success.
        const double curlSeconds = timed([&] { ok = run(curl, QStringList(curlBase) << QStringLiteral("-o") << refFile << url) && ok; });
        refSingle = qMin(refSingle, curlSeconds);
        QFile::remove(refFile);
        QFile::remove(ourFile);
        // Created before the download starts, so that its bytes are counted in this record. The
        // pointer is kept to compare down_size with the file size afterwards.
        DownJobPtr rec = DownProgress.downList.create(job);
        try {
            const double t = timed([&] { http_get_model_file(url, dir, ourName, size, std::nullopt, {}, nullptr, binding); });
            ourSingle = qMin(ourSingle, t);
            singleRatios << curlSeconds / t;
        } catch (const std::exception &e) {
            fprintf(stderr, "single stream failed: %s\n", e.what());
            ok = false;
        }
        if (rec->down_size != size) {
            fprintf(stderr, "registry counted %lld of %lld bytes\n", qint64(rec->down_size), size);
            ok = false;
        }

        // 4. the same through QNetworkAccessManager, for the record
        QFile::remove(refFile);
        // This program starts itself, so the time includes the start of a process, as curl's does.
        // Running in a child also keeps the reply's unlimited buffer out of our own VmHWM.
        const double qnamSeconds = timed([&] { ok = run(QCoreApplication::applicationFilePath(), {QStringLiteral("--qnam"), url, refFile}) && ok; });
        qnamSingle = qMin(qnamSingle, qnamSeconds);
        qnamRatios << curlSeconds / qnamSeconds;
        // The child's exit code reports on opening the file and on the reply, so the length of the
        // written file is compared here as well.
        if (QFileInfo(refFile).size() != size) {
            fprintf(stderr, "QNetworkAccessManager wrote %lld of %lld bytes\n", QFileInfo(refFile).size(), size);
            ok = false;
        }
        QFile::remove(refFile);

        // 2. four parts
        const qint64 quarter = (size + 3) / 4;
        QStringList parts;
        const double refPartSeconds = timed([&] {
            QList<QProcess *> procs;
            for (int i = 0; i < 4; ++i) {
                // HTTP ranges include their last byte, hence the -1. With 10 bytes the quarter is
                // 3 and the ranges are 0-2, 3-5, 6-8 and 9-9. With 5 bytes the quarter is 2 and
                // the fourth range would start at 6, behind its end at 4, so it is skipped.
                const qint64 a = i * quarter, b = qMin(size, (i + 1) * quarter) - 1;
                if (a > b)
                    continue;
                const QString part = QDir(dir).filePath(QStringLiteral("curl.part%1").arg(i));
                parts << part;
                auto *p = new QProcess;
                p->start(curl, QStringList(curlBase) << QStringLiteral("-r") << QStringLiteral("%1-%2").arg(a).arg(b) << QStringLiteral("-o") << part << url);
                procs << p;
            }
            // Waiting begins only after all the processes have been started, otherwise the ranges
            // would run one after another. Each curl writes its own file, so the others go on
            // while one is waited for.
            for (QProcess *p : procs) {
                p->waitForFinished(-1);
                ok = ok && p->exitCode() == 0;
                delete p;
            }
        });
        refParts = qMin(refParts, refPartSeconds);
        // The ranges stay separate files and are not joined, so the reference time holds the
        // transfers alone.
        for (const QString &p : parts)
            QFile::remove(p);
        // Removes the result of the single stream, so that the parallel download writes the whole
        // file anew.
        QFile::remove(ourFile);
        rec = DownProgress.downList.create(job);
        try {
            const double t = timed([&] { parallel_download(url, dir, ourName, std::nullopt, {}, size, nullptr, binding); });
            ourParts = qMin(ourParts, t);
            partRatios << refPartSeconds / t;
        } catch (const std::exception &e) {
            fprintf(stderr, "parallel transfer failed: %s\n", e.what());
            ok = false;
        }
        if (rec->down_size != size) {
            fprintf(stderr, "registry counted %lld of %lld bytes (parts)\n", qint64(rec->down_size), size);
            ok = false;
        }

        // 3. SHA-256 of the downloaded file, page cache warm for both
        QByteArray out;
        const double refHashSeconds = timed([&] { ok = run(QStringLiteral("sha256sum"), {ourFile}, &out) && ok; });
        refHash = qMin(refHash, refHashSeconds);
        // sha256sum prints 64 lower-case hex digits followed by the file name, so the first 64
        // characters are the digest.
        refDigest = QString::fromLatin1(out.left(64));
        const double ourHashSeconds = timed([&] { ourDigest = sha256File(ourFile); });
        ourHash = qMin(ourHash, ourHashSeconds);
        hashRatios << refHashSeconds / ourHashSeconds;
        // Both sides hash the same file on disk, so this compares the two hash programs with each
        // other, not the file with what the hub served.
        if (ourDigest != refDigest) {
            fprintf(stderr, "digests differ: %s %s\n", qPrintable(ourDigest), qPrintable(refDigest));
            ok = false;
        }
    }
    QFile::remove(ourFile);
    if (!ok)
        return 1;

    const double mib = double(size) / (1024.0 * 1024.0);
    // Read after all runs, so the peak covers both kinds of download and the hashing.
    const qint64 hwm = vmHwmKiB();
    printf("file %lld bytes, %d runs; times are the best run; ratio = reference / ours, best against best and median of the runs\n", size, runs);
    printf("single stream : ours %.2f s (%.0f MiB/s), curl -o %.2f s, ratio %.2f, median %.2f\n", ourSingle, mib / ourSingle, refSingle,
           refSingle / ourSingle, median(singleRatios));
    printf("four parts    : ours %.2f s (%.0f MiB/s), 4 x curl -r %.2f s, ratio %.2f, median %.2f\n", ourParts, mib / ourParts, refParts,
           refParts / ourParts, median(partRatios));
    printf("sha-256       : ours %.2f s (%.0f MiB/s), sha256sum %.2f s, ratio %.2f, median %.2f\n", ourHash, mib / ourHash, refHash,
           refHash / ourHash, median(hashRatios));
    printf("peak memory   : %.1f MiB (VmHWM)\n", double(hwm) / 1024.0);
    printf("(QNAM stream  : %.2f s (%.0f MiB/s), curl -o %.2f s, ratio %.2f, median %.2f: not used, see net/BulkGet.h)\n", qnamSingle,
           mib / qnamSingle, refSingle, refSingle / qnamSingle, median(qnamRatios));
    // The medians decide, not the best times. If curl takes 2.0 s and 3.0 s and ours 2.0 s and 2.5
    // s, best against best is 1.00, while the median of 1.0 and 1.2 is 1.10. The
    // QNetworkAccessManager ratio has no part in the verdict.
    const bool pass = median(singleRatios) >= 0.9 && median(partRatios) >= 0.9 && median(hashRatios) >= 0.9 && hwm <= 64 * 1024;
    printf("%s\n", pass ? "targets met" : "targets NOT met");
    // Exit code 4 means that everything ran but a target was missed; 1 means that a step failed.
    return pass ? 0 : 4;
}
