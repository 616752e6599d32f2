// The acceleration cache's size and deletion threads: the size text, the walk (links to folders
// not entered, dangling links and unreadable folders adding nothing) against find(1) on the same
// tree, the text handed to the GUI thread's record, and the deletion with what it leaves.

#include "config/AppGlobal.h"
#include "files/getFolderSizeThread.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

void write(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(size, 'c'));
}

// What find(1) counts: the sizes of the regular files it can reach.
quint64 findTotal(const QString &dir)
{
    QProcess find;
    find.start(QStringLiteral("find"), {dir, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-printf"), QStringLiteral("%s\\n")});
    find.waitForFinished(10000);
    quint64 total = 0;
    for (const QByteArray &line : find.readAllStandardOutput().split('\n'))
        total += line.trimmed().toULongLong();
    return total;
}

bool chattr(const QString &flag, const QString &path)
{
    return QProcess::execute(QStringLiteral("chattr"), {flag, path}) == 0;
}

} // namespace

class TestCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void formatSize_data();
    void formatSize();
    void walkMatchesFind();
    void sizeReachesTheRecordOnTheGuiThread();
    void deletion_data();
    void deletion();

private:
    QString makeTree();
    TestEnv env;
};

void TestCache::initTestCase()
{
    env.apply();
}

void TestCache::formatSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    const QList<QPair<quint64, const char *>> rows{
        {0, "0.00 B"},           {1, "1.00 B"},           {1023, "1023.00 B"},
        {1024, "1.00 KB"},       {1152, "1.12 KB"},       {1536, "1.50 KB"},
        {1048575, "1024.00 KB"}, {1048576, "1.00 MB"},    {1610612736, "1.50 GB"},
        {1099511627776ULL, "1.00 TB"}, {2251799813685248ULL, "2048.00 TB"}};
    for (const auto &[bytes, text] : rows)
        QTest::addRow("%llu", bytes) << bytes << QString::fromLatin1(text);
}

void TestCache::formatSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(format_size(bytes), text);
}

// files, a nested folder, a link to a file (counted with its target), a link to a folder outside
// (not entered), a dangling link and an unreadable folder.
QString TestCache::makeTree()
{
    const QString root = env.path(QStringLiteral("cache-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    write(root + QStringLiteral("/a.bin"), 1000);
    write(root + QStringLiteral("/sub/b.bin"), 2345);
    write(root + QStringLiteral("/sub/deeper/c.bin"), 10);
    write(root + QStringLiteral("/sub/empty.bin"), 0);
    write(env.path(QStringLiteral("outside/big.bin")), 500000);
    QFile::link(env.path(QStringLiteral("outside")), root + QStringLiteral("/linked-folder"));
    QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/dangling"));
    write(root + QStringLiteral("/locked/d.bin"), 77);
    QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::Permissions());
    return root;
}

void TestCache::walkMatchesFind()
{
    const QString root = makeTree();
    const quint64 expected = findTotal(root);
    QCOMPARE(folderFilesSize(root), expected);
    // A link to a file counts with its target's size (find -type f leaves links out).
    QFile::link(root + QStringLiteral("/a.bin"), root + QStringLiteral("/a-link"));
    QCOMPARE(folderFilesSize(root), expected + 1000);
    QCOMPARE(folderFilesSize(env.path(QStringLiteral("missing"))), quint64(0));
    QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestCache::sizeReachesTheRecordOnTheGuiThread()
{
    const QString root = makeTree();
    appglobal.cacheDict.setSize(0);
    {
        getFolderSizeThread none{QString()};
        none.start();
        QVERIFY(none.wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(appglobal.cacheDict.size(), QVariant(0)); // no folder: the record keeps its value
    }
    getFolderSizeThread thread(root);
    thread.start();
    QVERIFY(thread.wait(5000));
    // The text is stored by a queued call on this (the GUI) thread, not by the worker.
    QCOMPARE(appglobal.cacheDict.size(), QVariant(0));
    QTRY_COMPARE(appglobal.cacheDict.size().toString(), format_size(findTotal(root)));
    QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestCache::deletion_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("a whole tree, read-only file and link to an outside folder") << QStringLiteral("tree");
    QTest::addRow("a missing folder") << QStringLiteral("missing");
    QTest::addRow("a file that cannot be removed") << QStringLiteral("immutable");
    QTest::addRow("no folder") << QStringLiteral("none");
}

void TestCache::deletion()
{
    QFETCH(QString, kind);
    QString folder = kind == QLatin1String("none") ? QString() : env.path(QStringLiteral("del-") + kind);
    if (kind != QLatin1String("missing") && kind != QLatin1String("none")) {
        write(folder + QStringLiteral("/x/y.bin"), 123);
        write(folder + QStringLiteral("/ro.bin"), 5);
        QFile::setPermissions(folder + QStringLiteral("/ro.bin"), QFileDevice::ReadOwner);
        write(env.path(QStringLiteral("kept/outside.bin")), 9);
        QFile::link(env.path(QStringLiteral("kept")), folder + QStringLiteral("/link"));
    }
    const QString stuck = folder + QStringLiteral("/x/y.bin");
    if (kind == QLatin1String("immutable") && !chattr(QStringLiteral("+i"), stuck))
        QSKIP("chattr +i is not available here");
    auto unstick = qScopeGuard([&] {
        if (kind == QLatin1String("immutable"))
            chattr(QStringLiteral("-i"), stuck);
    });

    DeleteBigFolderThread thread(folder);
    QSignalSpy result(&thread, &DeleteBigFolderThread::result);
    thread.start();
    QVERIFY(thread.wait(10000));
    QCoreApplication::processEvents();
    if (kind == QLatin1String("none")) {
        QCOMPARE(result.count(), 0); // nothing to delete, nothing reported
        return;
    }
    QCOMPARE(result.count(), 1);
    const QStringList left = result.first().at(0).toStringList();
    const quint64 bytesLeft = result.first().at(1).value<quint64>();
    QVERIFY(QFileInfo::exists(env.path(QStringLiteral("kept/outside.bin")))); // links are not followed
    if (kind == QLatin1String("immutable")) {
        // The stuck file stays with the folders above it and is reported; everything else goes.
        QCOMPARE(left, (QStringList{stuck, folder + QStringLiteral("/x"), folder}));
        QCOMPARE(bytesLeft, quint64(123));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/ro.bin")));
        return;
    }
    QCOMPARE(left, QStringList());
    QCOMPARE(bytesLeft, quint64(0));
    QVERIFY(!QFileInfo::exists(folder));
}

QTEST_MAIN(TestCache)
#include "tst_cache.moc"
