// Streamed downloads into files (net::FileDownload, net::FileDownloadTask) against the web
// stand-in's file route over HTTPS: resume by Range, servers that ignore or refuse the range,
// broken and stalled connections, the digest, the reach rule, and the thread progress arrives on.

#include "net/FileDownload.h"
#include "standin/StandinProcess.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using net::FileDownload;
using net::FileDownloadResult;

class TestFileDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void run_data();
    void run();
    void cutThenResume();
    void taskOnCallerThread();
    void taskCancelKeepsPartial();

private:
    QString target(const QString &name) const { return env->path(QStringLiteral("dl/") + name); }
    FileDownload download(const QString &name) const;
    QStringList ranges(); // Range headers of the file requests seen, "" for none

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QByteArray content;
    QString digest;
    // Must stay a multiple of 4, because the content is filled as 32-bit words: 1048576 / 4 =
    // 262144 words cover it exactly.
    static constexpr qsizetype kSize = 1 << 20;
};

void TestFileDownload::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    content.resize(kSize);
    // The fixed seed gives the same bytes on each run. Random rather than uniform content matters:
    // a piece written at the wrong offset then changes the digest.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(content.data()), kSize / 4);
    digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    const QString offered = env->path(QStringLiteral("offered"));
    QDir().mkpath(offered);
    QDir().mkpath(env->path(QStringLiteral("dl")));
    QFile f(offered + QStringLiteral("/setup.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QVERIFY2(web.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                       {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca"), QStringLiteral("--upservice-dir"), offered}),
             qPrintable(web.errorString()));
}

void TestFileDownload::init()
{
    web.clearFaults();
    web.clearRequests();
}

FileDownload TestFileDownload::download(const QString &name) const
{
    // Callers add resume, expectedSha256 and progress as their case needs; a field not set here
    // keeps its default.
    FileDownload d;
    d.url = QUrl(web.url().toString() + QStringLiteral("/files/upservice/setup.bin"));
    d.path = target(name);
    d.timeoutMs = 5000;
    return d;
}

QStringList TestFileDownload::ranges()
{
    QStringList out;
    for (const QJsonValue &v : web.requests()) {
        const QJsonObject r = v.toObject();
        // A request without a Range header gives an undefined value, whose toString() is empty and
        // so equals the "" of the expected lists.
        if (r.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/files/")))
            out << r.value(QStringLiteral("headers")).toObject().value(QStringLiteral("range")).toString();
    }
    return out;
}

void TestFileDownload::run_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("partial");      // good bytes already in the file
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("expected");    // expected digest; "" = the file's
    QTest::addColumn<QString>("error");       // "" = success
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<bool>("fileLeft");       // after a failure

    const QString size = QString::number(kSize);
    QTest::newRow("whole file") << "" << qint64(0) << false << "" << "" << QStringList{""} << false;
    QTest::newRow("partial file rewritten without resume") << "" << qint64(5000) << false << "" << "" << QStringList{""} << false;
    QTest::newRow("resumed after a partial file") << "" << qint64(300000) << true << "" << "" << QStringList{"bytes=300000-"} << false;
    QTest::newRow("server ignores the range") << "ignore-range" << qint64(1000) << true << "" << "" << QStringList{"bytes=1000-"} << false;
    // The range starts at 1048576, one past the last byte, so the server has nothing to send. The
    // expected list shows the recovery: a second request without a range.
    QTest::newRow("partial file already whole (416)") << "" << qint64(kSize) << true << "" << ""
                                                      << QStringList{"bytes=" + size + "-", ""} << false;
    QTest::newRow("chunked transfer coding") << "chunked" << qint64(0) << false << "" << "" << QStringList{""} << false;
    // Although resume is on, a complete file with the wrong digest is not kept, since a later
    // resume would only build on bad bytes.
    QTest::newRow("wrong digest removes the file") << "" << qint64(0) << true << QString(64, QLatin1Char('0')) << "SHA-256"
                                                   << QStringList{""} << false;
    QTest::newRow("404") << "status=404" << qint64(0) << false << "" << "HTTP 404" << QStringList{""} << false;
    QTest::newRow("404 keeps a partial file to resume") << "status=404" << qint64(1000) << true << "" << "HTTP 404"
                                                        << QStringList{"bytes=1000-"} << true;
    // The expected text does double duty: the character 秒 in it also makes run() shorten the
    // time-out to 300 ms.
    QTest::newRow("stall, time-out") << "stall=-1,stall-after=4000" << qint64(0) << false << "" << "秒内没有收到数据"
                                     << QStringList{""} << false;
}

void TestFileDownload::run()
{
    QFETCH(QString, fault);
    QFETCH(qint64, partial);
    QFETCH(bool, resume);
    QFETCH(QString, expected);
    QFETCH(QString, error);
    QFETCH(QStringList, ranges);
    QFETCH(bool, fileLeft);

    if (!fault.isEmpty())
        QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/*,") + fault));
    FileDownload d = download(QStringLiteral("run.bin"));
    // The rows share run.bin, so bytes left by an earlier row would change where a resumed
    // download starts.
    QFile::remove(d.path);
    if (partial > 0) {
        QFile f(d.path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The partial file is a true beginning of the content. With 300000 bytes present, the
        // remaining 748576 must complete it to the right digest.
        f.write(content.left(partial));
    }
    d.resume = resume;
    // An upper-case digest must be accepted as well, while the result below is compared with the
    // lower-case form.
    d.expectedSha256 = expected.isEmpty() ? digest.toUpper() : expected;
    if (error.contains(QStringLiteral("秒")))
        d.timeoutMs = 300;
    QList<qint64> seen;
    qint64 lastTotal = 0;
    d.progress = [&](qint64 received, qint64 total) {
        seen << received;
        lastTotal = total;
    };

    const FileDownloadResult r = d.run();
    QTRY_COMPARE(this->ranges(), ranges);
    if (error.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.sha256, digest);
        QCOMPARE(r.bytes, qint64(kSize));
        QFile f(d.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == content);
        QVERIFY(!seen.isEmpty());
        // Progress counts from the start of the file, not of the transfer: resuming at 300000 must
        // still end at 1048576, not at 748576.
        QCOMPARE(seen.last(), qint64(kSize));
        QCOMPARE(lastTotal, qint64(kSize));
        // Values may repeat but must not fall, also where the server ignores the range and the
        // file starts over.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        return;
    }
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    QCOMPARE(QFileInfo::exists(d.path), fileLeft);
    if (fileLeft)
        QCOMPARE(QFileInfo(d.path).size(), partial);
}

// A connection cut in the middle leaves the bytes that came; the next run asks for the rest.
void TestFileDownload::cutThenResume()
{
    // times=1 spends the fault on the first run, so the second run with the same object gets
    // through.
    QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/*,cut=100000,times=1")));
    FileDownload d = download(QStringLiteral("cut.bin"));
    QFile::remove(d.path);
    d.resume = true;
    FileDownloadResult r = d.run();
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("连接在传输中断开"));
    QCOMPARE(QFileInfo(d.path).size(), 100000);
    r = d.run();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sha256, digest);
    QTRY_COMPARE(ranges(), (QStringList{"", "bytes=100000-"}));

    // Without resume a cut leaves nothing, and plain HTTP is refused before anything is sent.
    web.clearRequests();
    QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/*,cut=100000,times=1")));
    d.resume = false;
    QVERIFY(!d.run().ok);
    QVERIFY(!QFileInfo::exists(d.path));
    d.url.setScheme(QStringLiteral("http"));
    r = d.run();
    QVERIFY(r.error.contains(QStringLiteral("only HTTPS")));
    QCOMPARE(ranges().size(), 1);
}

// The task runs on its own thread; progress and the result arrive on the caller's thread.
void TestFileDownload::taskOnCallerThread()
{
    FileDownload d = download(QStringLiteral("task.bin"));
    d.expectedSha256 = digest;
    net::FileDownloadTask task(d);
    QList<qint64> received;
    bool onCaller = true;
    // With `this` as context, the call is delivered on the thread the test object lives in.
    // onCaller is and-ed, so a single call on another thread, or with a wrong total, stays visible
    // at the end.
    connect(&task, &net::FileDownloadTask::progress, this, [&](qint64 n, qint64 total) {
        received << n;
        onCaller = onCaller && QThread::currentThread() == thread() && total == kSize;
    });
    // The spy is attached before start(), so even a very quick finish is recorded before wait()
    // begins.
    QSignalSpy finished(&task, &net::FileDownloadTask::finished);
    task.start();
    QVERIFY(finished.wait(10000));
    const auto r = finished.first().first().value<FileDownloadResult>();
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(onCaller);
    QVERIFY(!received.isEmpty());
    QCOMPARE(received.last(), qint64(kSize));
}

void TestFileDownload::taskCancelKeepsPartial()
{
    QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/*,stall=-1,stall-after=200000,times=1")));
    FileDownload d = download(QStringLiteral("cancel.bin"));
    QFile::remove(d.path);
    d.resume = true;
    net::FileDownloadTask task(d);
    QSignalSpy finished(&task, &net::FileDownloadTask::finished);
    bool cancelled = false;
    connect(&task, &net::FileDownloadTask::progress, this, [&](qint64 n, qint64) {
        // Progress may be reported again after the threshold; the flag keeps cancel() to one call.
        // The fault lets 200000 bytes through first, which makes the size of the remaining file
        // predictable.
        if (n >= 200000 && !cancelled) {
            cancelled = true;
            task.cancel();
        }
    });
    QElapsedTimer clock;
    clock.start();
    task.start();
    QVERIFY(finished.wait(10000));
    // Ending before the 5000 ms time-out shows that cancel() broke the stalled read, not the
    // timer.
    QVERIFY(clock.elapsed() < d.timeoutMs);
    const auto r = finished.first().first().value<FileDownloadResult>();
    QVERIFY(r.cancelled);
    QCOMPARE(QFileInfo(d.path).size(), 200000);
}

QTEST_GUILESS_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
