// Refused and failing downloads against the hub stand-in: the error kind, the retry pauses, and
// nothing written outside the cache folder nor into the cache as complete. The pauses are recorded
// through the retry policy instead of waited through.
#include "HubFixture.h"

#include "hub/DownProgress.h"
#include "hub/HubError.h"
#include "hub/file_download.h"
#include "hub/snapshot_download.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>

using namespace modelhub;

static const QString kJob = QStringLiteral("zelvaroai_sevrice");

// A retry policy that records the pauses it is asked for and returns at once.
class RecordedPauses
{
public:
    // The lambda keeps a pointer to this object, so the recorder has to stay where it was built
    // while a download uses its policy. The QMutex member already rules out copying it.
    RecordedPauses()
    {
        // The mutex lets a pause be recorded from a thread other than the one that calls take().
        policy.pause = [this](int ms, const std::function<bool()> &stopped) {
            QMutexLocker lock(&m_mutex);
            m_pauses << ms;
            // The result tells the caller whether a stop ended the pause. An empty function counts
            // as no stop, and testing it first avoids calling it, which would throw
            // std::bad_function_call.
            return stopped && stopped();
        };
    }
    QList<int> take()
    {
        // Hands over the pauses and leaves the list empty in one locked step, so the next call
        // returns just what was recorded since this one.
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_pauses, {});
    }
    RetryPolicy policy;

private:
    QMutex m_mutex;
    QList<int> m_pauses;
};

class TstHubFailures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void hugeSizes_data();
    void hugeSizes();
    void untrustedCertificate();

private:
    // One download as a table row names it (snapshot, file or dataset), under kJob and the recorded
    // policy; the error kind (-1: none) and its message.
    int attempt(const QString &call, const QString &repo, const QString &file, const QString &root, const Patterns &ignore,
                QString *message);

    HubFixture fx;
    RecordedPauses recorded;
};

// Picks the download function by the call name: "snapshot" and "dataset" are compared, and
// anything else is taken as a model file. The file argument has no effect for a snapshot, and
// ignore has none for a single file.
int TstHubFailures::attempt(const QString &call, const QString &repo, const QString &file, const QString &root,
                            const Patterns &ignore, QString *message)
{
    try {
        if (call == QLatin1String("snapshot")) {
            SnapshotOptions o;
            o.cache_dir = root;
            o.job_name = kJob;
            // The options hold a pointer to the policy, not a copy. It stays valid because the
            // recorder is a member of the test object.
            o.retry = &recorded.policy;
            o.ignore_patterns = ignore;
            snapshot_download(repo, o);
        } else {
            FileDownloadOptions o;
            o.cache_dir = root;
            o.job_name = kJob;
            o.retry = &recorded.policy;
            if (call == QLatin1String("dataset"))
                dataset_file_download(repo, file, o);
            else
                model_file_download(repo, file, o);
        }
    } catch (const HubError &e) {
        *message = e.message();
        // Other exception types are not caught here; they leave the slot and reach Qt Test instead
        // of being mistaken for an expected refusal.
        return e.kind();
    }
    return -1;
}

// Builds the hub's content once for the whole run. When the check at the end fails, Qt Test runs
// none of the other slots, so they can rely on a started hub.
void TstHubFailures::initTestCase()
{
    // This path depends on the fixture's folder and is not known to the static table rows. They
    // carry the marker "<abs>", which refused() replaces with the same path.
    const QString outside = fx.dir.filePath(QStringLiteral("outside/abs.bin"));
    // Both helpers take the entry by value and return a changed copy. insert() overwrites an
    // existing key, so the content stays as it was and just the listed hash or size is false.
    auto withHash = [](QJsonObject f, const QJsonValue &hash) {
        f.insert(QStringLiteral("Sha256"), hash);
        return f;
    };
    // JSON numbers are doubles. 5e18 and 9e18 are both exact as doubles and fit a signed 64-bit
    // integer, whose limit is about 9.22e18, but 5e18 + 5e18 = 1e19 does not.
    auto withSize = [](QJsonObject f, double size) {
        f.insert(QStringLiteral("Size"), size);
        return f;
    };
    // The evil/ entries pair one fault with otherwise plain content, so a refusal can be put down
    // to that fault. Where good.txt is listed as well, it shows whether a snapshot still fetches
    // the other files.
    QJsonObject models{
        {QStringLiteral("acme/ok"), QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::genFile(QStringLiteral("f.bin"), 1000, 3)}}}},
        {QStringLiteral("evil/wronghash"),
         QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::textFile(QStringLiteral("good.txt"), QStringLiteral("fine")),
                                                          withHash(HubFixture::textFile(QStringLiteral("x.bin"), QStringLiteral("abc")), QString(64, QLatin1Char('0')))}}}},
        {QStringLiteral("evil/nohash"), QJsonObject{{QStringLiteral("files"), QJsonArray{withHash(HubFixture::textFile(QStringLiteral("x.bin"), QStringLiteral("abc")), QJsonValue())}}}},
        {QStringLiteral("evil/dotdot"),
         QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::textFile(QStringLiteral("good.txt"), QStringLiteral("fine")),
                                                          HubFixture::textFile(QStringLiteral("../../../../escaped.bin"), QStringLiteral("abc"))}}}},
        {QStringLiteral("evil/abs"), QJsonObject{{QStringLiteral("files"), QJsonArray{HubFixture::textFile(outside, QStringLiteral("abc"))}}}},
        // Listed sizes no disk could hold: two that overflow their sum, one near the 64-bit limit.
        {QStringLiteral("evil/sum"),
         QJsonObject{{QStringLiteral("files"), QJsonArray{withSize(HubFixture::textFile(QStringLiteral("a.bin"), QStringLiteral("abc")), 5e18),
                                                          withSize(HubFixture::textFile(QStringLiteral("b.bin"), QStringLiteral("abc")), 5e18),
                                                          HubFixture::textFile(QStringLiteral("ok.txt"), QStringLiteral("fine"))}}}},
        {QStringLiteral("evil/huge"),
         QJsonObject{{QStringLiteral("files"), QJsonArray{withSize(HubFixture::textFile(QStringLiteral("x.bin"), QStringLiteral("abc")), 9e18)}}}},
    };
    // The first dataset carries an error code next to its file list, so the refusal comes from the
    // hub's answer although a file is listed. The second one is the dataset counterpart of
    // evil/huge.
    QJsonObject datasets{
        {QStringLiteral("data/refused"), QJsonObject{{QStringLiteral("code"), 403}, {QStringLiteral("message"), QStringLiteral("no access")},
                                                     {QStringLiteral("files"), QJsonArray{HubFixture::textFile(QStringLiteral("a.7z"), QStringLiteral("abc"))}}}},
        {QStringLiteral("data/huge"),
         QJsonObject{{QStringLiteral("files"), QJsonArray{withSize(HubFixture::textFile(QStringLiteral("a.7z"), QStringLiteral("abc")), 9e18)}}}},
    };
    QVERIFY(fx.start(QJsonObject{{QStringLiteral("models"), models}, {QStringLiteral("datasets"), datasets}}));
}

// A row names one download, an optional fault and the expected result. The pause list also gives
// the number of tries: five pauses mean six requests, because the sixth failure ends the download
// without another pause.
void TstHubFailures::refused_data()
{
    QTest::addColumn<QString>("call");     // file, dataset or snapshot
    QTest::addColumn<QString>("repo");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("partial");     // 100 good bytes already in the temporary file
    QTest::addColumn<int>("kind");
    // Counts requests whose path ends in /repo, which carry file content. Listing requests are
    // left out.
    QTest::addColumn<int>("fileRequests"); // -1: not checked
    QTest::addColumn<QList<int>>("pauses"); // ms asked of the retry policy, in order

    const QString abs = QDir(QDir::tempPath()).filePath(QStringLiteral("x")); // replaced in refused()
    // The hash can be compared only after the content has arrived, hence one request. The empty
    // pause list shows that a mismatch is not retried.
    QTest::newRow("wrong hash") << "file" << "evil/wronghash" << "x.bin" << "" << false << int(HubError::Integrity) << 1 << QList<int>{};
    // A null hash is refused from the listing alone, so no content is requested.
    QTest::newRow("missing hash") << "file" << "evil/nohash" << "x.bin" << "" << false << int(HubError::Integrity) << 0 << QList<int>{};
    QTest::newRow("parent path") << "file" << "evil/dotdot" << "../../../../escaped.bin" << "" << false << int(HubError::NotExist) << 0 << QList<int>{};
    QTest::newRow("absolute path") << "file" << "evil/abs" << "<abs>" << "" << false << int(HubError::NotExist) << 0 << QList<int>{};
    // The one request is for good.txt; the entry with the parent path is refused without being
    // fetched.
    QTest::newRow("snapshot with a parent path") << "snapshot" << "evil/dotdot" << "" << "" << false << int(HubError::NotExist) << 1 << QList<int>{};
    // Both files are fetched here, since the mismatch shows only after the transfer.
    QTest::newRow("snapshot with a wrong hash") << "snapshot" << "evil/wronghash" << "" << "" << false << int(HubError::Integrity) << 2 << QList<int>{};
    QTest::newRow("bad repository id") << "snapshot" << "../evil" << "" << "" << false << int(HubError::InvalidParameter) << 0 << QList<int>{};
    // The file is already partly there, so the download asks for the rest. An answer that
    // disregards the range is treated as a failed try, and after the first request and five
    // retries the download gives up.
    QTest::newRow("server ignores Range") << "file" << "acme/ok" << "f.bin" << "path=/api/v1/models/acme/ok/repo,ignore-range" << true
                                          << int(HubError::RetriesExhausted) << 6 << QList<int>{0, 2000, 4000, 8000, 16000};
    QTest::newRow("404 six times") << "file" << "acme/ok" << "f.bin" << "path=/api/v1/models/acme/ok/repo,status=404,times=6" << false
                                   << int(HubError::RetriesExhausted) << 6 << QList<int>{0, 2000, 4000, 8000, 16000};
    // The failing path ends in /repo/files, so the file request count stays 0. A listing is given
    // up after two pauses, sooner than a file.
    QTest::newRow("5xx listing") << "snapshot" << "acme/ok" << "" << "path=/api/v1/models/acme/ok/repo/files,status=503" << false
                                 << int(HubError::RetriesExhausted) << 0 << QList<int>{0, 2000};
    // A refusal that the hub states in its answer is final: Request is reported at once and no
    // pause is asked for.
    QTest::newRow("dataset Code 403") << "dataset" << "data/refused" << "a.7z" << "" << false << int(HubError::Request) << 0 << QList<int>{};
}

// Runs one row: prepares the hub, the job record and perhaps a partial file, makes the attempt,
// then checks the error, the pauses, the disk and the request count.
void TstHubFailures::refused()
{
    QFETCH(QString, call);
    QFETCH(QString, repo);
    QFETCH(QString, file);
    QFETCH(QString, fault);
    QFETCH(bool, partial);
    QFETCH(int, kind);
    QFETCH(int, fileRequests);
    QFETCH(QList<int>, pauses);
    if (file == QLatin1String("<abs>"))
        file = fx.dir.filePath(QStringLiteral("outside/abs.bin"));

    // A fault left over from an earlier row could hit this download, and old requests would be
    // counted at the end.
    fx.hub.clearFaults();
    fx.hub.clearRequests();
    if (!fault.isEmpty())
        QVERIFY(fx.hub.addFault(fault));
    // The download looks its job up by name, and a stop test on a name without a record throws
    // MissingKey. A new record also clears the counters of the row before.
    DownProgress.downList.create(kJob);
    // Each row gets its own cache folder, for example "wrong hash" becomes wrong_hash, so files
    // from one row cannot satisfy or spoil the checks of another.
    const QString root = fx.cacheRoot() + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    QByteArray partialBytes;
    if (partial) {
        // The temporary folder keeps the repository id unchanged, while the cache folder checked
        // further down replaces dots in the name.
        const QString temp = root + QStringLiteral("/._____temp/") + repo;
        QDir().mkpath(temp);
        QFile f(temp + QLatin1Char('/') + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first 100 bytes are generated from 3, the same value as for f.bin of acme/ok, so
        // they are a true beginning of that file. The QFile closes at the end of this block,
        // before the download looks at it.
        partialBytes = HubFixture::generated(3, 0, 100);
        f.write(partialBytes);
    }

    recorded.take();
    QString message;
    const int got = attempt(call, repo, file, root, {}, &message);
    // The kind and message are printed on a mismatch, because a bare number would not tell which
    // error came instead.
    QVERIFY2(got == kind, qPrintable(QStringLiteral("kind %1: %2").arg(got).arg(message)));
    QCOMPARE(recorded.take(), pauses);

    // Nothing outside the cache folder, and no complete-looking file of a refused download inside it.
    QCOMPARE(fx.filesOutsideCache(), QStringList());
    // Snapshots have their own check below, and an absolute path cannot be joined to the cache
    // folder.
    if (call != QLatin1String("snapshot") && !file.startsWith(QLatin1Char('/'))) {
        const auto [owner, name] = splitRepoId(repo);
        // Rebuilds the final cache path, where a dot in the repository name is written as three
        // underscores: a/b.c is kept under a/b___c.
        QVERIFY(!QFileInfo::exists(root + QLatin1Char('/') + owner + QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QStringLiteral("___")) + QLatin1Char('/') + file));
    }
    // A bad repository id is left out because splitRepoId() would throw for it here too.
    if (call == QLatin1String("snapshot") && kind != HubError::InvalidParameter) {
        const auto [owner, name] = splitRepoId(repo);
        const QString folder = root + QLatin1Char('/') + owner + QLatin1Char('/') + name;
        QVERIFY2(!QFileInfo::exists(folder + QStringLiteral("/.mv")), "a failed snapshot saved its revision");
        // The acme/ok row is skipped since its listing fails, so no file can arrive.
        if (repo.startsWith(QLatin1String("evil/")))
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/good.txt"))); // the other files still arrive
    }
    // A bad id has to be refused before the cache folder is created.
    if (kind == HubError::InvalidParameter)
        QVERIFY(!QFileInfo::exists(root));
    if (partial) {
        // An answer that ignored the range was never appended to the partial file.
        QFile f(root + QStringLiteral("/._____temp/") + repo + QLatin1Char('/') + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), partialBytes);
    }
    if (fileRequests >= 0) {
        QList<QJsonObject> files = fx.requests(QStringLiteral("/api/v1/"));
        // Keeps /api/v1/models/acme/ok/repo and drops /api/v1/models/acme/ok/repo/files, so the
        // size of the list is the number of content requests.
        files.removeIf([](const QJsonObject &r) {
            const QString p = r.value(QStringLiteral("path")).toString();
            return !(p.endsWith(QLatin1String("/repo")));
        });
        QCOMPARE(files.size(), fileRequests);
    }
}

// Listed sizes that no disk could hold are refused with a clear error before anything is planned
// or fetched; the job's total never turns negative.
void TstHubFailures::hugeSizes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("repo");
    QTest::addColumn<QString>("file");
    QTest::newRow("snapshot whose sizes overflow their sum") << "snapshot" << "evil/sum" << "";
    QTest::newRow("file of 9e18 bytes") << "file" << "evil/huge" << "x.bin";
    QTest::newRow("dataset file of 9e18 bytes") << "dataset" << "data/huge" << "a.7z";
}

void TstHubFailures::hugeSizes()
{
    QFETCH(QString, call);
    QFETCH(QString, repo);
    QFETCH(QString, file);
    fx.hub.clearRequests();
    // The record is held here so that its counters can be read after the failed download.
    DownJobPtr rec = DownProgress.downList.create(kJob);
    const QString root = fx.cacheRoot() + QStringLiteral("/huge_") + call;
    QString message;
    // The huge files of the snapshot are left out by a pattern, yet count in the total.
    const int got = attempt(call, repo, file, root, QStringList{QStringLiteral("*.bin")}, &message);
    QVERIFY2(got == HubError::Value, qPrintable(QStringLiteral("kind %1: %2").arg(got).arg(message)));
    QVERIFY2(message.contains(QLatin1String("cannot hold")), qPrintable(message));
    // 1 is the total a new record starts with, so the refused listing has not written its sum to
    // the job.
    QCOMPARE(rec->all_size.load(), 1);
    QCOMPARE(rec->down_size.load(), 0);
    QList<QJsonObject> files = fx.requests(QStringLiteral("/api/v1/"));
    files.removeIf([](const QJsonObject &r) { return !r.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/repo")); });
    // The refusal must come from the listed size, before any content is requested.
    QCOMPARE(files.size(), 0);
    QCOMPARE(fx.filesOutsideCache(), QStringList());
}

// Starts a second hub with its own CA, points the client at it through MODELHUB_DOMAIN and takes
// one snapshot. No job name is set, so no job record is needed.
void TstHubFailures::untrustedCertificate()
{
    // A hub whose certificate comes from a CA the client does not trust is refused.
    const QString otherCa = fx.dir.filePath(QStringLiteral("otherca"));
    QCOMPARE(QProcess::execute(qEnvironmentVariable("ZELVARO_SOURCE_DIR") + QStringLiteral("/scripts/make-test-ca"), {otherCa}), 0);
    standin::StandinProcess other;
    QVERIFY2(other.start(standin::StandinProcess::toolPath(QStringLiteral("hubstub")), {QStringLiteral("--tls-dir"), otherCa}), qPrintable(other.errorString()));
    // The address of the fixture's hub is kept so that it can be put back after the attempt.
    const QByteArray trusted = qgetenv("MODELHUB_DOMAIN");
    qputenv("MODELHUB_DOMAIN", other.hostAndPort().toLatin1());
    int kind = -1;
    QString message;
    recorded.take();
    try {
        SnapshotOptions o;
        o.cache_dir = fx.cacheRoot() + QStringLiteral("/untrusted");
        o.retry = &recorded.policy;
        snapshot_download(QStringLiteral("acme/ok"), o);
    } catch (const HubError &e) {
        kind = e.kind();
        message = e.message();
    }
    // Restored before the checks, because a failing QVERIFY2 returns from the slot and would leave
    // the variable pointing at the second hub.
    qputenv("MODELHUB_DOMAIN", trusted);
    // Retried like any failed connection, then given up.
    QVERIFY2(kind == HubError::RetriesExhausted, qPrintable(message));
    // These are the same two pauses as for a listing that fails with 503.
    QCOMPARE(recorded.take(), (QList<int>{0, 2000}));
    QVERIFY2(message.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(message));
}

QTEST_GUILESS_MAIN(TstHubFailures)
#include "tst_hub_failures.moc"
