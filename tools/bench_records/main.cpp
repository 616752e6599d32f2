// bench_records: the 创作记录 tab's reading and showing, each against a reference on the same data.
//
//   paging  page 1 and page 250 of a 100,000-record task database against page 1 of a 1,000-record
//           one, as the records list reads them (target: at most 1.2, flat)
//   sqlite  the same queries in the sqlite3 program against the store (target: at most 1.5)
//   fill    the result view filling 50 clip cards with 1920 x 1080 covers against decoding those
//           covers at card size in a bare loop (target: at most 1.5), with the longest time the
//           GUI thread did not get back to its event loop
//   cycles  100 open/back cycles of a result, resident memory before and after (target: growth
//           under 5 MiB)
//   cards   the records list paged through 500 records with 533 x 300 covers: the memory each
//           record card holds (heap and resident) against the bytes of the cover it shows
//
//   bench_records [--part paging|sqlite|fill|cycles|cards|all] [--rounds 5] [--cards 500]
//
// Everything it writes lies in a temporary folder (APPDATA points there). Runs offscreen unless a
// platform is given.

#include "config/AppGlobal.h"
#include "records/VideoSqliteStore.h"
#include "resources/resources_rc.h"
#include "views/mylist/myListView.h"
#include "views/mylist/pages/doneDetailView.h"
#include "views/mylist/pages/doneListView.h"
#include "widgets/CoverLoader.h"
#include "widgets/DetailItem.h"
#include "widgets/reslListItemView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

void out(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    // Flushed after each line, so that finished figures show at once even when the output goes to
    // a file or pipe, where stdio would otherwise hold them back in its buffer.
    std::fflush(stdout);
}

QString ms(double v)
{
    // Below 1 ms three decimals are kept, since a single query takes only a fraction of a
    // millisecond: 0.0423 prints as "0.042 ms", 12.34 as "12.3 ms".
    return QString::number(v, 'f', v < 1 ? 3 : 1) + QStringLiteral(" ms");
}

// The measured time goes first and its reference second, so a result above 1 means slower than the
// reference.
QString ratio(double a, double b)
{
    return QString::number(a / b, 'f', 2);
}

// Gives -1 when the status file cannot be opened or has no VmRSS line. From a line such as "VmRSS:
// 51200 kB", mid(6) cuts the label, trimming drops the padding and the first word, 51200, is the
// number.
qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Bytes the heap has handed out and not taken back.
qint64 heapInUse()
{
    // uordblks counts the blocks in use inside malloc's arenas, hblkhd those mapped on their own.
    // Large blocks such as pixel buffers may be mapped, so leaving out hblkhd could miss the
    // covers.
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

// The best of `rounds` runs of `body`, in milliseconds.
double best(int rounds, const std::function<void()> &body)
{
    // Starts at the largest double, so the first round replaces it. The minimum is taken because
    // other load on the machine can only add time. With no rounds this huge value would be
    // returned, so callers pass at least 1.
    double b = std::numeric_limits<double>::max();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        body();
        b = std::min(b, t.nsecsElapsed() / 1e6);
    }
    return b;
}

// `n` creation records as the local service writes them, in one transaction.
void seedRecords(const QString &db, int n)
{
    // Must come before the INSERT is prepared on the raw connection below, which needs the
    // long_videos table to exist.
    VideoSqliteStore create(db); // the schema
    sqlite3 *conn = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &conn);
    // Without the surrounding transaction each INSERT would commit on its own, which for 100,000
    // rows would take far longer than the measurements.
    sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(conn,
                       "INSERT INTO long_videos (id, title, path, time, status, shortsum, errmsg, picurl, info) "
                       "VALUES (?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
        // The multiplication scatters the ids, so they do not rise with the row number: i = 1
        // gives 9e3779b1 and i = 2 gives 3c6ef367, each padded with zeros to 32 digits. The
        // product is computed in 64 bits, as it leaves the 32-bit range at once.
        const QByteArray id = QByteArray::number(qint64(i) * 2654435761LL % 4294967291LL, 16).rightJustified(32, '0');
        const QByteArray title = QStringLiteral("长视频 %1 访谈合集.mp4").arg(i).toUtf8();
        const QByteArray path = QStringLiteral("/home/user/视频/访谈合集_%1.mp4").arg(i).toUtf8();
        // One minute apart, so time rises along with the row number and newest first by key is
        // also newest first by time.
        const QByteArray time = QByteArray::number(1700000000 + i * 60);
        const QByteArray pic = QStringLiteral("/home/user/.local/share/ZelvaroAI/videocover/%1.jpg").arg(i).toUtf8();
        // The ".5" is literal text after the placeholder: i = 0 gives a duration of 600.5 and i =
        // 899 gives 1499.5, after which the values repeat.
        const QByteArray info = QStringLiteral("{\"category\":\"演讲访谈\",\"duration\":%1.5,\"setting\":{\"videoType\":3}}").arg(600 + i % 900).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text. The byte arrays die at the end of each pass
        // while the statement keeps its bindings until they are replaced, so a static binding
        // would leave it with dangling pointers.
        sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, path.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, time.constData(), -1, SQLITE_TRANSIENT);
        // Rows 0, 7, 14 and so on get status 3, the others 2, so the list reads a mix of both.
        sqlite3_bind_int(st, 5, i % 7 == 0 ? 3 : 2);
        sqlite3_bind_int(st, 6, 2 + i % 4);
        sqlite3_bind_text(st, 7, "", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 8, pic.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 9, info.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A statement that has been stepped must be reset before it can be bound and run again;
        // the old bindings stay until the next pass overwrites them.
        sqlite3_reset(st);
    }
    // Finalized before the connection is closed, because sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(st);
    sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
}

// The key below which page `page` starts: the row number of the last record of the page before.
qint64 keyOfPage(VideoSqliteStore &store, int page)
{
    // Walks the pages one by one, each starting below the last row number of the page before. With
    // rows 1 to 100,000 and 20 per page, page 1 ends at 99,981, and after 249 pages the key is
    // 95,021, so page 250 holds 95,020 down to 95,001. Every page walked must have records, since
    // last() needs a non-empty list.
    qint64 key = std::numeric_limits<qint64>::max();
    for (int p = 1; p < page; ++p)
        key = store.list_long_below(key).last().rowid;
    return key;
}

// Both forms have to select the same rows, otherwise the ratio compares different work.
struct Query
{
    QString name;
    QString sql;                    // as the sqlite3 program runs it
    std::function<void()> store;    // the same through the store
};

// Wall time per query of the sqlite3 program running `sql` `count` times, less its start.
double sqliteProgramMs(const QString &db, const QString &sql, int count, int rounds)
{
    auto run = [&](int n) {
        // The rows are still read and formatted but thrown away, so the time does not include
        // sending them through a pipe to this process.
        QByteArray script = ".output /dev/null\n";
        for (int i = 0; i < n; ++i)
            script += sql.toUtf8() + '\n';
        return best(rounds, [&] {
            QProcess p;
            p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db});
            p.write(script);
            // The end of input is what makes the sqlite3 program quit; without it the unlimited
            // wait below would not return.
            p.closeWriteChannel();
            p.waitForFinished(-1);
        });
    };
    // The run with an empty script measures starting and ending the program alone. If 2,000
    // queries take 90 ms and the empty run 10 ms, a query counts as 80 / 2,000 = 0.04 ms.
    return (run(count) - run(0)) / count;
}

void benchPaging(const QString &dir, int rounds)
{
    out(QStringLiteral("== paging: records list pages (20 records, newest first, by key)"));
    const QString big = dir + QStringLiteral("/big/zelvaroai.db");
    const QString small = dir + QStringLiteral("/small/zelvaroai.db");
    seedRecords(big, 100000);
    seedRecords(small, 1000);
    VideoSqliteStore bigStore(big), smallStore(small);
    // Found before any timing starts, because the walk itself reads 249 pages.
    const qint64 key250 = keyOfPage(bigStore, 250);
    // One query is too short to time alone, so each round makes 2,000 calls and the result is
    // divided by the same number.
    const int n = 2000;
    const double small1 = best(rounds, [&] { for (int i = 0; i < n; ++i) smallStore.list_long_below(std::numeric_limits<qint64>::max()); }) / n;
    const double big1 = best(rounds, [&] { for (int i = 0; i < n; ++i) bigStore.list_long_below(std::numeric_limits<qint64>::max()); }) / n;
    const double big250 = best(rounds, [&] { for (int i = 0; i < n; ++i) bigStore.list_long_below(key250); }) / n;
    // An offset makes SQLite step over the skipped rows, here 249 * 20 = 4,980 of them, on every
    // call. A tenth of the calls is enough, and the divisor shrinks with them.
    const double offset250 = best(rounds, [&] { for (int i = 0; i < n / 10; ++i) bigStore.list_long({.page = 250}); }) / (n / 10);
    out(QStringLiteral("page 1 of 1,000:       %1").arg(ms(small1)));
    out(QStringLiteral("page 1 of 100,000:     %1   ratio %2 (target <= 1.2)").arg(ms(big1), ratio(big1, small1)));
    out(QStringLiteral("page 250 of 100,000:   %1   ratio %2 (target <= 1.2)").arg(ms(big250), ratio(big250, small1)));
    out(QStringLiteral("(page 250 by offset:   %1   ratio %2, for comparison)").arg(ms(offset250), ratio(offset250, small1)));
}

void benchSqlite(const QString &dir, int rounds)
{
    out(QStringLiteral("== sqlite: the same queries in the sqlite3 program and through the store"));
    const QString db = dir + QStringLiteral("/big/zelvaroai.db");
    // After the paging part the database is already there and is used again; it is seeded here
    // only when this part runs alone. Path and record count must therefore match those in
    // benchPaging.
    if (!QFileInfo::exists(db))
        seedRecords(db, 100000);
    VideoSqliteStore store(db);
    const qint64 key250 = keyOfPage(store, 250);
    const QString someId = store.list_long_below(key250).first().record[QStringLiteral("id")].toString();
    // The number in the first query is the largest qint64, the same bound the store call passes.
    // The lambdas hold the store, the key and the id by reference, so the list must not outlive
    // this function's locals.
    const QList<Query> queries{
        {QStringLiteral("page 1"), QStringLiteral("SELECT rowid, * FROM long_videos WHERE rowid < 9223372036854775807 ORDER BY rowid DESC LIMIT 20;"),
         [&] { store.list_long_below(std::numeric_limits<qint64>::max()); }},
        {QStringLiteral("page 250"), QStringLiteral("SELECT rowid, * FROM long_videos WHERE rowid < %1 ORDER BY rowid DESC LIMIT 20;").arg(key250),
         [&] { store.list_long_below(key250); }},
        {QStringLiteral("one record"), QStringLiteral("SELECT * FROM long_videos WHERE id='%1';").arg(someId),
         [&] { store.get_long(someId); }},
    };
    const int n = 2000;
    for (const Query &q : queries) {
        const double program = sqliteProgramMs(db, q.sql, n, rounds);
        // Runs the query as often as the sqlite3 program did, so that both figures are averages
        // over the same number of calls.
        const double ours = best(rounds, [&] { for (int i = 0; i < n; ++i) q.store(); }) / n;
        out(QStringLiteral("%1: sqlite3 %2, store %3   ratio %4 (target <= 1.5)")
                .arg(q.name.leftJustified(10), ms(program), ms(ours), ratio(ours, program)));
    }
}

// A record with 50 clips whose covers are distinct 1920 x 1080 JPEG files.
QStringList seedResult(const QString &dir)
{
    QDir().mkpath(dir + QStringLiteral("/covers"));
    VideoSqliteStore store;
    // The clips below belong to this record through their cid, and benchFill and benchCycles open
    // it by the id "job", so the three must stay the same.
    store.upsert_long({.id = QStringLiteral("job"), .title = QStringLiteral("发布会.mp4"), .path = QStringLiteral("/videos/发布会.mp4"),
                       .time = QStringLiteral("1718000000"), .status = 2, .picurl = dir + QStringLiteral("/covers/c0.jpg")});
    // Has to match the number of clips made below, and the 50 cards that the fill and cycles parts
    // wait for.
    store.update_long(QStringLiteral("job"), {.shortsum = 50});
    QStringList covers;
    for (int i = 0; i < 50; ++i) {
        QImage img(1920, 1080, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 1920, 1080);
        // Hues run from 0 to 343 in steps of 7 over the 50 covers, so no two share a gradient.
        g.setColorAt(0, QColor::fromHsv(i * 7 % 360, 200, 230));
        g.setColorAt(1, QColor::fromHsv((i * 7 + 90) % 360, 220, 90));
        p.fillRect(img.rect(), g);
        // The rectangles give the JPEG decoder some detail to work on. The moduli keep them inside
        // the picture: the furthest right edge is 1799 + 120 = 1919 of 1920, the lowest 999 + 80 =
        // 1079 of 1080.
        for (int k = 0; k < 40; ++k)
            p.fillRect(QRect((k * 97 + i * 13) % 1800, (k * 61 + i * 29) % 1000, 120, 80), QColor::fromHsv(k * 37 % 360, 160, 250));
        p.end();
        const QString path = dir + QStringLiteral("/covers/c%1.jpg").arg(i);
        img.save(path, "JPEG", 88);
        covers << path;
        store.upsert_short({.id = QStringLiteral("c%1").arg(i), .cid = QStringLiteral("job"), .title = QStringLiteral("短片 %1").arg(i),
                            .time = QStringLiteral("1718000100"), .path = QStringLiteral("/clips/c%1.mp4").arg(i), .vpath = QStringLiteral("v"),
                            .picpath = path, .vpicpath = QStringLiteral("vp"),
                            .info = JsonValue::object({{"topic", QStringLiteral("第 %1 段").arg(i)}, {"timed", "00:00:30"},
                                                       {"rating", 90 - i}, {"tags", JsonValue::array({"发布会", "科技"})}})});
    }
    return covers;
}

// The count is checked first because all_of is true for an empty list; without it the view would
// pass as complete before its first card exists. A null pixmap marks a card whose cover has not
// arrived.
bool allCoversShown(const doneDetailView &view, int count)
{
    const QList<DetailItem *> cards = view.cards();
    return cards.size() == count && !view.isFilling()
        && std::all_of(cards.begin(), cards.end(), [](DetailItem *c) { return !c->PixmapLabel->pixmap().isNull(); });
}

// Runs the event loop until `done`; returns the longest gap between two turns of the loop.
double spinUntil(const std::function<bool()> &done)
{
    // A timer with interval 0 fires on each turn of the loop, so the time between two ticks is how
    // long one turn kept the GUI thread: ticks at 0, 2 and 45 ms give 43. The time spent in `done`
    // counts too, so it should stay cheap. There is no time limit, so the condition has to come
    // true eventually.
    QElapsedTimer gap;
    gap.start();
    double longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    tick.start();
    // The 5 ms bound makes processEvents come back to check `done` even while new events keep
    // arriving.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Counts the stretch since the last tick, which would be lost if the long turn was also the
    // last one.
    longest = std::max(longest, gap.nsecsElapsed() / 1e6);
    return longest;
}

// The 创作记录 page in a window of the main window's size, loading results at once.
struct RecordsTab
{
    QWidget window;
    // Must be declared after the window. Members are destroyed in reverse order, so the page
    // leaves its parent first; the other way round the window's destructor would try to delete a
    // child that was never allocated with new.
    myListView page{&window};
    RecordsTab()
    {
        window.resize(1280, 800);
        // No layout manages the page inside the window, so its size is set by hand.
        page.resize(window.size());
        page._doneDetailView->setLoadDelay(0);
        window.show();
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i) {
        // No event loop runs in main, and processEvents alone does not carry out deleteLater in
        // that case, so the deferred deletes are sent explicitly. Destroying objects can post
        // further events, hence several rounds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void benchFill(const QString &dir, int rounds)
{
    out(QStringLiteral("== fill: result view with 50 covers of 1920 x 1080"));
    const QStringList covers = seedResult(dir);
    const QSize box = DetailItem::kCoverBox;
    const double bare = best(rounds, [&] {
        for (const QString &path : covers) {
            QImageReader reader(path);
            // The size comes from the file's header, and with a scaled size set the JPEG decoder
            // can produce the smaller picture directly instead of decoding all 1920 x 1080 pixels
            // first.
            reader.setScaledSize(cover::fittedSize(reader.size(), box));
            reader.read();
        }
    });
    // Serves only as a comparison, so it gets two rounds at most, and one with --rounds 1.
    const double whole = best(std::min(rounds, 2), [&] {
        for (const QString &path : covers) {
            const QImage scaled = QImage(path).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            Q_UNUSED(scaled)
        }
    });

    RecordsTab tab;
    myListView &page = tab.page;
    // Lets the first show and layout of the window finish, so that they do not count in the first
    // fill.
    settle();
    struct Fill { double cards, covers, stall; };
    QList<Fill> fills;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        // -1 means the cards are not complete yet. The check below notes the time once, and it
        // runs before allCoversShown in the same call, so the value is set by the time the wait
        // ends.
        double cardsMade = -1;
        page.on_open_view(QStringLiteral("job"));
        const double stall = spinUntil([&] {
            if (cardsMade < 0 && page._doneDetailView->cards().size() == 50 && !page._doneDetailView->isFilling())
                cardsMade = t.nsecsElapsed() / 1e6;
            return allCoversShown(*page._doneDetailView, 50);
        });
        fills.append({cardsMade, t.nsecsElapsed() / 1e6, stall});
        // Going back and settling empties the view outside the timed stretch, so the next round
        // has to make its cards again.
        page.on_list_back();
        settle();
    }
    // The cards, covers and stall figures are all taken from this one fill, so that covers minus
    // cards is a real span and not a difference between two runs. There is at least one fill,
    // since main keeps rounds at 1 or more.
    const Fill fastest = *std::min_element(fills.begin(), fills.end(), [](const Fill &a, const Fill &b) { return a.covers < b.covers; });
    // Kept over all fills, since the fastest one may well not be the one with the longest stall.
    double stallWorst = 0;
    for (const Fill &f : fills)
        stallWorst = std::max(stallWorst, f.stall);
    out(QStringLiteral("bare loop, decoded at card size:   %1").arg(ms(bare)));
    out(QStringLiteral("(bare loop, decoded whole, scaled: %1, for comparison)").arg(ms(whole)));
    out(QStringLiteral("result view, last cover shown:     %1   ratio %2 (target <= 1.5)").arg(ms(fastest.covers), ratio(fastest.covers, bare)));
    out(QStringLiteral("  of which making the 50 cards:    %1 (the kit's widgets and style sheets, on the GUI thread)").arg(ms(fastest.cards)));
    out(QStringLiteral("  covers after the last card:      %1").arg(ms(fastest.covers - fastest.cards)));
    out(QStringLiteral("longest GUI stall:                 %1 in that fill, %2 in any of %3 fills").arg(ms(fastest.stall), ms(stallWorst)).arg(rounds));
}

void benchCycles(const QString &dir, int cycles)
{
    out(QStringLiteral("== cycles: %1 times open a 50-clip result, wait for its covers, go back").arg(cycles));
    // The fill part writes to the same folder, so its covers and its record are used again when it
    // ran before.
    if (!QFileInfo::exists(dir + QStringLiteral("/covers/c0.jpg")))
        seedResult(dir);
    RecordsTab tab;
    myListView &page = tab.page;
    auto cycle = [&] {
        page.on_open_view(QStringLiteral("job"));
        // Waits for all covers, so that each cycle really takes up the memory of a full result
        // before giving it back.
        spinUntil([&] { return allCoversShown(*page._doneDetailView, 50); });
        page.on_list_back();
        settle();
    };
    // The first cycles fill caches and make one-time allocations. Running them before the first
    // reading leaves only what keeps growing from cycle to cycle.
    for (int i = 0; i < 3; ++i)
        cycle();
    const qint64 before = residentKiB();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < cycles; ++i)
        cycle();
    const double perCycle = t.nsecsElapsed() / 1e6 / cycles;
    QTimer::singleShot(60, [] {}); // the clearing's 50 ms restore
    settle();
    const qint64 after = residentKiB();
    // The readings are in KiB, so dividing by 1024 gives MiB. Over the default 100 cycles the 5
    // MiB target allows about 51 KiB a cycle.
    out(QStringLiteral("resident before: %1 MiB, after: %2 MiB, growth %3 MiB (target < 5); %4 per cycle")
            .arg(before / 1024.0, 0, 'f', 1)
            .arg(after / 1024.0, 0, 'f', 1)
            .arg((after - before) / 1024.0, 0, 'f', 2)
            .arg(ms(perCycle)));
}

// Records whose covers are `covers` distinct 533 x 300 JPEG files, as the video probe writes them.
void seedCardRecords(const QString &dir, int n, int covers)
{
    QDir().mkpath(dir + QStringLiteral("/covers"));
    for (int i = 0; i < covers; ++i) {
        QImage img(533, 300, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 17 % 360, 180, 200));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 40));
        // The number is padded to two digits: cover 7 reads "00:07:07".
        p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("00:%1:07").arg(i, 2, 10, QLatin1Char('0')));
        p.end();
        img.save(dir + QStringLiteral("/covers/%1.jpg").arg(i), "JPEG", 90);
    }
    VideoSqliteStore store;
    // Records share the covers in turn: with 20 covers, records 0, 20 and 40 all show 0.jpg.
    for (int i = 0; i < n; ++i)
        store.upsert_long({.id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')), .title = QStringLiteral("访谈合集 %1.mp4").arg(i),
                           .path = QStringLiteral("/videos/%1.mp4").arg(i), .time = QString::number(1718000000 + i * 60),
                           .status = 2, .picurl = dir + QStringLiteral("/covers/%1.jpg").arg(i % covers)});
}

// True for an empty list as well, so the caller checks the number of cards before relying on it.
bool allCardCoversShown(const QList<reslListItemView *> &cards)
{
    return std::all_of(cards.begin(), cards.end(), [](reslListItemView *c) { return !c->PixmapLabel->pixmap().isNull(); });
}

void benchCards(const QString &dir, int count)
{
    out(QStringLiteral("== cards: the records list paged through %1 records with 533 x 300 covers").arg(count));
    seedCardRecords(dir, count, 20);
    RecordsTab tab;
    doneListView &list = *tab.page._doneListView;
    settle();
    auto shown = [&] { return list.cards(); };
    // The first page has to be complete with its covers before the baseline is read, or its late
    // pictures would be charged to the cards added afterwards.
    spinUntil([&] { return shown().size() >= 20 && allCardCoversShown(shown()); });
    settle();
    // Gives freed heap pages back to the system. Otherwise new cards could settle in memory left
    // over from the setup, and the resident figure would come out too small.
    malloc_trim(0);
    // Cards of the first page belong to the baseline. With 500 records and a first page of 20, the
    // averages below are taken over 480 cards.
    const int first = int(shown().size());
    const qint64 heapBefore = heapInUse(), rssBefore = residentKiB();
    // Stops early when a call adds no card, since the list has then run out and the count would
    // never be reached. This relies on on_ajax_more adding its cards before it returns.
    while (shown().size() < count) {
        const qsizetype had = shown().size();
        list.on_ajax_more();
        if (shown().size() == had)
            break;
    }
    // The covers load after their cards are made, so the second reading has to wait for them.
    spinUntil([&] { return allCardCoversShown(shown()); });
    settle();
    malloc_trim(0);
    const int made = int(shown().size()) - first;
    // The resident size comes in KiB and is turned into bytes here, to match the heap figure.
    const qint64 heap = heapInUse() - heapBefore, rss = (residentKiB() - rssBefore) * 1024;
    qint64 pictures = 0;
    for (reslListItemView *card : shown().mid(first)) {
        const QPixmap pm = card->PixmapLabel->pixmap();
        // Width and height are in device pixels and depth in bits, so a picture of 533 x 300 at 32
        // bits counts 533 * 300 * 32 / 8 = 639,600 bytes.
        pictures += qint64(pm.width()) * pm.height() * pm.depth() / 8;
    }
    const QPixmap sample = shown().last()->PixmapLabel->pixmap();
    // Shares a total out over the added cards, with 1 kB as 1,000 bytes: 4,800,000 bytes over 480
    // cards print as "10.0 kB".
    auto kB = [&](qint64 bytes) { return QString::number(bytes / 1000.0 / made, 'f', 1) + QStringLiteral(" kB"); };
    out(QStringLiteral("cover as shown: %1 x %2 pixels, device pixel ratio %3").arg(sample.width()).arg(sample.height()).arg(sample.devicePixelRatio()));
    out(QStringLiteral("per card over %1 cards: heap %2, resident %3, of which the cover's pixels %4; beyond the cover %5 (heap)")
            .arg(made).arg(kB(heap), kB(rss), kB(pictures), kB(heap - pictures)));
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is made, because its constructor chooses the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // Has to be in place before the first store without a path is opened, so that the records
    // seeded here land in the temporary folder. The folder is declared before the application and
    // so is removed after it.
    qputenv("APPDATA", dir.path().toLocal8Bit());
    QApplication app(argc, argv);
    qInitResources();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("part"), QStringLiteral("paging, sqlite, fill, cycles, cards or all."), QStringLiteral("part"), QStringLiteral("all")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of each measurement (the best counts)."), QStringLiteral("n"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("cycles"), QStringLiteral("Open/back cycles."), QStringLiteral("n"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("cards"), QStringLiteral("Records paged through."), QStringLiteral("n"), QStringLiteral("500")});
    parser.process(app);
    const QString part = parser.value(QStringLiteral("part"));
    // Text that is not a number gives 0, which is raised to 1, since best and the choice of the
    // fastest fill need at least one round.
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());
    const bool all = part == QLatin1String("all");
    appglobal.UiReady = true;
    // The order matters for a run of all parts: sqlite uses the database made by paging, and
    // cycles the covers and record made by fill. An unknown part name matches none of the tests,
    // so nothing is measured.
    if (all || part == QLatin1String("paging"))
        benchPaging(dir.path(), rounds);
    if (all || part == QLatin1String("sqlite"))
        benchSqlite(dir.path(), rounds);
    if (all || part == QLatin1String("fill"))
        benchFill(dir.path() + QStringLiteral("/result"), rounds);
    if (all || part == QLatin1String("cycles"))
        benchCycles(dir.path() + QStringLiteral("/result"), parser.value(QStringLiteral("cycles")).toInt());
    // Uses a folder of its own, as its covers are named and sized differently from those of the
    // result.
    if (all || part == QLatin1String("cards"))
        benchCards(dir.path() + QStringLiteral("/cards"), parser.value(QStringLiteral("cards")).toInt());
    return 0;
}
