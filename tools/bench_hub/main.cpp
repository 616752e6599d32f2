// Benchmark of the model-hub download client against reference tools on the same data, served by
// the hub stand-in on 127.0.0.1 over TLS:
//   1. one file single-stream (http_get_model_file)       vs  curl -o
//   2. the same file in four parts (parallel_download)     vs  four parallel curl -r ranges
//   3. the SHA-256 of the file (sha256File)                vs  sha256sum
// Prints each ratio (reference time / our time; above 1 means faster than the reference) and our
// peak memory (VmHWM). Targets: every ratio at least 0.9, peak memory at most 64 MiB.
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

#include <cstdio>
#include <functional>

using namespace modelhub;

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

static double timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    if (!run(QDir(sourceDir).filePath(QStringLiteral("scripts/make-test-ca")), {tlsDir}))
        return 1;
    const QString ca = QDir(tlsDir).filePath(QStringLiteral("ca.pem"));
    qputenv("ZELVARO_EXTRA_CA", ca.toLocal8Bit());
    // Four parts, as the reference uses four ranges.
    qputenv("MODELHUB_PARALLEL_PART_SIZE", QByteArray::number((size + 3) / 4));
    qputenv("MODELHUB_DOWNLOAD_PARALLELS", "4");
    installNetworkDefaults();

    QTemporaryDir tmp;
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
    filedl::sorvic_job_name.set(job);
    const QString curl = QStringLiteral("curl");
    const QStringList curlBase{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--cacert"), ca};

    double refSingle = 1e9, ourSingle = 1e9, refParts = 1e9, ourParts = 1e9, refHash = 1e9, ourHash = 1e9;
    bool ok = true;
    const QString refFile = QDir(dir).filePath(QStringLiteral("curl.bin"));
    const QString ourName = QStringLiteral("ours.bin");
    const QString ourFile = QDir(dir).filePath(ourName);
    QString refDigest, ourDigest;
    for (int r = 0; r < runs && ok; ++r) {
        // 1. single stream
        QFile::remove(refFile);
        refSingle = qMin(refSingle, timed([&] { ok = run(curl, QStringList(curlBase) << QStringLiteral("-o") << refFile << url) && ok; }));
        QFile::remove(refFile);
        QFile::remove(ourFile);
        DownJobPtr rec = DownProgress.downList.create(job);
        try {
            ourSingle = qMin(ourSingle, timed([&] { http_get_model_file(url, dir, ourName, size, std::nullopt); }));
        } catch (const std::exception &e) {
            fprintf(stderr, "single stream failed: %s\n", e.what());
            ok = false;
        }
        if (rec->down_size != size) {
            fprintf(stderr, "registry counted %lld of %lld bytes\n", qint64(rec->down_size), size);
            ok = false;
        }

        // 2. four parts
        const qint64 quarter = (size + 3) / 4;
        QStringList parts;
        refParts = qMin(refParts, timed([&] {
            QList<QProcess *> procs;
            for (int i = 0; i < 4; ++i) {
                const qint64 a = i * quarter, b = qMin(size, (i + 1) * quarter) - 1;
                if (a > b)
                    continue;
                const QString part = QDir(dir).filePath(QStringLiteral("curl.part%1").arg(i));
                parts << part;
                auto *p = new QProcess;
                p->start(curl, QStringList(curlBase) << QStringLiteral("-r") << QStringLiteral("%1-%2").arg(a).arg(b) << QStringLiteral("-o") << part << url);
                procs << p;
            }
            for (QProcess *p : procs) {
                p->waitForFinished(-1);
                ok = ok && p->exitCode() == 0;
                delete p;
            }
        }));
        for (const QString &p : parts)
            QFile::remove(p);
        QFile::remove(ourFile);
        rec = DownProgress.downList.create(job);
        try {
            ourParts = qMin(ourParts, timed([&] { parallel_download(url, dir, ourName, std::nullopt, {}, size); }));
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
        refHash = qMin(refHash, timed([&] { ok = run(QStringLiteral("sha256sum"), {ourFile}, &out) && ok; }));
        refDigest = QString::fromLatin1(out.left(64));
        ourHash = qMin(ourHash, timed([&] { ourDigest = sha256File(ourFile); }));
        if (ourDigest != refDigest) {
            fprintf(stderr, "digests differ: %s %s\n", qPrintable(ourDigest), qPrintable(refDigest));
            ok = false;
        }
    }
    QFile::remove(ourFile);
    if (!ok)
        return 1;

    const double mib = double(size) / (1024.0 * 1024.0);
    const qint64 hwm = vmHwmKiB();
    printf("file %lld bytes, best of %d runs\n", size, runs);
    printf("single stream : ours %.2f s (%.0f MiB/s), curl -o %.2f s, ratio %.2f\n", ourSingle, mib / ourSingle, refSingle, refSingle / ourSingle);
    printf("four parts    : ours %.2f s (%.0f MiB/s), 4 x curl -r %.2f s, ratio %.2f\n", ourParts, mib / ourParts, refParts, refParts / ourParts);
    printf("sha-256       : ours %.2f s (%.0f MiB/s), sha256sum %.2f s, ratio %.2f\n", ourHash, mib / ourHash, refHash, refHash / ourHash);
    printf("peak memory   : %.1f MiB (VmHWM)\n", double(hwm) / 1024.0);
    const bool pass = refSingle / ourSingle >= 0.9 && refParts / ourParts >= 0.9 && refHash / ourHash >= 0.9 && hwm <= 64 * 1024;
    printf("%s\n", pass ? "targets met" : "targets NOT met");
    return pass ? 0 : 4;
}
