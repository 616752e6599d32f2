// The download registry shared by the GUI thread, the download thread and four part workers.
// Built twice: normally, and with ThreadSanitizer (tst_hub_threads_tsan), compiling the registry
// and transfer sources into the test itself.
#include "HubFixture.h"

#include "hub/DownProgress.h"
#include "hub/HubError.h"
#include "hub/file_download.h"

#include <QThread>

#include <atomic>
#include <vector>

using namespace modelhub;

// Runs the download registry and real part downloads on several threads while the test thread
// reads the counters, as a progress dialog would. The first slot uses the registry alone; the
// other two fetch one generated file from the hub, once to the end and once stopped midway. Each
// slot takes its record before starting threads and keeps it, so the counters remain readable
// after the threads are gone.
static const QString kJob = QStringLiteral("zelvaroai_sevrice");
// With parts of 1048576 bytes this makes four full parts and a fifth of 524288 bytes.
static constexpr qint64 kBigSize = 4 * 1024 * 1024 + 512 * 1024;

class TstHubThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void countsFromManyThreads();
    void partWorkersCountEveryByte();
    void stopWhilePartsRun();

private:
    HubFixture fx;
};

void TstHubThreads::initTestCase()
{
    // The byte counts below rely on this small part size; with a much larger one the file would
    // not be split.
    QCOMPARE(HubSettings::get().partSize, 1048576);
    QJsonObject models{
        {QStringLiteral("acme/big"), QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::genFile(QStringLiteral("big.bin"), kBigSize, 5)}}}},
    };
    QVERIFY(fx.start(QJsonObject{{QStringLiteral("models"), models}}));
}

void TstHubThreads::countsFromManyThreads()
{
    // Writers add through the job rules while the "dialog" reads, and records are replaced.
    const QString name = QStringLiteral("many");
    DownJobPtr rec = DownProgress.downList.create(name);
    constexpr int kChunks = 5000;
    std::atomic<bool> done{false};
    std::vector<QThread *> writers;
    for (int t = 0; t < 4; ++t)
        writers.push_back(QThread::create([&, t] {
            for (int i = 0; i < kChunks; ++i) {
                job::addDownSize(name, t + 1);
                (void)job::stopRequested(name);
            }
        }));
    // Keeps replacing another record, so the registry changes while the writers look up their own.
    QThread *other = QThread::create([&] {
        while (!done.load()) {
            DownProgress.downList.create(QStringLiteral("other"));
            (void)DownProgress.downList.toString();
        }
    });
    other->start();
    for (QThread *t : writers)
        t->start();
    qint64 last = 0;
    for (QThread *t : writers) {
        // wait(1) returns false after a millisecond if the thread still runs, which turns the join
        // into a polling loop.
        while (!t->wait(1)) {
            const qint64 now = rec->down_size.load();
            QVERIFY(now >= last);
            last = now;
        }
        delete t;
    }
    done = true;
    other->wait();
    delete other;
    // The writers add 1, 2, 3 and 4 on each of 5000 rounds, so 5000 * 10 = 50000.
    QCOMPARE(rec->down_size.load(), qint64(kChunks) * 10);
}

void TstHubThreads::partWorkersCountEveryByte()
{
    DownJobPtr rec = DownProgress.downList.create(kJob);
    FileDownloadOptions o;
    o.cache_dir = fx.cacheRoot() + QStringLiteral("/parts");
    std::atomic<bool> finished{false};
    QString path;
    QString error;
    QThread *download = QThread::create([&] {
        try {
            o.job_name = kJob;
            path = model_file_download(QStringLiteral("acme/big"), QStringLiteral("big.bin"), o);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // Set after a caught error too, otherwise the loop below would not end.
        finished = true;
    });
    download->start();
    qint64 last = 0;
    while (!finished.load()) { // the dialog's progress tick
        const qint64 now = rec->down_size.load();
        QVERIFY(now >= last && now <= kBigSize);
        last = now;
        (void)rec->all_size.load();
        QThread::usleep(200);
    }
    // path and error are plain strings written by the other thread, so they are read only after
    // this join.
    download->wait();
    delete download;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rec->down_size.load(), kBigSize);
    QCOMPARE(sha256File(path), HubFixture::generatedSha256(5, kBigSize));
}

void TstHubThreads::stopWhilePartsRun()
{
    fx.clearFaults();
    // Four requests stall after 200000 bytes each, which holds the count at 800000 until the stop.
    QVERIFY(fx.addFault(QStringLiteral("path=/api/v1/models/acme/big/repo,stall=forever,stall-after=200000,times=4")));
    DownJobPtr rec = DownProgress.downList.create(kJob);
    FileDownloadOptions o;
    o.cache_dir = fx.cacheRoot() + QStringLiteral("/stopped");
    std::atomic<int> kind{-1}; // atomic: QThread::wait() is Qt-internal, unseen by ThreadSanitizer
    QThread *download = QThread::create([&] {
        try {
            o.job_name = kJob;
            model_file_download(QStringLiteral("acme/big"), QStringLiteral("big.bin"), o);
        } catch (const HubError &e) {
            kind = e.kind();
        }
    });
    download->start();
    // The second condition ends the loop if the download fails early and the count is not reached.
    while (rec->down_size.load() < 4 * 200000 && !download->isFinished())
        QThread::msleep(2);
    rec->stop = 1;
    download->wait();
    delete download;
    QCOMPARE(kind.load(), int(HubError::Cancelled));
    // Bytes that arrived before the stop stay counted, and none are added after it.
    QCOMPARE(rec->down_size.load(), 4 * 200000);
}

QTEST_GUILESS_MAIN(TstHubThreads)
#include "tst_hub_threads.moc"
