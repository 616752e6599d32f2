// Downloads a repository snapshot or one file from the model hub with the download client and
// prints the job's progress from the download registry.
//
//   hubget [--cache DIR] [--job NAME] [--dataset] [--revision REV] REPO [FILE]
//
// The hub is https://$MODELHUB_DOMAIN (see the stand-in tools/hubstub). Exit code 0: done,
// 3: stopped, 1: failed.
#include "hub/DownProgress.h"
#include "hub/HubError.h"
#include "hub/file_download.h"
#include "hub/snapshot_download.h"
#include "net/NetConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

using namespace modelhub;

// The download call blocks, so it runs on a worker thread while the main thread's event loop
// prints progress on a timer. The worker leaves its outcome in rc and result; its finished signal
// prints them and ends the loop with rc as the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installNetworkDefaults();
    app.setApplicationName(QStringLiteral("hubget"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Model hub download client."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("cache"), QStringLiteral("Cache folder (default: current folder)."), QStringLiteral("dir"), QDir::currentPath()});
    parser.addOption({QStringLiteral("job"), QStringLiteral("Job name in the download registry."), QStringLiteral("name"), QStringLiteral("hubget")});
    parser.addOption({QStringLiteral("dataset"), QStringLiteral("The repository is a dataset.")});
    parser.addOption({QStringLiteral("revision"), QStringLiteral("Branch or tag."), QStringLiteral("rev")});
    parser.addOption({QStringLiteral("stop-after"), QStringLiteral("Request a stop once this many bytes arrived (for trying out resume)."), QStringLiteral("bytes")});
    parser.addPositionalArgument(QStringLiteral("repo"), QStringLiteral("Repository id owner/name."));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("One file of the repository (optional)."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    // showHelp() ends the process with code 2, so args holds one or two entries from here on.
    if (args.isEmpty() || args.size() > 2)
        parser.showHelp(2);

    const QString job = parser.value(QStringLiteral("job"));
    const QString cache = parser.value(QStringLiteral("cache"));
    const bool dataset = parser.isSet(QStringLiteral("dataset"));
    // nullopt tells the client that no revision was asked for, which stays distinct from an empty
    // one given on the command line.
    const std::optional<QString> revision = parser.isSet(QStringLiteral("revision")) ? std::optional<QString>(parser.value(QStringLiteral("revision"))) : std::nullopt;
    // -1 switches the stop off; 0 is a real limit and asks for a stop at the first progress print.
    const qint64 stopAfter = parser.isSet(QStringLiteral("stop-after")) ? parser.value(QStringLiteral("stop-after")).toLongLong() : -1;
    // The record is created under the same name that goes into job_name below, before the worker
    // starts, so print() always has one to read.
    DownJobPtr record = DownProgress.downList.create(job);
    record->downstatus = 1;

    // Starts as failure; only a download that returns normally sets 0.
    int rc = 1;
    QString result;
    // Captures main()'s locals by reference, which holds because main() waits for the worker
    // before returning. rc and result need no lock: they are read only after the thread has
    // finished.
    QThread *worker = QThread::create([&] {
        try {
            if (args.size() == 2) {
                FileDownloadOptions o;
                o.cache_dir = cache;
                o.revision = revision;
                o.job_name = job;
                result = dataset ? dataset_file_download(args.at(0), args.at(1), o)
                                 : model_file_download(args.at(0), args.at(1), o);
            } else {
                SnapshotOptions o;
                o.cache_dir = cache;
                o.revision = revision;
                o.job_name = job;
                result = dataset ? dataset_snapshot_download(args.at(0), o) : snapshot_download(args.at(0), o);
            }
            rc = 0;
        } catch (const HubError &e) {
            // A requested stop also arrives as a HubError, and isCancelled() separates it (code 3)
            // from real failures (code 1).
            result = e.isCancelled() ? QStringLiteral("stopped") : QStringLiteral("%1: %2").arg(QLatin1String(HubError::kindName(e.kind())), e.message());
            rc = e.isCancelled() ? 3 : 1;
        } catch (const std::exception &e) {
            // rc keeps its initial 1 here.
            result = QString::fromUtf8(e.what());
        }
    });
    worker->setObjectName(QStringLiteral("hubget-download"));

    auto print = [&] {
        // Both counters are copied once, so the printed numbers, the percentage and the stop check
        // agree: 250 of 1000 prints 25.0%.
        const qint64 all = record->all_size, down = record->down_size;
        // The total stays 1 until the client knows it (single model files never publish one).
        if (all > 1)
            printf("progress %lld/%lld bytes %.1f%%\n", down, all, 100.0 * double(down) / double(all));
        else
            printf("progress %lld bytes\n", down);
        fflush(stdout);
        // This only raises a request; the program goes on until the worker returns, so more bytes
        // than the limit may arrive.
        if (stopAfter >= 0 && down >= stopAfter)
            record->stop = 1;
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, print);
    // With app as the context, the handler runs on the main thread, as the timer's prints do, so
    // output lines do not mix. The last print() shows the final counts before the result line.
    QObject::connect(worker, &QThread::finished, &app, [&] {
        timer.stop();
        print();
        printf("%s %s\n", rc == 0 ? "done" : rc == 3 ? "stopped" : "failed", qPrintable(result));
        fflush(stdout);
        app.exit(rc);
    });
    // A tight 20 ms check keeps the overshoot past the limit small; otherwise two lines a second
    // are enough.
    timer.start(stopAfter >= 0 ? 20 : 500);
    // A download that ends before exec() is not missed: the finished signal is queued to the main
    // thread and handled once the loop runs.
    worker->start();
    const int code = app.exec();
    worker->wait();
    delete worker;
    return code;
}
