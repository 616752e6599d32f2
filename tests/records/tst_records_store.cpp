// The task database store on temporary files: the schema the client and the local service share,
// reading, paging, counting, resetting and deleting records with their clips, the stored form of
// `info`, and a second process holding the write lock.

#include "SqliteTool.h"
#include "records/VideoSqliteStore.h"
#include "support/OtherUser.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QStandardPaths>

#include <limits>

#include <sys/stat.h>

namespace {

// The text is compared character for character with what the sqlite3 program prints for .schema,
// so the spaces, the line breaks, the order of the statements and the final newline all count. A
// changed column in the store's schema has to be changed here in the same layout.
const QString kSchema = QStringLiteral(
    "CREATE TABLE long_videos (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  title TEXT NOT NULL DEFAULT '',\n"
    "  path TEXT NOT NULL,\n"
    "  time TEXT NOT NULL,\n"
    "  status INTEGER NOT NULL DEFAULT 1,\n"
    "  shortsum INTEGER NOT NULL DEFAULT 0,\n"
    "  errmsg TEXT NOT NULL DEFAULT '',\n"
    "  picurl TEXT NOT NULL DEFAULT '',\n"
    "  info TEXT NOT NULL DEFAULT '{}'\n"
    ");\n"
    "CREATE TABLE short_videos (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  cid TEXT NOT NULL REFERENCES long_videos(id) ON DELETE CASCADE,\n"
    "  title TEXT NOT NULL DEFAULT '',\n"
    "  path TEXT NOT NULL,\n"
    "  vpath TEXT NOT NULL,\n"
    "  picpath TEXT NOT NULL,\n"
    "  vpicpath TEXT NOT NULL,\n"
    "  time TEXT NOT NULL,\n"
    "  info TEXT NOT NULL DEFAULT '{}'\n"
    ");\n"
    "CREATE INDEX idx_short_cid ON short_videos(cid);\n");

// Status 2 is the default because it is the value count_long_success() counts. shortsum, errmsg
// and info are not set here, so a test that needs them fills them in itself or goes through
// update_long().
LongRow record(const QString &id, int status = 2)
{
    return {.id = id, .title = QStringLiteral("标题 ") + id, .path = QStringLiteral("/videos/") + id + QStringLiteral(".mp4"),
            .time = QStringLiteral("1700000000"), .status = status, .picurl = QStringLiteral("/covers/") + id + QStringLiteral(".jpg")};
}

// The cid has to name a record that is already stored, or upsert_short() throws. The rating in
// info gives the tests a nested value to find again after a read.
ShortRow clip(const QString &id, const QString &cid)
{
    return {.id = id, .cid = cid, .title = QStringLiteral("短片 ") + id, .time = QStringLiteral("1700000100"),
            .path = QStringLiteral("/clips/") + id + QStringLiteral(".mp4"), .vpath = QStringLiteral("v"),
            .picpath = QStringLiteral("/clips/") + id + QStringLiteral(".jpg"), .vpicpath = QStringLiteral("vp"),
            .info = JsonValue::object({{QStringLiteral("rating"), 9}})};
}

// Keeps the order of the list, so comparing the result checks the sorting of a read as well as its
// content.
QStringList ids(const QList<JsonValue> &records)
{
    QStringList out;
    for (const JsonValue &r : records)
        out << r[QStringLiteral("id")].toString();
    return out;
}

// r00 (inserted first) .. r<n-1> (inserted last).
void seed(VideoSqliteStore &store, int n)
{
    // Two digits with a leading zero, so 7 becomes r07. The order of insertion is what the
    // newest-first lists go by, and the keyword tests count on the fixed width.
    for (int i = 0; i < n; ++i)
        store.upsert_long(record(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'))));
}

// Counts down from `from`, which is included: newestFirst(4, 5) runs i from 4 to 0 and gives r04,
// r03, r02, r01, r00. The caller keeps count at from + 1 or less, since a negative number has no
// record.
QStringList newestFirst(int from, int count)
{
    QStringList out;
    for (int i = from; i > from - count; --i)
        out << QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
    return out;
}

} // namespace

class TestRecordsStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the database and the APPDATA folder names, and raised before each use, so no two
    // tests, and no two data rows of one test, get the same folder unless they keep the path
    // themselves.
    int m_n = 0;
    // Only makes up a name; the db<n> folder does not exist yet. The store creates it when it
    // opens the file, while a test that writes the file before the store does has to call mkpath()
    // first.
    QString freshPath() { return m_dir.filePath(QStringLiteral("db%1/zelvaroai.db").arg(++m_n)); }

private slots:
    // Qt Test runs this once before the other tests and runs none of them if it fails, so a
    // missing sqlite3 program shows up as one clear message and not as many odd failures.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(), "sqlite3 program missing");
    }

    // ---- the file ----

    void newFileHasTheSharedSchema()
    {
        const QString path = freshPath();
        VideoSqliteStore store(path);
        QCOMPARE(sqlitetool::run(path, {QStringLiteral(".schema")}), kSchema);
        // WAL mode is stored in the database file itself, so a separate sqlite3 process sees it
        // too. It is what lets reads go on beside a writer in writeLockHeldElsewhere().
        QCOMPARE(sqlitetool::run(path, {QStringLiteral("PRAGMA journal_mode;")}).trimmed(), QStringLiteral("wal"));
        QVERIFY(store.list_long().isEmpty());
        // On empty tables the counting, resetting and clearing calls return 0 and do not throw.
        QCOMPARE(store.count_long_success(), 0);
        QCOMPARE(store.mark_long_success_as_failed(), 0);
        QCOMPARE(store.delete_long_error(), 0);
    }

    // Tables the service created (even with another layout) and the rows in them stay as they are.
    void existingFileIsLeftAlone()
    {
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).path());
        // Only long_videos is made, with an extra column at its end. The store has to accept this
        // layout and may add only what is absent.
        QVERIFY(sqlitetool::exec(path, QStringLiteral(
            "CREATE TABLE long_videos (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', path TEXT NOT NULL,"
            " time TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 1, shortsum INTEGER NOT NULL DEFAULT 0,"
            " errmsg TEXT NOT NULL DEFAULT '', picurl TEXT NOT NULL DEFAULT '', info TEXT NOT NULL DEFAULT '{}',"
            " extra TEXT);"
            "INSERT INTO long_videos (id, path, time, status, extra) VALUES ('a', 'p', '1', 2, 'kept');")));
        // Limited to long_videos because opening the store may still create the other table and
        // the index, which would change a full dump.
        const QString before = sqlitetool::run(path, {QStringLiteral(".dump long_videos")});
        {
            // The inner scope closes the first store before the full dump is taken. That dump then
            // serves as the reference for the second opening, which finds everything in place and
            // must change nothing.
            VideoSqliteStore first(path);
            const std::optional<JsonValue> row = first.get_long(QStringLiteral("a"));
            QVERIFY(row);
            QCOMPARE((*row)[QStringLiteral("extra")].toString(), QStringLiteral("kept"));
            QCOMPARE(row->keys().last(), QStringLiteral("extra")); // the table's own column order
        }
        const QString all = sqlitetool::run(path, {QStringLiteral(".dump")});
        VideoSqliteStore second(path);
        QCOMPARE(sqlitetool::run(path, {QStringLiteral(".dump long_videos")}), before);
        QCOMPARE(sqlitetool::run(path, {QStringLiteral(".dump")}), all);
    }

    // A null appName stands for calling default_db_path() without an argument. Another name
    // changes only the folder; the file is called zelvaroai.db in both cases.
    void location_data()
    {
        QTest::addColumn<QByteArray>("appdata"); // "-": unset
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("expected");   // relative to APPDATA; empty: the call fails
        QTest::newRow("default name") << QByteArray("A") << QString() << "ZelvaroAI/config/zelvaroai.db";
        QTest::newRow("other name") << QByteArray("A") << "Other" << "Other/config/zelvaroai.db";
        QTest::newRow("APPDATA unset") << QByteArray("-") << QString() << QString();
        QTest::newRow("APPDATA empty") << QByteArray("") << QString() << QString();
    }

    void location()
    {
        QFETCH(QByteArray, appdata);
        QFETCH(QString, appName);
        QFETCH(QString, expected);
        // The folder is not created here, so the store has to make the whole path below it,
        // starting with the APPDATA folder itself.
        const QString root = m_dir.filePath(QStringLiteral("appdata%1").arg(++m_n));
        const QByteArray saved = qgetenv("APPDATA");
        if (appdata == "-")
            qunsetenv("APPDATA");
        else
            qputenv("APPDATA", appdata.isEmpty() ? QByteArray() : root.toLocal8Bit());
        // Runs on every way out, including the early return of a failed check, so a changed
        // APPDATA does not leak into the next row or test.
        auto restore = qScopeGuard([&] { qputenv("APPDATA", saved); });

        // Without a usable APPDATA there is no default place, so asking for the path throws, and
        // so does opening a store with an empty path, which means the default file. No other
        // folder is chosen in its place.
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(TaskDbError, VideoSqliteStore::default_db_path());
            QVERIFY_THROWS_EXCEPTION(TaskDbError, VideoSqliteStore store(QStringLiteral("")));
            try {
                VideoSqliteStore store;
            } catch (const TaskDbError &e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("APPDATA")), e.what());
            }
            return;
        }
        // isNull() and not isEmpty(), because the null string is the mark for "no argument given"
        // in the data rows.
        const QString path = appName.isNull() ? VideoSqliteStore::default_db_path() : VideoSqliteStore::default_db_path(appName);
        QCOMPARE(path, root + QLatin1Char('/') + expected);
        QVERIFY(QFileInfo(QFileInfo(path).path()).isDir()); // the folder exists at once
        if (appName.isNull()) {
            VideoSqliteStore store(QStringLiteral("")); // empty text: the default file
            QCOMPARE(store.dbPath(), path);
            QVERIFY(QFileInfo::exists(path));
        }
    }

    // The records are the user's alone: the database and its -wal and -shm files 0600 in 0700
    // folders, also where an older version left them open (0755, 0644); another user can read
    // none of them.
    void recordsAreTheUsersAlone_data()
    {
        QTest::addColumn<bool>("madeOpen");
        QTest::newRow("a new database") << false;
        QTest::newRow("one made open before") << true;
    }

    void recordsAreTheUsersAlone()
    {
        QFETCH(bool, madeOpen);
        const QString root = m_dir.filePath(QStringLiteral("appdata%1").arg(++m_n));
        const QString folder = root + QStringLiteral("/ZelvaroAI/config");
        const QString db = folder + QStringLiteral("/zelvaroai.db");
        // Only the root is made here. The ZelvaroAI/config folders are left to the store, or to
        // the block below when they have to exist with open modes first.
        QVERIFY(QDir().mkpath(root));
        // What lies above the data folder is open to others, as a home folder usually is.
        for (const QString &open : {m_dir.path(), root})
            QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0755), 0);
        if (madeOpen) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(sqlitetool::exec(db, QString::fromLatin1(VideoSqliteStore::schemaSql())));
            // Append creates the -shm file if it is absent and leaves the content of the database
            // as it is; WriteOnly alone would empty the database that was just made.
            for (const QString &file : {db, db + QStringLiteral("-shm")}) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::Append));
                f.close();
            }
            for (const QString &path : {root + QStringLiteral("/ZelvaroAI"), folder})
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
            for (const QString &path : {db, db + QStringLiteral("-shm")})
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        const QByteArray saved = qgetenv("APPDATA");
        qputenv("APPDATA", QFile::encodeName(root));
        auto restore = qScopeGuard([&] { qputenv("APPDATA", saved); });

        // Opened without a path, so it goes through APPDATA and the default location. In the
        // second row it has to tighten the modes of folders and files that already exist, not just
        // create new ones correctly.
        VideoSqliteStore store;
        store.upsert_long(record(QStringLiteral("r1"))); // the -wal and -shm files are there while it is open
        QCOMPARE(otheruser::modeOf(root + QStringLiteral("/ZelvaroAI")), 0700);
        QCOMPARE(otheruser::modeOf(folder), 0700);
        for (const QString &file : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")})
            QCOMPARE(otheruser::modeOf(file), 0600);

        QString why;
        // The skip comes after the mode checks, so these still count on a machine where no second
        // account can be used. Only the real attempt to read is left out.
        if (!otheruser::account(&why))
            QSKIP(qPrintable(QStringLiteral("the modes are right; another user's reading not tried: ") + why));
        // The control for the loop below: the other user does get as far as the root. A refusal
        // further down is then due to the modes the store set and not to a closed folder above.
        QVERIFY(otheruser::canRead(root));
        for (const QString &path : {root + QStringLiteral("/ZelvaroAI"), folder, db, db + QStringLiteral("-wal")})
            QVERIFY2(!otheruser::canRead(path), qPrintable(path));
    }

    void unreadableFileFails()
    {
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content matters: SQLite takes an empty file for a new database, while 4096 bytes
        // without the SQLite header are refused as not being a database. The file is closed before
        // the store opens it, so that the bytes are really written.
        f.write(QByteArray(4096, 'x'));
        f.close();
        QVERIFY_THROWS_EXCEPTION(TaskDbError, VideoSqliteStore store(path));
    }

    // A second close() does nothing, and a call on a closed store throws TaskDbError rather than
    // working on a connection that is gone.
    void closeTwiceThenUse()
    {
        VideoSqliteStore store(freshPath());
        store.close();
        store.close();
        QVERIFY_THROWS_EXCEPTION(TaskDbError, store.get_long(QStringLiteral("x")));
    }

    // ---- reading ----

    void paging_data()
    {
        // All rows use the same 45 records, r00 to r44. With a limit of 20 page 1 is r44 to r25,
        // page 2 is r24 to r05 and page 3 holds the remaining five; a page past the end is empty
        // and not an error. With a negative limit the page number has no effect.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("page 1") << 1 << 20 << newestFirst(44, 20);
        QTest::newRow("page 2") << 2 << 20 << newestFirst(24, 20);
        QTest::newRow("page 3") << 3 << 20 << newestFirst(4, 5);
        QTest::newRow("page 4") << 4 << 20 << QStringList();
        QTest::newRow("page 0 is page 1") << 0 << 20 << newestFirst(44, 20);
        QTest::newRow("negative page is page 1") << -3 << 20 << newestFirst(44, 20);
        QTest::newRow("limit 0") << 1 << 0 << QStringList();
        QTest::newRow("negative limit: everything") << 1 << -1 << newestFirst(44, 45);
        QTest::newRow("negative limit, later page") << 3 << -1 << newestFirst(44, 45);
    }

    void paging()
    {
        QFETCH(int, page);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        // Static, so all data rows share one database. Whichever row runs first finds it empty and
        // seeds it, which also lets a single row be run alone. The test only reads after that, so
        // the rows do not disturb each other.
        static const QString path = freshPath();
        VideoSqliteStore store(path);
        if (store.list_long().isEmpty())
            seed(store, 45);
        QCOMPARE(ids(store.list_long({.limit = limit, .page = page})), expected);
    }

    // Paging by key gives the same pages, and keeps its place when records come and go.
    void pagingByKey()
    {
        VideoSqliteStore store(freshPath());
        seed(store, 45);
        QList<int> sizes;
        QStringList seen;
        // Only rowids below the key are returned, so the largest possible value makes the first
        // page start at the newest record.
        qint64 key = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 4; ++i) {
            const QList<KeyedRecord> page = store.list_long_below(key);
            sizes << int(page.size());
            for (const KeyedRecord &r : page)
                seen << r.record[QStringLiteral("id")].toString();
            // The last record of a page has its lowest rowid, and the next page starts below it.
            // The key stays as it is after an empty page, because last() must not be called on an
            // empty list.
            if (!page.isEmpty())
                key = page.last().rowid;
            // The new record gets a rowid above the key, so it does not appear. Page 2 then runs
            // from r24 to r04 without r10, and page 3 is r03 to r00, which gives the sizes 20, 20,
            // 4 and 0. Paging by offset would start page 2 with r25 again, because the new record
            // pushes the list down by one.
            if (i == 0) { // a new record, and one not shown yet deleted, between two pages
                store.upsert_long(record(QStringLiteral("new")));
                store.delete_long(QStringLiteral("r10"));
            }
        }
        QCOMPARE(sizes, (QList<int>{20, 20, 4, 0}));
        QStringList expected = newestFirst(44, 45);
        expected.removeOne(QStringLiteral("r10"));
        QCOMPARE(seen, expected);
    }

    void keyword_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("matches");
        QTest::newRow("empty filters nothing") << "" << 12;
        // The text may stand anywhere in a field: r10 and r11 contain r1, while r01 does not.
        QTest::newRow("part of a path") << "r1" << 2;          // r01 and r10
        QTest::newRow("letters of any case") << "VIDEOS" << 12;
        // The percent sign also stands for no character at all, which is why r10 and r11 match as
        // well as r01.
        QTest::newRow("percent is a wildcard") << "r%1" << 3;  // r01, r10, r11
        // The underscore stands for exactly one character, so r01 and r11 match and r10 does not.
        QTest::newRow("underscore is a wildcard") << "r_1" << 2;
        QTest::newRow("title") << "标题 r05" << 1;
        QTest::newRow("nothing") << "zzz" << 0;
    }

    void keyword()
    {
        QFETCH(QString, keyword);
        QFETCH(int, matches);
        static const QString path = freshPath();
        VideoSqliteStore store(path);
        if (store.list_long().isEmpty())
            seed(store, 12);
        // The limit of -1 switches paging off, so the size is the number of all matches and not
        // the length of one page.
        QCOMPARE(store.list_long({.keyword = keyword, .limit = -1}).size(), matches);
    }

    // The service changes a table with a sqlite3 process of its own while the store is open and
    // has read through its kept statements: later reads name every column as the table now has
    // it, and the ids they give delete the right record.
    void tableChangedByTheService_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        QTest::newRow("records: a column added")
            << "long_videos" << "ALTER TABLE long_videos ADD COLUMN extra TEXT NOT NULL DEFAULT 'x';";
        // ORDER BY rowid matters: id is a text key, so the new table numbers its rows as they are
        // inserted, and another order would change which record counts as the newest. All columns
        // are named on both sides, because their positions differ.
        QTest::newRow("records: rebuilt in another order")
            << "long_videos"
            << "CREATE TABLE long_new (info TEXT NOT NULL DEFAULT '{}', time TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 1,"
               " id TEXT PRIMARY KEY, picurl TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',"
               " shortsum INTEGER NOT NULL DEFAULT 0, path TEXT NOT NULL, errmsg TEXT NOT NULL DEFAULT '');"
               "INSERT INTO long_new (info, time, status, id, picurl, title, shortsum, path, errmsg)"
               " SELECT info, time, status, id, picurl, title, shortsum, path, errmsg FROM long_videos ORDER BY rowid;"
               "DROP TABLE long_videos; ALTER TABLE long_new RENAME TO long_videos;";
        QTest::newRow("clips: a column added")
            << "short_videos" << "ALTER TABLE short_videos ADD COLUMN extra TEXT NOT NULL DEFAULT 'x';";
        // Here the columns move and one is added as well. Dropping the table drops its index with
        // it, so idx_short_cid is created again at the end.
        QTest::newRow("clips: rebuilt in another order")
            << "short_videos"
            << "CREATE TABLE short_new (info TEXT NOT NULL DEFAULT '{}', path TEXT NOT NULL, extra TEXT NOT NULL DEFAULT 'x',"
               " cid TEXT NOT NULL REFERENCES long_videos(id) ON DELETE CASCADE, time TEXT NOT NULL, id TEXT PRIMARY KEY,"
               " title TEXT NOT NULL DEFAULT '', vpicpath TEXT NOT NULL, picpath TEXT NOT NULL, vpath TEXT NOT NULL);"
               "INSERT INTO short_new (info, path, cid, time, id, title, vpicpath, picpath, vpath)"
               " SELECT info, path, cid, time, id, title, vpicpath, picpath, vpath FROM short_videos ORDER BY rowid;"
               "DROP TABLE short_videos; ALTER TABLE short_new RENAME TO short_videos;"
               "CREATE INDEX idx_short_cid ON short_videos(cid);";
    }

    void tableChangedByTheService()
    {
        QFETCH(QString, table);
        QFETCH(QString, change);
        const QString path = freshPath();
        VideoSqliteStore store(path);
        // shortsum is set through update_long(), because record() leaves it out. The value 3
        // differs from the status 2, so a read that mixes up the two columns is noticed.
        for (const char *id : {"a", "b"}) {
            store.upsert_long(record(QString::fromLatin1(id)));
            store.update_long(QString::fromLatin1(id), {.shortsum = 3});
            store.upsert_short(clip(QString::fromLatin1(id) + QStringLiteral("1"), QString::fromLatin1(id)));
        }
        // Every read the pages make, once before and once after the change.
        const auto reads = [&store] {
            // Gives five records, one from get_long() and two from each list, and three clips, one
            // from get_short() and one for each record. The sizes checked below come from this.
            QList<JsonValue> longs{*store.get_long(QStringLiteral("a"))};
            longs << store.list_long();
            for (const KeyedRecord &r : store.list_long_below(std::numeric_limits<qint64>::max()))
                longs << r.record;
            QList<JsonValue> shorts{*store.get_short(QStringLiteral("a1"))};
            shorts << store.list_short_by_cid(QStringLiteral("a")) << store.list_short_by_cid(QStringLiteral("b"));
            return std::pair{longs, shorts};
        };
        // This first round is needed for more than its count: it makes the store use its
        // statements on the old layout, so the second round shows whether they follow the change.
        QCOMPARE(reads().first.size(), 5);

        QString error;
        sqlitetool::run(path, {change}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The expected names and their order are read from the changed database itself, so one set
        // of checks fits all four changes.
        const QStringList longColumns = sqlitetool::run(path, {QStringLiteral("SELECT name FROM pragma_table_info('long_videos');")}).split(
            QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList shortColumns = sqlitetool::run(path, {QStringLiteral("SELECT name FROM pragma_table_info('short_videos');")}).split(
            QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The layout the store creates. The check below makes sure the change really took effect;
        // otherwise the rest would pass without testing anything.
        const QStringList created = table == QLatin1String("long_videos")
                                        ? QStringList{"id", "title", "path", "time", "status", "shortsum", "errmsg", "picurl", "info"}
                                        : QStringList{"id", "cid", "title", "path", "vpath", "picpath", "vpicpath", "time", "info"};
        QVERIFY((table == QLatin1String("long_videos") ? longColumns : shortColumns) != created);

        const auto [longs, shorts] = reads();
        QCOMPARE(longs.size(), 5);
        // A value read from the wrong column would show up here: the numbers differ, and picurl
        // has to contain the id of its own record. The clips are checked in the same way, with an
        // id made of their cid and a 1.
        for (const JsonValue &r : longs) {
            QCOMPARE(r.keys(), longColumns);
            QVERIFY2(r[QStringLiteral("id")].toString() == QLatin1String("a") || r[QStringLiteral("id")].toString() == QLatin1String("b"),
                     qPrintable(r.dump()));
            QCOMPARE(r[QStringLiteral("status")], JsonValue(2));
            QCOMPARE(r[QStringLiteral("shortsum")], JsonValue(3));
            QCOMPARE(r[QStringLiteral("time")], JsonValue(QStringLiteral("1700000000")));
            QCOMPARE(r[QStringLiteral("info")], JsonValue::object());
            QCOMPARE(r[QStringLiteral("picurl")].toString(), QStringLiteral("/covers/") + r[QStringLiteral("id")].toString() + QStringLiteral(".jpg"));
        }
        QCOMPARE(shorts.size(), 3);
        for (const JsonValue &c : shorts) {
            QCOMPARE(c.keys(), shortColumns);
            QCOMPARE(c[QStringLiteral("id")].toString(), c[QStringLiteral("cid")].toString() + QStringLiteral("1"));
            QCOMPARE(c[QStringLiteral("info")], JsonValue::object({{QStringLiteral("rating"), 9}}));
            QCOMPARE(c[QStringLiteral("picpath")].toString(), QStringLiteral("/clips/") + c[QStringLiteral("id")].toString() + QStringLiteral(".jpg"));
        }
        QCOMPARE(store.count_short(QStringLiteral("a")), 1);

        // The id a read gives deletes that record and no other.
        const QString first = store.list_long_below(std::numeric_limits<qint64>::max()).first().record[QStringLiteral("id")].toString();
        // b was stored last, so it has to come first, also after the table was rebuilt. The
        // deletion below relies on this and must leave a and its clip alone.
        QCOMPARE(first, QStringLiteral("b"));
        store.delete_long(first);
        QCOMPARE(ids(store.list_long()), QStringList{"a"});
        QCOMPARE(store.count_short(QStringLiteral("b")), 0);
        QCOMPARE(store.count_short(QStringLiteral("a")), 1);
    }

    void recordShape()
    {
        VideoSqliteStore store(freshPath());
        store.upsert_long(record(QStringLiteral("a")));
        const JsonValue row = *store.get_long(QStringLiteral("a"));
        QCOMPARE(row.keys(), (QStringList{"id", "title", "path", "time", "status", "shortsum", "errmsg", "picurl", "info"}));
        // The time looks like a number but stays text, as the column is declared; status and
        // shortsum come back as integers. A caller has to convert the time itself.
        QVERIFY(row[QStringLiteral("time")].isString());
        QVERIFY(row[QStringLiteral("status")].isInt());
        QVERIFY(row[QStringLiteral("shortsum")].isInt());
        QCOMPARE(row[QStringLiteral("info")], JsonValue::object());
        // An unknown id gives an empty optional and not an error, so a caller has to test the
        // result before using it.
        QVERIFY(!store.get_long(QStringLiteral("b")));
    }

    // `info` as the service may have stored it.
    void infoRead_data()
    {
        QTest::addColumn<QString>("stored"); // SQL literal
        QTest::addColumn<JsonValue>("expected");
        QTest::newRow("empty text") << "''" << JsonValue::object();
        // Text that cannot be parsed reads as an empty object, so one damaged value does not make
        // the whole record unreadable.
        QTest::newRow("not JSON") << "'{rating: 9'" << JsonValue::object();
        QTest::newRow("object keeps its order")
            << "'{\"topic\":\"话题\",\"rating\":87.0,\"tags\":[\"a\"]}'"
            << JsonValue::object({{"topic", "话题"}, {"rating", 87.0}, {"tags", JsonValue::array({"a"})}});
        QTest::newRow("list") << "'[1,2]'" << JsonValue::array({1, 2});
        // Valid JSON is returned as it is, even when it is not an object: the text null gives a
        // null value and not the empty object that broken text gives.
        QTest::newRow("null") << "'null'" << JsonValue();
        QTest::newRow("number as text") << "'5'" << JsonValue(5);
        // The column has TEXT affinity, so SQLite turns the bare 7 into the text '7' on insertion,
        // and it is then parsed like the row above.
        QTest::newRow("stored as a number") << "7" << JsonValue(7);
    }

    void infoRead()
    {
        QFETCH(QString, stored);
        QFETCH(JsonValue, expected);
        const QString path = freshPath();
        VideoSqliteStore store(path);
        // One arg() call fills both places marked %1. The record goes in before the clip that
        // refers to it, and the clip's values follow the column order of the table, with info
        // last.
        QVERIFY(sqlitetool::exec(path, QStringLiteral("INSERT INTO long_videos (id, path, time, info) VALUES ('a', 'p', '1', %1);"
                                                      "INSERT INTO short_videos VALUES ('c', 'a', 't', 'p', 'v', 'pp', 'vp', '1', %1);")
                                           .arg(stored)));
        // The same stored text has to read alike through the record, the single clip and the clip
        // list.
        QCOMPARE((*store.get_long(QStringLiteral("a")))[QStringLiteral("info")], expected);
        QCOMPARE((*store.get_short(QStringLiteral("c")))[QStringLiteral("info")], expected);
        QCOMPARE(store.list_short_by_cid(QStringLiteral("a")).first()[QStringLiteral("info")], expected);
    }

    void infoWritten_data()
    {
        QTest::addColumn<JsonValue>("info");
        QTest::addColumn<QString>("text");
        // An absent value, an empty object and an empty list are all stored as {}, so an empty
        // list does not come back as a list.
        QTest::newRow("absent") << JsonValue() << "{}";
        QTest::newRow("empty object") << JsonValue::object() << "{}";
        QTest::newRow("empty list") << JsonValue::array() << "{}";
        // The text is compact, keeps the order of the keys, leaves Chinese characters unescaped
        // and writes 87.0 with its decimal place, so the value is still a floating-point number
        // when read again.
        QTest::newRow("Chinese text, no spaces")
            << JsonValue::object({{"topic", "中文话题"}, {"rating", 87.0}, {"tags", JsonValue::array({"标签", 2})}})
            << QStringLiteral("{\"topic\":\"中文话题\",\"rating\":87.0,\"tags\":[\"标签\",2]}");
        QTest::newRow("escapes") << JsonValue::object({{"t", "a\"b\\c\nd\te"}})
                                 << QStringLiteral("{\"t\":\"a\\\"b\\\\c\\nd\\te\"}");
        QTest::newRow("control character") << JsonValue::object({{"t", QString(QChar(1))}}) << "{\"t\":\"\\u0001\"}";
    }

    void infoWritten()
    {
        QFETCH(JsonValue, info);
        QFETCH(QString, text);
        QCOMPARE(VideoSqliteStore::infoText(info), text);
        const QString path = freshPath();
        VideoSqliteStore store(path);
        LongRow row = record(QStringLiteral("a"));
        row.info = info;
        store.upsert_long(row);
        // Takes off only the newline that sqlite3 prints after the value. trimmed() would also
        // hide stray spaces in the stored text.
        QCOMPARE(sqlitetool::run(path, {QStringLiteral("SELECT info FROM long_videos;")}).chopped(1), text);
    }

    // ---- writing ----

    void upsertKeepsRowAndCount()
    {
        VideoSqliteStore store(freshPath());
        for (const char *id : {"a", "b", "c"})
            store.upsert_long(record(QString::fromLatin1(id), 1));
        // Sets a count that the second upsert of b does not carry. It has to survive that upsert,
        // while title and status are replaced.
        QVERIFY(store.update_long(QStringLiteral("b"), {.shortsum = 7}));
        LongRow again = record(QStringLiteral("b"), 2);
        again.title = QStringLiteral("新标题");
        store.upsert_long(again);
        // b keeps its place between c and a, so the row is updated where it is. Deleting it and
        // inserting it anew would move it to the front and lose its shortsum of 7.
        QCOMPARE(ids(store.list_long()), (QStringList{"c", "b", "a"}));
        const JsonValue b = *store.get_long(QStringLiteral("b"));
        QCOMPARE(b[QStringLiteral("title")].toString(), QStringLiteral("新标题"));
        QCOMPARE(b[QStringLiteral("status")].toInt(), 2);
        QCOMPARE(b[QStringLiteral("shortsum")].toInt(), 7);

        store.upsert_short(clip(QStringLiteral("x"), QStringLiteral("a")));
        store.upsert_short(clip(QStringLiteral("y"), QStringLiteral("a")));
        ShortRow moved = clip(QStringLiteral("x"), QStringLiteral("a"));
        moved.title = QStringLiteral("改过");
        store.upsert_short(moved);
        const QList<JsonValue> clips = store.list_short_by_cid(QStringLiteral("a"));
        // Clips are listed oldest first, unlike records. Writing x again keeps it ahead of y.
        QCOMPARE(ids(clips), (QStringList{"x", "y"}));
        QCOMPARE(clips.first()[QStringLiteral("title")].toString(), QStringLiteral("改过"));
    }

    void partialUpdates()
    {
        const QString path = freshPath();
        VideoSqliteStore store(path);
        store.upsert_long(record(QStringLiteral("a")));
        // With no field given there is nothing to write, and the result is false, as it is for an
        // unknown id. True means that a row was updated.
        QVERIFY(!store.update_long(QStringLiteral("a"), {}));
        QVERIFY(!store.update_long(QStringLiteral("missing"), {.status = 3}));
        // A status of 0 counts as given and is written; it is not taken for an absent field.
        QVERIFY(store.update_long(QStringLiteral("a"), {.info = JsonValue::object({{"k", "值"}}), .status = 0}));
        const JsonValue a = *store.get_long(QStringLiteral("a"));
        QCOMPARE(a[QStringLiteral("status")].toInt(), 0);
        QCOMPARE(sqlitetool::run(path, {QStringLiteral("SELECT info FROM long_videos;")}).trimmed(), QStringLiteral("{\"k\":\"值\"}"));

        store.upsert_short(clip(QStringLiteral("x"), QStringLiteral("a")));
        QVERIFY(!store.update_short(QStringLiteral("x"), {}));
        QVERIFY(!store.update_short(QStringLiteral("y"), {.title = QStringLiteral("t")}));
        // An empty title is a value too and clears the stored one, while a field left out of the
        // update stays unchanged.
        QVERIFY(store.update_short(QStringLiteral("x"), {.title = QStringLiteral(""), .picpath = QStringLiteral("/p.jpg")}));
        const JsonValue x = *store.get_short(QStringLiteral("x"));
        QCOMPARE(x[QStringLiteral("title")].toString(), QString());
        QCOMPARE(x[QStringLiteral("picpath")].toString(), QStringLiteral("/p.jpg"));
    }

    void clipOfNoRecordIsRefused()
    {
        VideoSqliteStore store(freshPath());
        try {
            store.upsert_short(clip(QStringLiteral("x"), QStringLiteral("missing")));
            QFAIL("a clip of no record was written");
        } catch (const TaskDbError &e) {
            // SQLite may report an extended code, with the general one in its low eight bits. For
            // a foreign key that is 787, and 787 & 0xff gives 19, which is SQLITE_CONSTRAINT.
            QCOMPARE(e.code() & 0xff, SQLITE_CONSTRAINT);
        }
        QVERIFY(!store.get_short(QStringLiteral("x")));
        QCOMPARE(store.count_short(QStringLiteral("missing")), 0);
    }

    void deleteTakesTheClips()
    {
        VideoSqliteStore store(freshPath());
        store.upsert_long(record(QStringLiteral("a")));
        store.upsert_long(record(QStringLiteral("b")));
        for (const char *id : {"a1", "a2", "a3"})
            store.upsert_short(clip(QString::fromLatin1(id), QStringLiteral("a")));
        store.upsert_short(clip(QStringLiteral("b1"), QStringLiteral("b")));
        QCOMPARE(store.count_short(QStringLiteral("a")), 3);

        // The result counts records only: it is 1 although three clips go as well.
        QCOMPARE(store.delete_long(QStringLiteral("a")), 1); // with its clips
        QVERIFY(!store.get_long(QStringLiteral("a")));
        QCOMPARE(store.count_short(QStringLiteral("a")), 0);
        QVERIFY(!store.get_short(QStringLiteral("a2")));
        QCOMPARE(store.count_short(QStringLiteral("b")), 1);
        QCOMPARE(store.delete_long(QStringLiteral("nobody")), 0);
        QCOMPARE(ids(store.list_long()), QStringList{"b"});

        // The second deletion finds nothing and returns 0, so repeating one does no harm.
        QCOMPARE(store.delete_short(QStringLiteral("b1")), 1);
        QCOMPARE(store.delete_short(QStringLiteral("b1")), 0);
    }

    void statusResetAndClearing()
    {
        VideoSqliteStore store(freshPath());
        // The index serves as the id, so record 0 has status 1 and record 3 has status 3. The clip
        // below belongs to record 3 and has to disappear with it.
        const QList<int> statuses{1, 2, 1, 3, 2};
        for (int i = 0; i < statuses.size(); ++i)
            store.upsert_long(record(QString::number(i), statuses.at(i)));
        store.upsert_short(clip(QStringLiteral("c"), QStringLiteral("3")));
        QCOMPARE(store.count_long_success(), 2);
        // Despite its name the call turns status 1 into 3 and leaves 2 alone: 1, 2, 1, 3, 2
        // becomes 3, 2, 3, 3, 2. The result is the number of rows changed, here records 0 and 2.
        QCOMPARE(store.mark_long_success_as_failed(), 2);
        QList<qint64> after;
        // The list comes newest first; prepending turns it round, so that the statuses line up
        // with the order in `statuses`.
        for (const JsonValue &r : store.list_long({.limit = -1}))
            after.prepend(r[QStringLiteral("status")].toInt());
        QCOMPARE(after, (QList<qint64>{3, 2, 3, 3, 2}));
        QCOMPARE(store.count_long_success(), 2);
        // Deletes the records with status 3, that is the two just reset and record 3, which had it
        // from the start. Records 1 and 4 remain.
        QCOMPARE(store.delete_long_error(), 3);
        QCOMPARE(ids(store.list_long()), (QStringList{"4", "1"}));
        QVERIFY(!store.get_short(QStringLiteral("c")));
    }

    void clipList()
    {
        VideoSqliteStore store(freshPath());
        store.upsert_long(record(QStringLiteral("a")));
        store.upsert_long(record(QStringLiteral("b")));
        // Even numbers go to a and odd ones to b, so the clips of the two records alternate in the
        // table and a list that ignored the cid would show it.
        for (int i = 0; i < 6; ++i)
            store.upsert_short(clip(QStringLiteral("c%1").arg(i), i % 2 ? QStringLiteral("b") : QStringLiteral("a")));
        QCOMPARE(ids(store.list_short_by_cid(QStringLiteral("a"))), (QStringList{"c0", "c2", "c4"}));
        // The offset counts within the clips of this record, not within the table: skipping c0
        // gives c2.
        QCOMPARE(ids(store.list_short_by_cid(QStringLiteral("a"), {.limit = 1, .offset = 1})), QStringList{"c2"});
        QCOMPARE(ids(store.list_short_by_cid(QStringLiteral("b"), {.keyword = QStringLiteral("c5")})), QStringList{"c5"});
        QCOMPARE(store.count_short(QStringLiteral("b")), 3);
        QCOMPARE(store.list_short_by_cid(QStringLiteral("a"), {.offset = 9}).size(), 0);
    }

    // ---- another process writing ----

    // A sqlite3 process holds the write lock for 3 s. Reads go on while it is held; a write whose
    // busy wait is shorter fails with "locked" and leaves nothing open; one with the default 5 s
    // waits and succeeds once the lock is released.
    void writeLockHeldElsewhere()
    {
        const QString path = freshPath();
        // Both stores are opened and the records written before the lock is taken, because each of
        // these steps may need to write. The two stores differ only in how long they wait for a
        // lock.
        VideoSqliteStore patient(path);
        VideoSqliteStore hasty(path, 200);
        seed(patient, 3);

        sqlitetool::LockHolder holder(path, 3000);
        // Makes sure the lock is really held; without it the reads below would prove nothing.
        QVERIFY(sqlitetool::writeLocked(path));
        QCOMPARE(hasty.list_long().size(), 3); // a read that waited would fail after 200 ms
        QVERIFY(hasty.get_long(QStringLiteral("r01")));
        QCOMPARE(patient.count_long_success(), 3);
        // The lock is still held after the reads, so they finished beside the writer and did not
        // wait for its end.
        QVERIFY2(sqlitetool::writeLocked(path), "reads waited for the writer");

        QElapsedTimer t;
        t.start();
        try {
            hasty.delete_long(QStringLiteral("r01"));
            QFAIL("the write went through a held lock");
        } catch (const TaskDbError &e) {
            QVERIFY2(e.isBusy(), e.what());
        }
        // Shows that the store waited before giving up. The bound lies below the 200 ms it was
        // given, to leave room for inexact timing.
        QVERIFY(t.elapsed() >= 150);
        try {
            hasty.mark_long_success_as_failed();
            QFAIL("the write went through a held lock");
        } catch (const TaskDbError &e) {
            QVERIFY2(e.isBusy(), e.what());
        }
        QVERIFY(sqlitetool::writeLocked(path)); // still held: the patient write has to wait

        QCOMPARE(patient.delete_long(QStringLiteral("r01")), 1); // waits for the holder
        // The deletion can only have gone through after the holder's 3000 ms. The bound is a
        // little lower to allow for the moment at which the timer was started.
        QVERIFY(holder.held.elapsed() >= 2900);
        QVERIFY(!patient.get_long(QStringLiteral("r01")));
        // The failed writes left no transaction open: the hasty store writes again.
        QCOMPARE(hasty.delete_long_error(), 0);
        QCOMPARE(hasty.delete_long(QStringLiteral("r02")), 1);
        QCOMPARE(ids(patient.list_long()), QStringList{"r00"});
    }

    void busyTimeoutFromTheEnvironment()
    {
        // Expects ZELVARO_DB_BUSY_MS to be unset when the tests start. The variable is read again
        // at each call, so the value set below applies without a restart.
        QCOMPARE(VideoSqliteStore::defaultBusyTimeoutMs(), 5000);
        qputenv("ZELVARO_DB_BUSY_MS", "120");
        auto restore = qScopeGuard([] { qunsetenv("ZELVARO_DB_BUSY_MS"); });
        QCOMPARE(VideoSqliteStore::defaultBusyTimeoutMs(), 120);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRecordsStore)
#include "tst_records_store.moc"
