// Registry, pattern, path and URL rules of the model-hub download client (no network).
#include "hub/DownProgress.h"
#include "hub/HubError.h"
#include "hub/HubCommon.h"
#include "hub/file_download.h"
#include "hub/snapshot_download.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <vector>

using namespace modelhub;

// Checks the rules of the download client as plain function calls, without a hub. The slots cover
// the job registry and its counters, glob and regex patterns, safe paths and repository ids, URL
// building, the split into parts, listed sizes, retry pauses and the cache index on disk.
// Table-driven slots read their rows from the matching _data function, and refusals are checked by
// the kind of the HubError thrown. The registry is shared by the whole process and MODELHUB_DOMAIN
// is an environment variable, so slots that use them create or clear what they need themselves.
class TstHubLogic : public QObject
{
    Q_OBJECT
private slots:
    void registryRecords();
    void registryConcurrentCounts();
    void jobRules();
    void glob_data();
    void glob();
    void patterns();
    void safePaths_data();
    void safePaths();
    void repoIds_data();
    void repoIds();
    void downloadUrl();
    void partPlan_data();
    void partPlan();
    void listedSizes_data();
    void listedSizes();
    void retryPauses();
    void cacheLayoutAndIndex();
};

// Follows one job name through creation, replacement and removal, with the old record still held
// to show that replacing it does not disturb its holder.
void TstHubLogic::registryRecords()
{
    DownJobPtr a = DownProgress.downList.create(QStringLiteral("job"));
    // A new record starts at 0 of 1, so down_size divided by all_size is defined and gives 0
    // before the real size is known.
    QCOMPARE(a->all_size.load(), 1);
    QCOMPARE(a->down_size.load(), 0);
    QCOMPARE(a->stop.load(), 0);
    // The old record is changed first, so the checks below can tell a fresh record from a reused
    // one.
    a->stop = 1;
    a->down_size = 50;
    // A new record replaces the old one; the old one stays valid for whoever holds it.
    DownJobPtr b = DownProgress.downList.create(QStringLiteral("job"));
    QVERIFY(a != b);
    QCOMPARE(b->stop.load(), 0);
    QCOMPARE(DownProgress.downList.value(QStringLiteral("job")), b);
    QCOMPARE(a->down_size.load(), 50);
    // An unknown name gives a null pointer, which callers have to test before use.
    QVERIFY(!DownProgress.downList.value(QStringLiteral("absent")));
    b->downstatus = 1;
    // The whole text is compared, so "job" has to be the only record at this point. This slot is
    // declared first and therefore runs before the others add theirs.
    QCOMPARE(DownProgress.downList.toString(), QStringLiteral("{'job': {'all_size': 1, 'down_size': 0, 'stop': 0, 'downstatus': 1}}"));
    QVERIFY(DownProgress.downList.remove(QStringLiteral("job")));
}

void TstHubLogic::registryConcurrentCounts()
{
    // Four writers add chunk lengths through the job rules while a reader polls and a record is
    // looked up by name on every chunk: no addition is lost.
    const QString name = QStringLiteral("concurrent");
    DownJobPtr rec = DownProgress.downList.create(name);
    constexpr int kThreads = 4, kChunks = 20000;
    std::vector<QThread *> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(QThread::create([&, t] {
            for (int i = 0; i < kChunks; ++i) {
                job::addDownSize(name, t + 1);
                job::stopRequested(name);
            }
        }));
    // Walks the whole registry while the writers run, so reading the text must not disturb the
    // counting.
    QThread *reader = QThread::create([&] {
        for (int i = 0; i < kChunks; ++i)
            (void)DownProgress.downList.toString();
    });
    for (QThread *t : threads)
        t->start();
    reader->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    reader->wait();
    delete reader;
    // Thread t adds t + 1 on each of its 20000 rounds, so the sum is 20000 * (1 + 2 + 3 + 4) =
    // 200000. A lost addition would make it smaller.
    QCOMPARE(rec->down_size.load(), qint64(kChunks) * (1 + 2 + 3 + 4));
}

// Separates three cases: no job name, a name without a record, and a name with one. An empty name
// counts as no job, just like nullopt.
void TstHubLogic::jobRules()
{
    // No job: nothing is touched and no stop is seen.
    job::addDownSize(std::nullopt, 10);
    job::addDownSize(QString(), 10);
    QVERIFY(!job::stopRequested(std::nullopt));
    QVERIFY(!job::stopRequested(QString()));
    // A job without a record: size writes are skipped, the stop test fails with a missing key.
    DownProgress.downList.remove(QStringLiteral("ghost"));
    // This must not throw; the missing record shows up only at the stop test that follows.
    job::setAllSize(QStringLiteral("ghost"), 5);
    try {
        job::stopRequested(QStringLiteral("ghost"));
        QFAIL("no error");
    } catch (const HubError &e) {
        QCOMPARE(e.kind(), HubError::MissingKey);
    }
    DownJobPtr rec = DownProgress.downList.create(QStringLiteral("real"));
    job::setAllSize(QStringLiteral("real"), 1234);
    QCOMPARE(rec->all_size.load(), 1234);
    rec->stop = 2; // only 1 means stop
    QVERIFY(!job::stopRequested(QStringLiteral("real")));
    rec->stop = 1;
    QVERIFY(job::stopRequested(QStringLiteral("real")));
}

// Rows for whole-path matching in which a star also matches separators. The notes are in the row
// names; where a row could surprise, the reason stands next to it.
void TstHubLogic::glob_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("match");
    // The star stands for "sub/a" here, so one pattern reaches files at any depth below configs.
    QTest::newRow("star crosses slash") << "configs/sub/a.json" << "configs/*.json" << true;
    QTest::newRow("case ignored") << "model.bin" << "*.BIN" << true;
    QTest::newRow("separators alike") << "a\\b.txt" << "a/b.txt" << true;
    QTest::newRow("folder pattern") << "weights/x/y.bin" << "weights/*" << true;
    // Both ends are anchored: ".bin" occurs in the path, but ".tmp" follows it, so there is no
    // match.
    QTest::newRow("whole path") << "xmodel.bin.tmp" << "*.bin" << false;
    QTest::newRow("question mark") << "a1.txt" << "a?.txt" << true;
    QTest::newRow("set") << "b.txt" << "[abc].txt" << true;
    QTest::newRow("negated set") << "b.txt" << "[!abc].txt" << false;
    QTest::newRow("range") << "k.txt" << "[a-m].txt" << true;
    // Shell globs usually skip names with a leading dot; here a star matches them like others.
    QTest::newRow("leading dot plain") << ".hidden" << "*hidden" << true;
    // A bracket that is not closed stands for itself instead of making the pattern invalid.
    QTest::newRow("lone bracket literal") << "[" << "[" << true;
}

void TstHubLogic::glob()
{
    QFETCH(QString, path);
    QFETCH(QString, pattern);
    QFETCH(bool, match);
    QCOMPARE(globMatch(path, pattern), match);
}

void TstHubLogic::patterns()
{
    // nullopt means that no patterns were given and stays nullopt, while the empty list below
    // stays a list. Callers can tell the two apart.
    QCOMPARE(_normalize_patterns(std::nullopt), Patterns());
    QCOMPARE(*_normalize_patterns(QStringList{QStringLiteral("weights/"), QStringLiteral("*.bin")}),
             (QStringList{QStringLiteral("weights/*"), QStringLiteral("*.bin")}));
    QCOMPARE(*_normalize_patterns(QStringList()), QStringList());
    // As a regular expression the star has nothing before it to repeat, so this common glob is not
    // valid.
    QVERIFY(!_is_valid_regex(QStringLiteral("*.bin")));
    QVERIFY(!_is_valid_regex(QStringLiteral("[")));
    QVERIFY(_is_valid_regex(QStringLiteral(".*\\.bin")));
    QCOMPARE(*_get_valid_regex_pattern(QStringList{QStringLiteral("*.bin"), QStringLiteral("weights/*"), QStringLiteral("[")}),
             QStringList{QStringLiteral("weights/*")});
}

// Safe means a relative path with no empty, "." or ".." segment. A backslash counts as a separator
// on every platform.
void TstHubLogic::safePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "a.bin" << true;
    QTest::newRow("nested") << "sub/deep/a.bin" << true;
    // Two dots inside a name are harmless; just a segment that is exactly ".." is refused.
    QTest::newRow("dotted name") << "v1.2/a..b" << true;
    QTest::newRow("parent") << "../x" << false;
    // The first ".." cancels "a" and the second leaves the root, so testing the start of the path
    // alone would not be enough.
    QTest::newRow("inner parent") << "a/../../x" << false;
    QTest::newRow("backslash parent") << "a\\..\\x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("absolute backslash") << "\\x" << false;
    QTest::newRow("drive") << "C:/x" << false;
    QTest::newRow("empty") << "" << false;
    // This path would stay inside the root, but it is refused because the rule goes by segments
    // and not by where the path ends up.
    QTest::newRow("dot segment") << "./a" << false;
    QTest::newRow("empty segment") << "a//b" << false;
    QTest::newRow("control char") << QStringLiteral("a\nb") << false;
}

void TstHubLogic::safePaths()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(isSafeRelativePath(path), safe);
    // joinInside() must refuse the same paths as isSafeRelativePath(), so a caller that only joins
    // gets the same protection, reported as NotExist.
    if (!safe) {
        try {
            joinInside(QStringLiteral("/tmp/root"), path);
            QFAIL("no error");
        } catch (const HubError &e) {
            QCOMPARE(e.kind(), HubError::NotExist);
        }
    }
}

// Rows with an empty owner are those where splitRepoId() has to throw.
void TstHubLogic::repoIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "a/b.c" << "a" << "b.c";
    // An id without a slash is taken as a name and gets the owner "damo".
    QTest::newRow("no owner") << "x" << "damo" << "x";
    QTest::newRow("extra segment ignored") << "a/b/c" << "a" << "b";
    QTest::newRow("parent owner") << "../b" << "" << "";
    QTest::newRow("parent name") << "a/.." << "" << "";
    QTest::newRow("empty name") << "a/" << "" << "";
    // Splitting at "/" alone would give the name "b\..\c", which leads out of the owner's folder
    // where backslashes separate.
    QTest::newRow("backslash") << "a/b\\..\\c" << "" << "";
}

void TstHubLogic::repoIds()
{
    QFETCH(QString, id);
    QFETCH(QString, owner);
    QFETCH(QString, name);
    if (owner.isEmpty()) {
        try {
            splitRepoId(id);
            QFAIL("no error");
        } catch (const HubError &e) {
            QCOMPARE(e.kind(), HubError::InvalidParameter);
        }
        return;
    }
    const auto [o, n] = splitRepoId(id);
    QCOMPARE(o, owner);
    QCOMPARE(n, name);
}

// Sets the host through the environment, so the expected URL does not depend on the machine the
// test runs on.
void TstHubLogic::downloadUrl()
{
    qputenv("MODELHUB_DOMAIN", "hub.example:8443");
    // The values are form-encoded: the space in "sub dir/a.bin" becomes "+" and the slash becomes
    // %2F, so the whole path stays one query value.
    QCOMPARE(get_file_download_url(QStringLiteral("owner/m"), QStringLiteral("sub dir/a.bin"), QStringLiteral("master")),
             QStringLiteral("https://hub.example:8443/api/v1/models/owner/m/repo?Revision=master&FilePath=sub+dir%2Fa.bin"));
    // "ä" is encoded from its two UTF-8 bytes, C3 and A4, while "~", "_", "." and "-" stay as they
    // are.
    QCOMPARE(formEncode(QStringLiteral("ä~_.-/")), QStringLiteral("%C3%A4~_.-%2F"));
    // The variable holds for the whole process, so it is removed again for the slots that follow.
    qunsetenv("MODELHUB_DOMAIN");
}

void TstHubLogic::partPlan_data()
{
    QTest::addColumn<qint64>("size");
    // Both ends of a part are inclusive, so the last part of a file ends at size - 1.
    QTest::addColumn<QList<qint64>>("bounds"); // start, end, start, end, ...
    // 160 * 1024 * 1024 bytes, the same part size that partPlan() passes to the plan.
    const qint64 S = 167772160;
    QTest::newRow("two full parts") << 2 * S << QList<qint64>{0, S - 1, S, 2 * S - 1};
    // The extra byte gets a part of its own, whose start and end are both 2 * S.
    QTest::newRow("one byte more") << 2 * S + 1 << QList<qint64>{0, S - 1, S, 2 * S - 1, 2 * S, 2 * S};
    QTest::newRow("smaller than a part") << qint64(1000) << QList<qint64>{0, 999};
    // An empty file has no parts at all, not one part that would end at -1.
    QTest::newRow("empty") << qint64(0) << QList<qint64>{};
}

void TstHubLogic::partPlan()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, bounds);
    const PartPlan plan(size, 167772160);
    QList<qint64> got;
    for (qint64 i = 0; i < plan.count(); ++i)
        got << plan.part(i).first << plan.part(i).second;
    QCOMPARE(got, bounds);
    // The name of a part file carries its inclusive bounds, so a part of another plan with
    // different bounds gets a different name.
    QCOMPARE(partFilePath(QStringLiteral("/c/model.bin"), 0, 167772159), QStringLiteral("/c/model.bin_0_167772159"));

    // A plan of a huge size holds no list: its parts are computed when asked for.
    const qint64 huge = qint64(9e18);
    const PartPlan big(huge, 1048576);
    // 9e18 / 1048576 is 8583068847656.25, so there are 8583068847656 full parts and a last one of
    // 262144 bytes. The division is not exact, which is why 1 is added.
    QCOMPARE(big.count(), huge / 1048576 + 1);
    QCOMPARE(big.part(big.count() - 1), std::make_pair(huge / 1048576 * 1048576, huge - 1));
}

// Sizes from a listing: whole, not negative, and no more than the disk could hold.
void TstHubLogic::listedSizes_data()
{
    QTest::addColumn<QJsonValue>("size");
    QTest::addColumn<int>("kind"); // -1: accepted
    QTest::newRow("bytes") << QJsonValue(1000) << -1;
    QTest::newRow("empty file") << QJsonValue(0) << -1;
    QTest::newRow("negative") << QJsonValue(-1) << int(HubError::Value);
    QTest::newRow("fraction") << QJsonValue(1.5) << int(HubError::Value);
    QTest::newRow("5e18") << QJsonValue(5e18) << int(HubError::Value);
    QTest::newRow("9e18") << QJsonValue(9e18) << int(HubError::Value);
    // The value does not fit a qint64, so it has to be refused while it is still a double.
    QTest::newRow("beyond 64 bits") << QJsonValue(1e30) << int(HubError::Value);
    // A size given as text is treated like an absent one, even when it reads as a number.
    QTest::newRow("text") << QJsonValue(QStringLiteral("12")) << int(HubError::MissingKey);
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << int(HubError::MissingKey);
}

void TstHubLogic::listedSizes()
{
    QFETCH(QJsonValue, size);
    QFETCH(int, kind);
    QTemporaryDir tmp;
    QJsonObject entry{{QStringLiteral("Path"), QStringLiteral("a.bin")}};
    // An undefined value stands for a listing entry without the key, so nothing is inserted.
    if (!size.isUndefined())
        entry.insert(QStringLiteral("Size"), size);
    int got = -1;
    qint64 bytes = -1;
    try {
        // The folder tells listedSize() which disk to measure the size against. bytes keeps -1
        // when it throws.
        bytes = listedSize(entry, tmp.path());
    } catch (const HubError &e) {
        got = e.kind();
        if (e.kind() == HubError::Value)
            QVERIFY2(e.message().contains(QLatin1String("cannot hold")), qPrintable(e.message()));
    }
    QCOMPARE(got, kind);
    if (kind < 0)
        QCOMPARE(bytes, qint64(size.toDouble()));
}

// Checks the pause sequence and the final error of the counter first, then the real waiting of the
// standard policy.
void TstHubLogic::retryPauses()
{
    QList<int> pauses;
    // Five failures are allowed. The first retry comes at once, then the pause doubles from 2000
    // ms up to 16000 ms.
    RetryCounter retry(5, 1.0);
    for (int i = 0; i < 5; ++i)
        pauses << retry.increment("GET", QUrl(QStringLiteral("https://h/x?secret=1")), QStringLiteral("HTTP 404"));
    QCOMPARE(pauses, (QList<int>{0, 2000, 4000, 8000, 16000}));
    try {
        // The sixth failure exhausts the counter. The error names the last reason but not the
        // query of the URL, which may hold values that do not belong in a message.
        retry.increment("GET", QUrl(QStringLiteral("https://h/x?secret=1")), QStringLiteral("HTTP 404"));
        QFAIL("no error");
    } catch (const HubError &e) {
        QCOMPARE(e.kind(), HubError::RetriesExhausted);
        QVERIFY(e.message().contains(QLatin1String("HTTP 404")));
        QVERIFY(!e.message().contains(QLatin1String("secret")));
    }
    // Doubling up to the twentieth retry would give days, so the pause is capped at 120000 ms, two
    // minutes.
    QCOMPARE(RetryCounter::pauseMs(20, 1.0), 120000);

    // The standard policy sleeps through a pause, and a stop cuts it short.
    QElapsedTimer t;
    t.start();
    // false means that the pause ran its full length; true, as below, means that a stop ended it.
    QVERIFY(!RetryPolicy::standard().wait(150, [] { return false; }));
    QVERIFY(t.elapsed() >= 150);
    t.restart();
    // The stop turns true only after 100 ms, so the policy has to ask again during the pause and
    // not just at its start.
    QVERIFY(RetryPolicy::standard().wait(60000, [&t] { return t.elapsed() > 100; }));
    QVERIFY(t.elapsed() < 60000 / 10); // far short of the pause
}

// Follows one file from the temporary folder into the cache, through an index opened a second
// time, and out again once the file is gone.
void TstHubLogic::cacheLayoutAndIndex()
{
    QTemporaryDir tmp;
    const auto [temporary, cache] = create_temporary_directory_and_cache(QStringLiteral("a/b.c"), std::nullopt, tmp.path());
    // The temporary folder keeps the dot of the name, while the cache folder below writes it as
    // three underscores.
    QCOMPARE(temporary, tmp.filePath(QStringLiteral("._____temp/a/b.c")));
    QVERIFY(QFileInfo(temporary).isDir());
    QCOMPARE(cache->root_location(), tmp.filePath(QStringLiteral("a/b___c")));

    // put, presence by revision prefix, a vanished file drops its entry
    QFile f(temporary + QStringLiteral("/w.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();
    const QJsonObject entry{{QStringLiteral("Path"), QStringLiteral("d/w.bin")}, {QStringLiteral("Revision"), QStringLiteral("abcdef")}};
    const QString put = cache->put_file(entry, f.fileName());
    QCOMPARE(put, tmp.filePath(QStringLiteral("a/b___c/d/w.bin")));
    // A second index on the same folder has to find the entry, which shows that put_file() saved
    // it to disk and not just in memory.
    ModelCacheIndex reopened(cache->root_location());
    QVERIFY(reopened.exists(QJsonObject{{QStringLiteral("Path"), QStringLiteral("d/w.bin")}, {QStringLiteral("Revision"), QStringLiteral("abc")}}));
    QVERIFY(!reopened.exists(QJsonObject{{QStringLiteral("Path"), QStringLiteral("d/w.bin")}, {QStringLiteral("Revision"), QStringLiteral("abX")}}));
    // The prefix rule works both ways: the stored "abcdef" matches the shorter "abc" above and
    // also the longer "abcdef0" here.
    QCOMPARE(*reopened.get_file_by_info(QJsonObject{{QStringLiteral("Path"), QStringLiteral("d/w.bin")}, {QStringLiteral("Revision"), QStringLiteral("abcdef0")}}), put);
    // The file is removed behind the back of the index, which must notice it on the next lookup
    // instead of returning a path that leads nowhere.
    QFile::remove(put);
    QVERIFY(!reopened.exists(entry));
    QVERIFY(!reopened.has_cached_files());

    reopened.save_model_version(QJsonObject{{QStringLiteral("Revision"), QStringLiteral("master")}, {QStringLiteral("CreatedAt"), 1700000000}});
    QFile mv(cache->root_location() + QStringLiteral("/.mv"));
    QVERIFY(mv.open(QIODevice::ReadOnly));
    // The saved version is plain text of key:value pairs joined by commas, compared byte for byte,
    // so their order matters too.
    QCOMPARE(mv.readAll(), QByteArray("Revision:master,CreatedAt:1700000000"));
}

QTEST_GUILESS_MAIN(TstHubLogic)
#include "tst_hub_logic.moc"
