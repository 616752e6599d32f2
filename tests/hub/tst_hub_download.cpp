// Downloads from the hub stand-in over TLS: cache layout, headers, resume, parts, stop.
// Runs with MODELHUB_PARALLEL_DOWNLOAD_THRESHOLD_MB=1 and MODELHUB_PARALLEL_PART_SIZE=1048576, so
// that files above 1 MB arrive in parts of 1 MiB.
#include "HubFixture.h"

#include "hub/DownProgress.h"
#include "hub/HubError.h"
#include "hub/file_download.h"
#include "hub/snapshot_download.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

using namespace modelhub;

// The progress record is stored under this key, so the job_name of a download must equal it for
// the counters to be seen here.
static const QString kJob = QStringLiteral("zelvaroai_sevrice");

// Qt Test runs the slots in the order of declaration, initTestCase() once and init() before each
// test. All tests share one hub and one temporary folder, so a test that needs a cold cache takes
// its own cache subfolder; resumeAfterCut() and resumeFromPartialFile() both fetch acme/cut and
// use cut1 and cut2.
class TstHubDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void snapshotLayoutAndHeaders();
    void datasetFile();
    void resumeAfterCut();
    void resumeFromPartialFile();
    void parallelParts();
    void stopSingleStreamThenResume();
    void stopPartsThenResume();
    void jobWithoutRecord();
    void datasetPages();
    void snapshotPatterns();

private:
    HubFixture fx;
    // 4718592 bytes: four full parts and a last one of 524288 bytes, from 4194304 to 4718591.
    static constexpr qint64 kBigSize = 4 * 1024 * 1024 + 512 * 1024; // five parts of 1 MiB
};

void TstHubDownload::initTestCase()
{
    // The byte ranges expected further down are worked out from these two settings. If they
    // differ, the run ends here, since Qt Test skips the tests when initTestCase() fails.
    QCOMPARE(HubSettings::get().partSize, 1048576);
    QCOMPARE(HubSettings::get().parallelThresholdMB, 1);
    QJsonObject models{
        {QStringLiteral("acme/tiny.v1"),
         QJsonObject{{QStringLiteral("files"),
                      QJsonArray{HubFixture::textFile(QStringLiteral("config.json"), QStringLiteral("{\"a\": 1}")),
                                 HubFixture::genFile(QStringLiteral("sub/deep/weights.bin"), 300000, 1),
                                 HubFixture::textFile(QStringLiteral("a.txt"), QStringLiteral("hello"))}}}},
        {QStringLiteral("acme/cut"), QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::genFile(QStringLiteral("f.bin"), 1000, 3)}}}},
        {QStringLiteral("acme/slow"), QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::genFile(QStringLiteral("f.bin"), 600000, 4)}}}},
        {QStringLiteral("acme/big"), QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::genFile(QStringLiteral("big.bin"), kBigSize, 5)}}}},
    };
    QJsonObject datasets{
        {QStringLiteral("data/pack.v2"), QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::genFile(QStringLiteral("svc/pack.7z"), 200000, 6)}}}},
    };
    // With pages of 100 entries, 120 files need two pages: f000 to f099, then f100 to f119.
    // Padding to three digits keeps name order equal to number order, and each file holds its own
    // number as text.
    QJsonArray many;
    for (int i = 0; i < 120; ++i)
        many.append(HubFixture::textFile(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')), QString::number(i)));
    datasets.insert(QStringLiteral("data/many"), QJsonObject{{QStringLiteral("files"), many}});
    QVERIFY(fx.start(QJsonObject{{QStringLiteral("models"), models}, {QStringLiteral("datasets"), datasets}}));
}

void TstHubDownload::init()
{
    // Drops rules and requests left by the previous test, so that request counts and "first
    // request" checks hold. The new record sets the counters back as well.
    fx.hub.clearFaults();
    fx.hub.clearRequests();
    DownProgress.downList.create(kJob)->downstatus = 1;
}

void TstHubDownload::snapshotLayoutAndHeaders()
{
    SnapshotOptions o;
    o.cache_dir = fx.cacheRoot();
    o.job_name = kJob;
    const QString folder = snapshot_download(QStringLiteral("acme/tiny.v1"), o);
    // The dot in the model name becomes three underscores in the final folder, while the temporary
    // folder checked below keeps the name "tiny.v1" unchanged.
    QCOMPARE(folder, fx.cacheRoot() + QStringLiteral("/acme/tiny___v1"));

    QFile cfg(folder + QStringLiteral("/config.json"));
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QCOMPARE(cfg.readAll(), QByteArray("{\"a\": 1}"));
    QCOMPARE(sha256File(folder + QStringLiteral("/sub/deep/weights.bin")), HubFixture::generatedSha256(1, 300000));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/a.txt")));
    // This file holds the revision of the snapshot. The second run below sends the same text back
    // in the cached_model_revision header.
    QFile mv(folder + QStringLiteral("/.mv"));
    QVERIFY(mv.open(QIODevice::ReadOnly));
    QCOMPARE(mv.readAll(), QByteArray("Revision:master,CreatedAt:1700000000"));
    QVERIFY(QFileInfo(fx.cacheRoot() + QStringLiteral("/._____temp/acme/tiny.v1")).isDir());

    // The sizes of config.json, weights.bin and a.txt, 300013 bytes together. On a first run the
    // announced total and the received bytes must both reach it.
    const qint64 total = 8 + 300000 + 5;
    DownJobPtr rec = DownProgress.downList.value(kJob);
    QCOMPARE(rec->all_size.load(), total);
    QCOMPARE(rec->down_size.load(), total);

    // Request IDs are 32 hex digits without dashes; the snapshot identifier is a dashed UUID of
    // version 4, hence the fixed 4 at the start of its third group.
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QList<QJsonObject> listing = fx.requests(QStringLiteral("/api/v1/models/acme/tiny.v1/repo/files"));
    QCOMPARE(listing.size(), 1);
    QCOMPARE(HubFixture::header(listing[0], "Snapshot"), QStringLiteral("True"));
    QVERIFY(HubFixture::header(listing[0], "user-agent").startsWith(QLatin1String("zelvaro-hub/")));
    QVERIFY(hex32.match(HubFixture::header(listing[0], "X-Request-ID")).hasMatch());
    const QString snapshotId = HubFixture::header(listing[0], "snapshot-identifier");
    QVERIFY2(uuid.match(snapshotId).hasMatch(), qPrintable(snapshotId));
    QVERIFY(listing[0].value(QStringLiteral("target")).toString().contains(QLatin1String("Revision=master&Recursive=True")));

    QList<QJsonObject> files = fx.requests(QStringLiteral("/api/v1/models/acme/tiny.v1/repo"));
    // The prefix ending in "/repo" also matches the listing at "/repo/files", which has to go
    // before the file requests are counted.
    files.removeIf([](const QJsonObject &r) { return r.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/files")); });
    QCOMPARE(files.size(), 3);
    QSet<QString> ids;
    // The file requests repeat the snapshot identifier of the listing, which ties them to one run,
    // but each has a request ID of its own. The Snapshot header belongs to the listing alone.
    for (const QJsonObject &r : files) {
        QCOMPARE(HubFixture::header(r, "snapshot-identifier"), snapshotId);
        QVERIFY(HubFixture::header(r, "Snapshot").isEmpty());
        QVERIFY(HubFixture::header(r, "Range").startsWith(QLatin1String("bytes=0-")));
        ids.insert(HubFixture::header(r, "X-Request-ID"));
    }
    QCOMPARE(ids.size(), 3);
    // Index 1 is the second file of the repository, as requests are kept in arrival order and the
    // files are fetched in listing order. Slashes in the path are sent as %2F.
    QVERIFY(files[1].value(QStringLiteral("target")).toString().endsWith(QLatin1String("FilePath=sub%2Fdeep%2Fweights.bin")));

    // A second run fetches no file and tells the hub which revision it holds.
    fx.hub.clearRequests();
    // A new record, so that the bytes of the first run do not hide a transfer in the second. The
    // total is still announced in full, while down_size stays 0.
    DownProgress.downList.create(kJob);
    QCOMPARE(snapshot_download(QStringLiteral("acme/tiny.v1"), o), folder);
    QList<QJsonObject> again = fx.requests(QStringLiteral("/api/v1/models/acme/tiny.v1/repo"));
    QCOMPARE(again.size(), 1);
    QCOMPARE(HubFixture::header(again[0], "cached_model_revision"), QStringLiteral("Revision:master,CreatedAt:1700000000"));
    QCOMPARE(DownProgress.downList.value(kJob)->down_size.load(), 0);
    QCOMPARE(DownProgress.downList.value(kJob)->all_size.load(), total);
}

void TstHubDownload::datasetFile()
{
    FileDownloadOptions o;
    o.cache_dir = fx.cacheRoot();
    o.job_name = kJob;
    const QString path = dataset_file_download(QStringLiteral("data/pack.v2"), QStringLiteral("svc/pack.7z"), o);
    QCOMPARE(path, fx.cacheRoot() + QStringLiteral("/data/pack___v2/svc/pack.7z"));
    QCOMPARE(sha256File(path), HubFixture::generatedSha256(6, 200000));
    QCOMPARE(DownProgress.downList.value(kJob)->all_size.load(), 200000);
    QCOMPARE(DownProgress.downList.value(kJob)->down_size.load(), 200000);
    const QList<QJsonObject> tree = fx.requests(QStringLiteral("/api/v1/datasets/"));
    // The prefix covers other dataset requests too, so it is enough that one of them is the first
    // tree page with exactly these parameters.
    QVERIFY(std::any_of(tree.begin(), tree.end(), [](const QJsonObject &r) {
        return r.value(QStringLiteral("target")).toString().contains(QLatin1String("/repo/tree?Revision=master&Root=%2F&Recursive=True&PageNumber=1&PageSize=100"));
    }));
    const QList<QJsonObject> file = fx.requests(QStringLiteral("/api/v1/datasets/data/pack.v2/repo"));
    // A tree request below data/pack.v2/repo would match this prefix as well, so the count of 1
    // also requires the tree to be asked for under a different path.
    QCOMPARE(file.size(), 1);
    QVERIFY(file[0].value(QStringLiteral("target")).toString().endsWith(QLatin1String("/repo?Source=SDK&Revision=master&FilePath=svc%2Fpack.7z&View=False")));

    // From the cache: no transfer, the record keeps its start values.
    fx.hub.clearRequests();
    // A cached single file leaves all_size at its start value of 1. This differs from a cached
    // snapshot, which still announces its total.
    DownJobPtr fresh = DownProgress.downList.create(kJob);
    QCOMPARE(dataset_file_download(QStringLiteral("data/pack.v2"), QStringLiteral("svc/pack.7z"), o), path);
    QVERIFY(fx.requests(QStringLiteral("/api/v1/datasets/data/pack.v2/repo")).isEmpty());
    QCOMPARE(fresh->all_size.load(), 1);
    QCOMPARE(fresh->down_size.load(), 0);
}

// The connection breaks within one call, and the client has to go on by itself: the caller sees no
// error and gets a whole file.
void TstHubDownload::resumeAfterCut()
{
    QVERIFY(fx.hub.addFault(QStringLiteral("path=/api/v1/models/acme/cut/repo,cut=300,times=1")));
    FileDownloadOptions o;
    o.cache_dir = fx.cacheRoot() + QStringLiteral("/cut1");
    o.job_name = kJob;
    const QString path = model_file_download(QStringLiteral("acme/cut"), QStringLiteral("f.bin"), o);
    QCOMPARE(sha256File(path), HubFixture::generatedSha256(3, 1000));
    const QList<QJsonObject> r = fx.requests(QStringLiteral("/api/v1/models/acme/cut/repo"));
    QList<QString> ranges;
    for (const QJsonObject &q : r)
        if (!q.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/files")))
            ranges << HubFixture::header(q, "Range");
    // The second request starts at 300, the number of bytes that arrived before the cut. A list is
    // compared, not a set, so order and number of attempts count too. The 300 and 700 bytes then
    // add up to a down_size of 1000, with nothing counted twice.
    QCOMPARE(ranges, (QList<QString>{QStringLiteral("bytes=0-999"), QStringLiteral("bytes=300-999")}));
    QCOMPARE(DownProgress.downList.value(kJob)->down_size.load(), 1000);
}

void TstHubDownload::resumeFromPartialFile()
{
    const QString root = fx.cacheRoot() + QStringLiteral("/cut2");
    // QFile does not create missing folders, so the temporary folder must exist before the partial
    // file can be opened.
    QDir().mkpath(root + QStringLiteral("/._____temp/acme/cut"));
    QFile part(root + QStringLiteral("/._____temp/acme/cut/f.bin"));
    QVERIFY(part.open(QIODevice::WriteOnly));
    // These are the true first 400 bytes for seed 3. Since the client only appends to them, other
    // content would break the hash of the finished file.
    part.write(HubFixture::generated(3, 0, 400));
    part.close();
    FileDownloadOptions o;
    o.cache_dir = root;
    o.job_name = kJob;
    const QString path = model_file_download(QStringLiteral("acme/cut"), QStringLiteral("f.bin"), o);
    QCOMPARE(sha256File(path), HubFixture::generatedSha256(3, 1000));
    const QList<QJsonObject> r = fx.requests(QStringLiteral("/api/v1/models/acme/cut/repo"));
    // The listing is asked for first, so the last request is the one for the file.
    QCOMPARE(HubFixture::header(r.last(), "Range"), QStringLiteral("bytes=400-999"));
    // Only bytes received in this run are counted: 1000 less the 400 already on disk.
    QCOMPARE(DownProgress.downList.value(kJob)->down_size.load(), 600);
}

void TstHubDownload::parallelParts()
{
    FileDownloadOptions o;
    o.cache_dir = fx.cacheRoot();
    o.job_name = kJob;
    const QString path = model_file_download(QStringLiteral("acme/big"), QStringLiteral("big.bin"), o);
    QCOMPARE(QFileInfo(path).size(), kBigSize);
    QCOMPARE(sha256File(path), HubFixture::generatedSha256(5, kBigSize));
    QCOMPARE(DownProgress.downList.value(kJob)->down_size.load(), kBigSize);

    // Parts run at the same time and may arrive in any order, so sets are compared.
    QSet<QString> ranges, ids;
    for (const QJsonObject &q : fx.requests(QStringLiteral("/api/v1/models/acme/big/repo"))) {
        if (q.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/files")))
            continue;
        ranges.insert(HubFixture::header(q, "Range"));
        ids.insert(HubFixture::header(q, "X-Request-ID"));
    }
    // Ranges include both ends. Part i covers i * 1048576 to (i + 1) * 1048576 - 1, and the last
    // one ends at the file size less one.
    QCOMPARE(ranges, (QSet<QString>{QStringLiteral("bytes=0-1048575"), QStringLiteral("bytes=1048576-2097151"),
                                    QStringLiteral("bytes=2097152-3145727"), QStringLiteral("bytes=3145728-4194303"),
                                    QStringLiteral("bytes=4194304-4718591")}));
    // The set of ranges would hide a part that was fetched twice; a sixth request ID would show
    // it.
    QCOMPARE(ids.size(), 5);
    // No part file is left behind.
    const QStringList left = QDir(fx.cacheRoot() + QStringLiteral("/._____temp/acme/big")).entryList(QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
}

// Runs fn on a thread of its own and returns the error it ended with (kind -1: none).
static int runAndStop(const std::function<void()> &fn, DownJobPtr rec, qint64 stopAfterBytes, qint64 *elapsedAfterStop)
{
    // Written by the worker and read only after wait() has returned, so it needs no lock. The same
    // wait keeps the captured references valid for as long as the thread runs.
    int kind = -1;
    QThread *t = QThread::create([&] {
        try {
            fn();
        } catch (const HubError &e) {
            kind = e.kind();
        }
    });
    t->start();
    QElapsedTimer wait;
    wait.start();
    // Waits until enough bytes have arrived. The time limit and the check for a finished thread
    // keep a download that fails early, or never gets that far, from hanging the test.
    while (rec->down_size.load() < stopAfterBytes && wait.elapsed() < 20000 && !t->isFinished())
        QThread::msleep(5);
    rec->stop = 1;
    // Started right after the flag is set, so it measures how long the download takes to notice
    // the stop and unwind.
    QElapsedTimer sinceStop;
    sinceStop.start();
    t->wait();
    *elapsedAfterStop = sinceStop.elapsed();
    delete t;
    return kind;
}

void TstHubDownload::stopSingleStreamThenResume()
{
    // The file stalls after 200000 bytes; the stop comes from another thread meanwhile.
    QVERIFY(fx.hub.addFault(QStringLiteral("path=/api/v1/models/acme/slow/repo,stall=forever,stall-after=200000,times=1")));
    const QString root = fx.cacheRoot() + QStringLiteral("/stop1");
    FileDownloadOptions o;
    o.cache_dir = root;
    // The record made by init(). It is the one the download looks up by job name, so this pointer
    // sees its progress and can stop it.
    DownJobPtr rec = DownProgress.downList.value(kJob);
    qint64 afterStop = 0;
    const int kind = runAndStop([&] {
        // The options are captured by reference, so the job name set here also applies to the
        // resumed download further down.
        o.job_name = kJob;
        model_file_download(QStringLiteral("acme/slow"), QStringLiteral("f.bin"), o);
    }, rec, 200000, &afterStop);
    QCOMPARE(kind, int(HubError::Cancelled));
    // The stall does not end by itself, so returning within two seconds shows that the stop breaks
    // into a wait for data.
    QVERIFY2(afterStop < 2000, qPrintable(QString::number(afterStop)));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/acme/slow/f.bin")));
    // The stop keeps what has arrived in the temporary folder, and nothing appears under the final
    // path. The length of this file decides where the next run starts.
    const qint64 partial = QFileInfo(root + QStringLiteral("/._____temp/acme/slow/f.bin")).size();
    QCOMPARE(partial, 200000);

    fx.hub.clearRequests();
    // The old record still has stop set, so the second download needs a new one. Its counter then
    // shows only the remaining 600000 - 200000 = 400000 bytes.
    rec = DownProgress.downList.create(kJob);
    const QString path = model_file_download(QStringLiteral("acme/slow"), QStringLiteral("f.bin"), o);
    QCOMPARE(sha256File(path), HubFixture::generatedSha256(4, 600000));
    QCOMPARE(HubFixture::header(fx.requests(QStringLiteral("/api/v1/models/acme/slow/repo")).last(), "Range"), QStringLiteral("bytes=200000-599999"));
    QCOMPARE(rec->down_size.load(), 400000);
}

void TstHubDownload::stopPartsThenResume()
{
    // The first four parts stall after 300000 bytes each; the fifth is queued when the stop comes.
    QVERIFY(fx.hub.addFault(QStringLiteral("path=/api/v1/models/acme/big/repo,stall=forever,stall-after=300000,times=4")));
    const QString root = fx.cacheRoot() + QStringLiteral("/stop2");
    FileDownloadOptions o;
    o.cache_dir = root;
    DownJobPtr rec = DownProgress.downList.value(kJob);
    qint64 afterStop = 0;
    // The stop comes at 1200000 bytes, which is reached once all four stalled parts have delivered
    // their 300000.
    const int kind = runAndStop([&] {
        o.job_name = kJob;
        model_file_download(QStringLiteral("acme/big"), QStringLiteral("big.bin"), o);
    }, rec, 4 * 300000, &afterStop);
    QCOMPARE(kind, int(HubError::Cancelled));
    QVERIFY2(afterStop < 2000, qPrintable(QString::number(afterStop)));
    const QString temp = root + QStringLiteral("/._____temp/acme/big/");
    // Parts are joined only when all of them are complete, so neither the joined temporary file
    // nor the final one may exist yet.
    QVERIFY(!QFileInfo::exists(temp + QStringLiteral("big.bin")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/acme/big/big.bin")));
    // Part files are named after the first and last byte they cover. The file for 4194304 to
    // 4718591 must be absent, because the queued fifth part has to be dropped on a stop and not
    // started.
    QStringList parts = QDir(temp).entryList({QStringLiteral("big.bin_*")}, QDir::Files, QDir::Name);
    QCOMPARE(parts.size(), 4);
    for (const QString &p : parts)
        QCOMPARE(QFileInfo(temp + p).size(), 300000);
    QVERIFY(!QFileInfo::exists(temp + QStringLiteral("big.bin_4194304_4718591")));
    QCOMPARE(rec->down_size.load(), 4 * 300000);

    fx.hub.clearRequests();
    rec = DownProgress.downList.create(kJob);
    const QString path = model_file_download(QStringLiteral("acme/big"), QStringLiteral("big.bin"), o);
    QCOMPARE(sha256File(path), HubFixture::generatedSha256(5, kBigSize));
    QSet<QString> ranges;
    for (const QJsonObject &q : fx.requests(QStringLiteral("/api/v1/models/acme/big/repo")))
        if (!q.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/files")))
            ranges.insert(HubFixture::header(q, "Range"));
    // Each stalled part goes on 300000 bytes after its own start, for example 1048576 + 300000 =
    // 1348576, and keeps its old end. The fifth part is fetched whole.
    QCOMPARE(ranges, (QSet<QString>{QStringLiteral("bytes=300000-1048575"), QStringLiteral("bytes=1348576-2097151"),
                                    QStringLiteral("bytes=2397152-3145727"), QStringLiteral("bytes=3445728-4194303"),
                                    QStringLiteral("bytes=4194304-4718591")}));
    // 4718592 - 1200000 = 3518592 bytes, as the resumed run does not count what the part files
    // already held.
    QCOMPARE(rec->down_size.load(), kBigSize - 4 * 300000);
}

void TstHubDownload::jobWithoutRecord()
{
    // Makes sure that no record exists under this name, whatever ran before.
    DownProgress.downList.remove(QStringLiteral("nobody"));
    FileDownloadOptions o;
    o.cache_dir = fx.cacheRoot() + QStringLiteral("/ghost");
    o.job_name = QStringLiteral("nobody");
    QElapsedTimer t;
    t.start();
    try {
        dataset_file_download(QStringLiteral("data/pack.v2"), QStringLiteral("svc/pack.7z"), o);
        QFAIL("no error");
    } catch (const HubError &e) {
        QCOMPARE(e.kind(), HubError::MissingKey);
    }
    // The missing record has to end the call quickly; going through repeated attempts with pauses
    // would exceed this limit.
    QVERIFY(t.elapsed() < 5000);
    // Only requests for the file itself are ruled out here; the tree may have been read before the
    // error.
    QVERIFY(fx.requests(QStringLiteral("/api/v1/datasets/data/pack.v2/repo")).isEmpty());
}

void TstHubDownload::datasetPages()
{
    // The wanted file is on the second page of 100 entries: two tree pages are asked for.
    FileDownloadOptions o;
    // An empty cache folder of its own, so that the file is really looked up on the hub.
    o.cache_dir = fx.cacheRoot() + QStringLiteral("/pages");
    o.job_name = kJob;
    const QString path = dataset_file_download(QStringLiteral("data/many"), QStringLiteral("f110.txt"), o);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("110"));
    QStringList pages;
    // Cuts the page number out of the query: the text after "PageNumber=" up to the next "&", so
    // "PageNumber=2&PageSize=100" gives "2".
    for (const QJsonObject &r : fx.requests(QStringLiteral("/api/v1/datasets/")))
        if (r.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/repo/tree")))
            pages << r.value(QStringLiteral("target")).toString().section(QLatin1String("PageNumber="), 1).section(QLatin1Char('&'), 0, 0);
    // As an ordered list this also shows that no page is asked for twice and that nothing follows
    // page 2.
    QCOMPARE(pages, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The size of the text "110", not of the whole repository.
    QCOMPARE(DownProgress.downList.value(kJob)->all_size.load(), 3);
}

void TstHubDownload::snapshotPatterns()
{
    // Ignored and not-allowed files are left out, but count in the job's total.
    SnapshotOptions o;
    o.cache_dir = fx.cacheRoot() + QStringLiteral("/patterns");
    o.job_name = kJob;
    // Written in upper case on purpose of the check: a.txt must still match, so the comparison
    // ignores case.
    o.ignore_file_pattern = QStringList{QStringLiteral("*.TXT")};
    // a.txt is allowed here and ignored above, and it must stay out, so ignoring wins. The entry
    // "sub/" lets in everything below that folder, also sub/deep/weights.bin, while config.json
    // matches neither entry.
    o.allow_patterns = QStringList{QStringLiteral("sub/"), QStringLiteral("a.txt")};
    const QString folder = snapshot_download(QStringLiteral("acme/tiny.v1"), o);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sub/deep/weights.bin")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a.txt")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/config.json")));
    // The revision file is written even when patterns leave out part of the repository.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/.mv")));
    QCOMPARE(DownProgress.downList.value(kJob)->all_size.load(), 8 + 300000 + 5);
    // Only weights.bin is transferred, so down_size ends below all_size although the job is
    // complete.
    QCOMPARE(DownProgress.downList.value(kJob)->down_size.load(), 300000);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstHubDownload)
#include "tst_hub_download.moc"
