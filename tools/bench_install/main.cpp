// bench_install: the first-use install, the settings' cache size and the update's installer
// download, each against a reference tool on the same data, with the ratios printed side by side:
//
//   unpack     the unpack step (list, check, 7zz x, temporary folder removed) against `7zz x`
//              run directly on the same password-protected archive    (target: at least 0.95)
//   installer  the installer download (HTTPS, SHA-256 check) against `curl -o` of the same file
//              from the web stand-in                                   (target: at least 0.9)
//   cachesize  the cache size walk against `du -sb` on a tree of 100,000 files
//                                                                      (target: at most 1.5)
//   guicpu     the GUI thread's CPU time while the model download dialog shows a 60 s download
//              throttled by the hub stand-in, and while the update dialog shows its installer
//              arriving throttled for 60 s                           (target: under 5 % of a core)
//
//   bench_install [--only unpack,installer,cachesize,guicpu] [--runs 3] [--unpack-mib 512]
//                 [--installer-mib 512] [--files 100000] [--seconds 60] [--build-dir build]
//
// Not part of CTest. Everything it writes lies in a temporary folder; it starts its own stand-ins.

#include "ServicePackage.h"
#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "files/getFolderSizeThread.h"
#include "hub/DownProgress.h"
#include "install/InstallThreads.h"
#include "net/NetConfig.h"
#include "service/ServiceRoot.h"
#include "settings/AppSettings.h"
#include "standin/Generated.h"
#include "standin/StandinProcess.h"
#include "update/DownAppUpdateThread.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "startup/StartupData.h"
#include "widgets/UpdateAppWidget.h"
#include "widgets/modeldownWidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Flushed line by line, so that progress shows at once even when the output goes to a pipe or a
// log, where stdout would otherwise be buffered in blocks.
void out(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    // The clock counts only the thread that calls it, so work done in download threads stays out
    // of the GUI figures. Both readings of a difference must therefore come from the same thread.
    // 1 s and 500,000,000 ns give 1000 + 500 = 1500 ms.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Writes the pending data of earlier steps to disk before a timing starts. Without it, the
// write-back of one side's output would slow down the side that runs next. It is called outside
// the measured span.
void settle()
{
    QProcess::execute(QStringLiteral("sync"), {});
}

// Runs a program with `input` on its standard input; its seconds, or -1 when it failed.
double timed(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The program's output is thrown away, so reading it costs nothing during the timing. Its
    // error output still reaches the terminal.
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // Started before the process, so the reference's time includes launching the program.
    clock.start();
    p.start(program, args);
    if (!p.waitForStarted())
        return -1;
    p.write(input);
    // Closing the channel gives the program an end of file after `input`, so one that reads its
    // standard input does not wait for more.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double s = clock.nsecsElapsed() / 1e9;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? s : -1;
}

// Writes the file in blocks of 1 MiB with a shorter last one: 1.5 MiB becomes 1,048,576 and then
// 524,288 bytes. Missing parent folders are made first. Memory use stays at one block, whatever
// the size.
void writeFile(const QString &path, qint64 bytes, quint64 seed, bool compressible)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 off = 0; off < bytes; off += block.size()) {
        const qint64 n = qMin<qint64>(block.size(), bytes - off);
        if (compressible) {
            // The text is 32 characters long, so the index runs from 0 to 31 and repeats without a
            // break across blocks. Such data packs very well.
            for (qint64 i = 0; i < n; ++i)
                block[i] = char("ZelvaroAI service model weights "[(off + i) % 32]);
        } else {
            // The content depends on the seed and the offset, so each block continues the file
            // instead of repeating the block before it.
            standin::fillGenerated(seed, off, block.data(), n);
        }
        f.write(block.constData(), n);
    }
}

// One row of the final table. The texts are already formatted, because the benchmarks measure
// different things: seconds on both sides, or CPU time against wall time. `met` is decided by the
// benchmark itself, since for some the ratio must be high and for others low.
struct Result
{
    QString name, ours, reference, ratio, target;
    bool met = false;
};

// Holds what the benchmarks share: the paths, the temporary folder and the rows for the table.
// main() fills in the paths and the run count and sets the environment before calling a benchmark.
// Each benchmark returns false when it could not measure; a missed target still returns true and
// shows in its row.
struct Bench
{
    QString build, source, testca;
    // Everything the benchmarks write lies below this folder, which is removed together with the
    // Bench object at the end of main().
    QTemporaryDir tmp;
    int runs = 3;
    QList<Result> results;

    // The best (lowest) seconds of each side over alternating runs.
    template<typename Ours, typename Ref>
    QPair<double, double> alternate(const QString &what, Ours ours, Ref ref)
    {
        // The two lows are kept apart and may come from different runs. If ours takes 2.0 s and
        // 2.4 s and the reference 2.2 s and 2.1 s, the result is 2.0 and 2.1.
        double bestOurs = 1e100, bestRef = 1e100;
        for (int run = 0; run < runs; ++run) {
            double o, r;
            // The order changes with each run: the reference goes first in runs 0, 2 and so on,
            // ours in the others. Neither side thus always profits from what the other left in the
            // caches.
            if (run % 2 == 0) {
                r = ref();
                o = ours();
            } else {
                o = ours();
                r = ref();
            }
            // One failed run gives up the whole comparison, even if earlier ones succeeded. Both
            // values become -1, so callers need to test only one of them.
            if (o < 0 || r < 0)
                return {-1, -1};
            out(QStringLiteral("  %1 run %2: ours %3 s, reference %4 s").arg(what).arg(run + 1).arg(o, 0, 'f', 3).arg(r, 0, 'f', 3));
            bestOurs = qMin(bestOurs, o);
            bestRef = qMin(bestRef, r);
        }
        return {bestOurs, bestRef};
    }

    // Builds one encrypted archive and lets both sides unpack that same file into folders of their
    // own, each emptied before its run. The clock stops before any clean-up done here.
    bool unpack(qint64 mib)
    {
        out(QStringLiteral("unpack: %1 MiB in an encrypted 7z archive").arg(mib));
        const QString src = tmp.filePath(QStringLiteral("unpack-src"));
        QStringList files;
        for (int i = 0; i < 8; ++i) {
            const QString f = src + QStringLiteral("/_internal/part%1.bin").arg(i);
            // Eight equal files, 64 MiB each for 512 MiB. The odd ones hold the repeating text and
            // the even ones generated data, so the archive mixes content that packs well with
            // content made from a seed.
            writeFile(f, mib * 1048576 / 8, 100 + i, i % 2 == 1);
            files << f;
        }
        const QString archive = tmp.filePath(QStringLiteral("service.7z"));
        QString error;
        if (!servicepackage::makeArchive(archive, QStringLiteral("bench-pw"), files, &error)) {
            out(error);
            return false;
        }
        // Only the archive is needed from here on, so the disk space of the sources is freed
        // before the runs.
        QDir(src).removeRecursively();
        const QString temporary = tmp.filePath(QStringLiteral("temp/downservice"));
        const QString target = tmp.filePath(QStringLiteral("core"));
        const QString target7z = tmp.filePath(QStringLiteral("core-7zz"));
        auto ours = [&]() -> double {
            // The state is rebuilt for each run, because the step uses up its input. It gets a
            // symbolic link in the temporary folder, and removing a link leaves the archive itself
            // in place for the next run.
            QDir(target).removeRecursively();
            QDir().mkpath(temporary);
            QFile::link(archive, temporary + QStringLiteral("/service.7z")); // the step removes it
            settle();
            DownMoveFileThread thread;
            DownloadItem item;
            item.downtype = QStringLiteral("dates");
            item.password = QStringLiteral("bench-pw");
            item.cache_dir = temporary;
            item.localPath = temporary + QStringLiteral("/service.7z");
            // The thread works on a list of downloaded items; here it gets just one, with the
            // password the archive was made with.
            thread.downlist = {item};
            thread.target = target;
            bool ok = false;
            // Connected without a receiver object, so the lambda runs directly in the thread that
            // emits the signal and needs no event loop here. `ok` is read only after wait() has
            // returned.
            QObject::connect(&thread, &DownMoveFileThread::movefinished, [&](bool state) { ok = state; });
            QElapsedTimer clock;
            clock.start();
            thread.start();
            thread.wait();
            const double s = clock.nsecsElapsed() / 1e9;
            // Handles events that the step left for this thread. This happens after the clock was
            // read, so it is not part of the time.
            QCoreApplication::processEvents();
            if (!ok || QFileInfo::exists(temporary))
                out(QStringLiteral("  the unpack step failed: ") + thread.lastError());
            return ok ? s : -1;
        };
        auto ref = [&]() -> double {
            // The same preparation as for our side: an empty target and pending writes flushed
            // before the clock starts.
            QDir(target7z).removeRecursively();
            settle();
            // 7zz asks for the password, and `timed` answers through standard input. -y and -aoa
            // keep it from asking anything else, -bd turns off the progress display, and "--" ends
            // the options before the archive name.
            return timed(QStringLiteral("7zz"), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-aoa"), QStringLiteral("-bd"),
                                                 QStringLiteral("-o") + target7z, QStringLiteral("--"), archive},
                         "bench-pw\n");
        };
        const auto [o, r] = alternate(QStringLiteral("unpack"), ours, ref);
        QDir(target).removeRecursively();
        QDir(target7z).removeRecursively();
        if (o < 0)
            return false;
        // Reference over ours, so more is better. The check uses the unrounded value: 3.784 s
        // against 4.0 s is 0.946, which prints as 0.95 but misses the target.
        const double ratio = r / o;
        results << Result{QStringLiteral("unpack (speed vs 7zz x)"), QStringLiteral("%1 s").arg(o, 0, 'f', 2),
                          QStringLiteral("%1 s").arg(r, 0, 'f', 2), QString::number(ratio, 'f', 2), QStringLiteral(">= 0.95"), ratio >= 0.95};
        return true;
    }

    bool installer(qint64 mib)
    {
        out(QStringLiteral("installer: %1 MiB over HTTPS from the web stand-in").arg(mib));
        const QString offered = tmp.filePath(QStringLiteral("offered"));
        // The path below the offered folder, core/setup.bin, comes back in the URL below
        // /files/upservice/.
        writeFile(offered + QStringLiteral("/core/setup.bin"), mib * 1048576, 7, false);
        QFile f(offered + QStringLiteral("/core/setup.bin"));
        f.open(QIODevice::ReadOnly);
        QCryptographicHash h(QCryptographicHash::Sha256);
        // Reads the device to its end in pieces, so the installer is not held in memory as a
        // whole. The digest has to be ready before the first run, because DownloaderExe receives
        // the expected value in its constructor.
        h.addData(&f);
        const QString sha = QString::fromLatin1(h.result().toHex());
        standin::StandinProcess web;
        if (!web.start(build + QStringLiteral("/bin/webstub"), {QStringLiteral("--tls-dir"), testca, QStringLiteral("--upservice-dir"), offered}, 120000)) {
            out(web.errorString());
            return false;
        }
        const QString url = web.url().toString() + QStringLiteral("/files/upservice/core/setup.bin");
        const QString save = tmp.filePath(QStringLiteral("update/setup.exe"));
        auto ours = [&]() -> double {
            // The file of the run before is removed, so each download starts from nothing.
            QFile::remove(save);
            settle();
            DownloaderExe d(url, save, sha);
            bool ok = false;
            QObject::connect(&d, &DownloaderExe::finished, [&] { ok = true; });
            QElapsedTimer clock;
            clock.start();
            // start() and wait() enclose the whole work of the thread, so connecting, receiving
            // and checking all count towards our time.
            d.start();
            d.wait();
            const double s = clock.nsecsElapsed() / 1e9;
            QCoreApplication::processEvents();
            if (!ok)
                out(QStringLiteral("  the installer download failed: ") + d.failureReason());
            return ok ? s : -1;
        };
        auto ref = [&]() -> double {
            const QString file = tmp.filePath(QStringLiteral("curl.bin"));
            QFile::remove(file);
            settle();
            // --noproxy "*" makes curl ignore proxy settings from the environment, which would
            // otherwise send the local transfer elsewhere. -sS hides the progress meter but keeps
            // error messages.
            const double s = timed(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                                            QStringLiteral("--cacert"), testca + QStringLiteral("/ca.pem"),
                                                            QStringLiteral("-o"), file, url});
            QFile::remove(file);
            return s;
        };
        const auto [o, r] = alternate(QStringLiteral("installer"), ours, ref);
        QFile::remove(save);
        QDir(offered).removeRecursively();
        if (o < 0)
            return false;
        const double ratio = r / o;
        results << Result{QStringLiteral("installer download (speed vs curl -o)"), QStringLiteral("%1 s").arg(o, 0, 'f', 2),
                          QStringLiteral("%1 s").arg(r, 0, 'f', 2), QString::number(ratio, 'f', 2), QStringLiteral(">= 0.9"), ratio >= 0.9};
        return true;
    }

    // Builds a tree of many small files and times only the walk over it. Nothing is written during
    // the runs, so no flush is needed between them.
    bool cachesize(int count)
    {
        out(QStringLiteral("cachesize: %1 files in %2 folders").arg(count).arg(count / 100));
        const QString root = tmp.filePath(QStringLiteral("cache"));
        for (int i = 0; i < count; ++i) {
            // Each folder holds 100 files and each v folder ten f folders. File 12345 goes to
            // v12/f3, since 12345 / 1000 is 12 and 12345 / 100 % 10 is 3. 100,000 files make 1000
            // such folders in 100 v folders.
            const QString dir = root + QStringLiteral("/v%1/f%2").arg(i / 1000).arg(i / 100 % 10);
            // The folder is made only for the first file of each hundred, which saves 99 needless
            // calls out of 100.
            if (i % 100 == 0)
                QDir().mkpath(dir);
            QFile f(dir + QStringLiteral("/%1.bin").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(i % 97, 'x'));
        }
        auto ours = [&]() -> double {
            appglobal.cacheDict.setSize(0);
            getFolderSizeThread thread(root);
            QElapsedTimer clock;
            clock.start();
            thread.start();
            thread.wait();
            const double s = clock.nsecsElapsed() / 1e9;
            QCoreApplication::processEvents(); // the text reaches the record
            return appglobal.cacheDict.size().toString().isEmpty() ? -1 : s;
        };
        // -b makes du add up the lengths of the files instead of their disk blocks, and -s reduces
        // the output to one total, so printing hardly matters.
        auto ref = [&]() -> double { return timed(QStringLiteral("du"), {QStringLiteral("-sb"), root}); };
        ours(); // both walk a warm tree
        const auto [o, r] = alternate(QStringLiteral("cachesize"), ours, ref);
        out(QStringLiteral("  measured: %1 (files only; du -sb adds the folders)").arg(appglobal.cacheDict.size().toString()));
        QDir(root).removeRecursively();
        if (o < 0)
            return false;
        // Ours over reference this time, so less is better: 0.30 s against 0.25 s is 1.20 and
        // meets the target.
        const double ratio = o / r;
        results << Result{QStringLiteral("cache size walk (time vs du -sb)"), QStringLiteral("%1 s").arg(o, 0, 'f', 3),
                          QStringLiteral("%1 s").arg(r, 0, 'f', 3), QString::number(ratio, 'f', 2), QStringLiteral("<= 1.5"), ratio <= 1.5};
        return true;
    }

    bool guicpu(int seconds)
    {
        out(QStringLiteral("guicpu: the model download dialog during a %1 s throttled download").arg(seconds));
        qputenv("ZELVARO_EXTRA_CA", (testca + QStringLiteral("/ca.pem")).toLocal8Bit());
        QString error;
        if (!initDeviceCiphers()) {
            out(QStringLiteral("no device ciphers"));
            return false;
        }
        constexpr qint64 kRate = 4 * 1024 * 1024; // bytes a second
        // At 60 s this is 4 MiB x 90 = 377,487,360 bytes. At the throttled rate that takes about
        // 90 s, so the download is still running when the 60 s of measuring end.
        const qint64 size = kRate * (seconds + 30);
        // Two repositories: a model with one tiny text file and a dataset with the large generated
        // archive. The size is given as a double because JSON numbers are doubles in Qt, and a
        // value of this magnitude is still exact.
        const QJsonObject hubConfig{
            {QStringLiteral("models"), QJsonObject{{QStringLiteral("bench/model"), QJsonObject{{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("Path"), QStringLiteral("a.txt")}, {QStringLiteral("content"), QStringLiteral("a")}}}}}}}},
            {QStringLiteral("datasets"), QJsonObject{{QStringLiteral("bench/service"), QJsonObject{{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("Path"), QStringLiteral("service.7z")}, {QStringLiteral("generate"), QJsonObject{{QStringLiteral("size"), double(size)}, {QStringLiteral("seed"), 3}}}}}}}}}}};
        QFile cfg(tmp.filePath(QStringLiteral("hub.json")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write(QJsonDocument(hubConfig).toJson());
        cfg.close();
        standin::StandinProcess hub, web;
        // The rate limit applies to the dataset path alone, so the small model file passes at full
        // speed and the dialog soon gets to its second item.
        if (!hub.start(build + QStringLiteral("/bin/hubstub"), {QStringLiteral("--tls-dir"), testca, QStringLiteral("--config"), cfg.fileName(),
                                                                 QStringLiteral("--fault"), QStringLiteral("path=/api/v1/datasets/*/repo,rate=%1").arg(kRate)}, 120000)
            || !web.start(build + QStringLiteral("/bin/webstub"), {QStringLiteral("--tls-dir"), testca})) {
            out(QStringLiteral("stand-ins: ") + hub.errorString() + web.errorString());
            return false;
        }
        qputenv("MODELHUB_DOMAIN", hub.hostAndPort().toLatin1());
        // The order matters: the archive is the second entry, index 1, and the wait below looks
        // for that index. The password is not put to use, because the download is stopped before
        // it is complete.
        const QJsonArray list{QJsonObject{{QStringLiteral("downtype"), QStringLiteral("model")}, {QStringLiteral("id"), QStringLiteral("bench/model")}},
                              QJsonObject{{QStringLiteral("downtype"), QStringLiteral("dates")}, {QStringLiteral("id"), QStringLiteral("bench/service")},
                                          {QStringLiteral("filename"), QStringLiteral("service.7z")}, {QStringLiteral("password"), QStringLiteral("x")},
                                          {QStringLiteral("servicecode"), 1400}}};
        web.control("POST", QStringLiteral("/_stub/downlist"), QJsonObject{{QStringLiteral("list"), list}});
        appglobal.host = web.url().toString();
        appglobal.token = QStringLiteral("bench");
        appglobal.APPDATA = tmp.filePath(QStringLiteral("appdata/ZelvaroAI"));
        appsettings::setServicePath(tmp.filePath(QStringLiteral("root")));
        up_service_path();

        QWidget window;
        window.resize(1280, 800);
        window.show();
        appglobal.app_self = &window;
        modeldownWidget *dialog = modeldownWidget::openDialog();
        dialog->down->PrimaryPushButton_2->click();
        QElapsedTimer wait;
        wait.start();
        // Waits up to 30 s until the second item has received its first bytes, so that setup and
        // the small file do not count. processEvents() without WaitForMoreEvents returns when
        // nothing is pending, so this loop spins and uses CPU itself. The baseline is therefore
        // taken after it.
        while (!(dialog->downindex == 1 && dialog->down_size > 0) && wait.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (dialog->downindex != 1) {
            out(QStringLiteral("the throttled download did not start"));
            return false;
        }
        const double cpu0 = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        // exec() sleeps between events, unlike the polling loop above, so the thread's CPU time
        // shows what the dialog costs and not what the waiting costs.
        QEventLoop loop; // the GUI thread as the program runs it: waiting for events
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpuMs = threadCpuMs() - cpu0;
        const double wallMs = clock.elapsed();
        // Prints the texts of the dialog, so that the reader can see that progress was on display
        // during the measurement.
        out(QStringLiteral("  shown: %1 of %2, %3").arg(dialog->down->CaptionLabel_2->text(), dialog->down->CaptionLabel_4->text(),
                                                        dialog->down->HyperlinkLabel_2->text()));
        // Stop it as a user would, and let the dialog go.
        dialog->down->PushButton->click();
        dialog->down->PrimaryPushButton->click();
        wait.restart();
        // Events go on being handled until the dialog reports that it has stopped, for 10 s at
        // most, and only then is it deleted.
        while (dialog->phase() != modeldownWidget::Phase::Stopped && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        delete dialog;
        // Share of one core: 1200 ms of CPU time over 60,000 ms is 2 %. In the table the CPU time
        // stands in the column of our side and the wall time in that of the reference.
        const double percent = cpuMs / wallMs * 100;
        results << Result{QStringLiteral("GUI CPU, install dialog, %1 s download").arg(seconds), QStringLiteral("%1 ms").arg(cpuMs, 0, 'f', 0),
                          QStringLiteral("%1 ms wall").arg(wallMs, 0, 'f', 0), QStringLiteral("%1 %").arg(percent, 0, 'f', 2),
                          QStringLiteral("< 5 %"), percent < 5};
        return updateCpu(seconds, window);
    }

    // The update dialog while its installer arrives throttled: an installer a little longer than
    // the measured span, whose hash the offer gets wrong, so that the dialog can be closed after.
    bool updateCpu(int seconds, QWidget &window)
    {
        // At 60 s the installer has 63 MiB and takes about 63 s. The 3 s to spare cover the time
        // until the bar leaves zero and the wait of up to a second for the timer tick that ends
        // the measurement.
        constexpr qint64 kRate = 1024 * 1024;
        const QString installer = tmp.filePath(QStringLiteral("installer.bin"));
        writeFile(installer, kRate * (seconds + 3), 9, false);
        standin::StandinProcess web;
        if (!web.start(build + QStringLiteral("/bin/webstub"), {QStringLiteral("--tls-dir"), testca, QStringLiteral("--app-installer"), installer,
                                                                 QStringLiteral("--fault"), QStringLiteral("path=/files/app/*,rate=%1").arg(kRate)})) {
            out(web.errorString());
            return false;
        }
        appglobal.host = web.url().toString();
        const JsonValue offer = JsonValue::object({{QStringLiteral("appUpdate"), JsonValue::object({
            {QStringLiteral("show"), true}, {QStringLiteral("upvercode"), 1410}, {QStringLiteral("title"), QStringLiteral("发现新版本")},
            {QStringLiteral("desc"), QStringLiteral("bench")}, {QStringLiteral("btnname"), QStringLiteral("立即更新")},
            {QStringLiteral("isclose"), false}, {QStringLiteral("exename"), QStringLiteral("setup.exe")},
            {QStringLiteral("downurl"), appglobal.host + QStringLiteral("/files/app/setup.exe")},
            {QStringLiteral("sha256"), QString(64, QLatin1Char('0'))}, {QStringLiteral("isauto"), true}, {QStringLiteral("openurl"), QString()}})}});
        appglobal.app_data = StartupData::parse(offer);
        // Stays at -1 until a full span has been measured, which is how the check after the dialog
        // recognises a run that ended early.
        double cpuMs = -1, wallMs = 0;
        QTimer watch;
        QElapsedTimer clock;
        double cpu0 = 0;
        int phase = 0; // 0: waiting for the bar, 1: measuring, 2: waiting for the failure box
        watch.setInterval(100);
        // UpdateAppWidget::run() returns only when the dialog is done, so the measurement is
        // driven from inside its event loop. The timer acts as a small state machine that moves
        // `phase` forward from tick to tick.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Looked up anew on each tick, because the dialog does not exist before run() has
            // created it. Until then the tick does nothing.
            auto *d = window.findChild<UpdateAppWidget *>();
            if (!d)
                return;
            if (phase == 0 && d->ui_widget->ProgressBar->value() > 0) {
                phase = 1;
                cpu0 = threadCpuMs();
                clock.start();
                // The timer's own work runs in the GUI thread and counts in the result, so it
                // ticks only once a second while measuring. Before and after, 100 ms gives a quick
                // reaction.
                watch.setInterval(1000);
            } else if (phase == 1 && clock.elapsed() >= seconds * 1000LL) {
                cpuMs = threadCpuMs() - cpu0;
                wallMs = clock.elapsed();
                phase = 2;
                watch.setInterval(100);
            } else if (phase == 2) {
                for (MessageBox *box : window.findChildren<MessageBox *>()) {
                    if (box->isVisible()) {
                        box->yesButton->click(); // the failure box: the hash does not match
                        // The close click is put off so that the message box can finish first.
                        // With the dialog as context, the click is dropped if the dialog is
                        // destroyed before the 500 ms are over.
                        QTimer::singleShot(500, d, [d] { d->ui_widget->close_button->click(); });
                        // No branch handles 3, so later ticks do nothing and the buttons are not
                        // clicked a second time.
                        phase = 3;
                    }
                }
            }
        });
        // Has to be started before run(), which blocks until the dialog is closed. Its ticks are
        // delivered by the event loop in there.
        watch.start();
        UpdateAppWidget::run(&window);
        // True when the dialog closed before the whole span was over, for example because the
        // download ended too soon.
        if (cpuMs < 0) {
            out(QStringLiteral("the update dialog's download was not measured"));
            return false;
        }
        const double percent = cpuMs / wallMs * 100;
        results << Result{QStringLiteral("GUI CPU, update dialog, %1 s download").arg(seconds), QStringLiteral("%1 ms").arg(cpuMs, 0, 'f', 0),
                          QStringLiteral("%1 ms wall").arg(wallMs, 0, 'f', 0), QStringLiteral("%1 %").arg(percent, 0, 'f', 2),
                          QStringLiteral("< 5 %"), percent < 5};
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication is created, which picks its platform then. Without a
    // choice from the caller the windows are drawn off screen, so no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("only"), QStringLiteral("Comma-separated: unpack, installer, cachesize, guicpu."), QStringLiteral("list"),
                      QStringLiteral("unpack,installer,cachesize,guicpu")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each side (the best counts)."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("unpack-mib"), QStringLiteral("Data in the archive."), QStringLiteral("n"), QStringLiteral("512")});
    parser.addOption({QStringLiteral("installer-mib"), QStringLiteral("Size of the installer."), QStringLiteral("n"), QStringLiteral("512")});
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files of the cache tree."), QStringLiteral("n"), QStringLiteral("100000")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Length of the measured download."), QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("build-dir"), QStringLiteral("The build folder (stand-ins, test CA)."), QStringLiteral("dir"),
                      QCoreApplication::applicationDirPath() + QStringLiteral("/..")});
    parser.process(app);

    Bench b;
    // A missing, zero or unreadable number still gives one run, since without any run the best
    // times would keep their huge starting values.
    b.runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    b.build = QDir(parser.value(QStringLiteral("build-dir"))).absolutePath();
    b.source = QStringLiteral(ZELVARO_SOURCE_DIR);
    b.testca = b.build + QStringLiteral("/testca");
    // execute() returns a negative number when the script cannot be started or crashes, so the
    // comparison with 0 covers these cases as well as a failing exit code.
    if (QProcess::execute(b.source + QStringLiteral("/scripts/make-test-ca"), {b.testca}) != 0) {
        out(QStringLiteral("cannot make the test CA"));
        return 1;
    }
    // The folders for configuration, data and runtime files are moved into the temporary folder
    // before any program code loads its settings, so the benchmark leaves the user's own files
    // alone.
    for (const char *sub : {"config", "data", "run", "appdata"})
        QDir().mkpath(b.tmp.filePath(QLatin1String(sub)));
    qputenv("XDG_CONFIG_HOME", b.tmp.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", b.tmp.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", b.tmp.filePath(QStringLiteral("run")).toLocal8Bit());
    qputenv("APPDATA", b.tmp.filePath(QStringLiteral("appdata")).toLocal8Bit());
    qputenv("ZELVARO_EXTRA_CA", (b.testca + QStringLiteral("/ca.pem")).toLocal8Bit());
    // A configuration named by the caller takes precedence; otherwise the one from the source tree
    // is used.
    if (qEnvironmentVariableIsEmpty("ZELVARO_CONFIG"))
        qputenv("ZELVARO_CONFIG", (b.source + QStringLiteral("/config/zelvaro.json")).toLocal8Bit());
    QString error;
    // The constants are loaded before the network defaults are installed and before any benchmark
    // runs; a failure here ends the program.
    if (!AppConstants::load(&error)) {
        out(error);
        return 1;
    }
    installNetworkDefaults();

    // Empty entries are dropped and unknown names simply match nothing. The benchmarks run in the
    // fixed order below, whatever the order in the list.
    const QStringList only = parser.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool ok = true;
    // The call stands before `&& ok`, so a benchmark runs even after an earlier one failed, and
    // the failure is still remembered.
    if (only.contains(QStringLiteral("unpack")))
        ok = b.unpack(parser.value(QStringLiteral("unpack-mib")).toLongLong()) && ok;
    if (only.contains(QStringLiteral("installer")))
        ok = b.installer(parser.value(QStringLiteral("installer-mib")).toLongLong()) && ok;
    if (only.contains(QStringLiteral("cachesize")))
        ok = b.cachesize(parser.value(QStringLiteral("files")).toInt()) && ok;
    if (only.contains(QStringLiteral("guicpu")))
        ok = b.guicpu(parser.value(QStringLiteral("seconds")).toInt()) && ok;

    out(QString());
    // Negative widths align the text to the left and fill up with spaces. The rows below use the
    // same widths, which keeps the columns in line.
    out(QStringLiteral("%1 %2 %3 %4 %5").arg(QStringLiteral("benchmark"), -40).arg(QStringLiteral("ours"), -10).arg(QStringLiteral("reference"), -14)
            .arg(QStringLiteral("ratio"), -8).arg(QStringLiteral("target")));
    for (const Result &r : b.results)
        out(QStringLiteral("%1 %2 %3 %4 %5 %6").arg(r.name, -40).arg(r.ours, -10).arg(r.reference, -14).arg(r.ratio, -8).arg(r.target, -8)
                .arg(r.met ? QStringLiteral("met") : QStringLiteral("MISSED")));
    // The exit code tells whether the chosen benchmarks could be measured. A missed target shows
    // only as MISSED in the table and still exits with 0.
    return ok ? 0 : 1;
}
