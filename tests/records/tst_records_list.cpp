// The records list over a seeded task database, offscreen: the start-up reset, the count line,
// pages and "显示更多", refresh, a job's record arriving on the bus, deletion from the card's
// hover button, clearing the failed records, bad covers, and a write lock held by another process.

#include "RecordsFixture.h"
#include "SqliteTool.h"
#include "support/ButtonText.h"
#include "config/SignalBus.h"
#include "service/LocalJob.h"
#include "views/mylist/pages/doneListView.h"
#include "widgets/CoverLoader.h"
#include "widgets/FlowLayout.h"
#include "widgets/reslListItemView.h"

#include <QEnterEvent>
#include <QJsonObject>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kCaption = QStringLiteral("已成功创作%1条，数据全部存储本地，不上传云端。");

LongRow row(const QString &id, int status, const QString &picurl = QString(), qint64 shortsum = 0)
{
    Q_UNUSED(shortsum)
    return {.id = id, .title = QStringLiteral("长视频 ") + id, .path = QStringLiteral("/videos/") + id + QStringLiteral(".mp4"),
            .time = QStringLiteral("1700000000"), .status = status, .picurl = picurl};
}

QString rid(int i)
{
    return QStringLiteral("job%1").arg(i, 3, 10, QLatin1Char('0'));
}

QStringList cardIds(const doneListView &page)
{
    QStringList out;
    for (reslListItemView *card : page.cards())
        out << card->recordId();
    return out;
}

void hover(QWidget *w, bool enter)
{
    if (enter) {
        QEnterEvent ev(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(w, &ev);
    } else {
        QEvent ev(QEvent::Leave);
        QApplication::sendEvent(w, &ev);
    }
}

bool coverShown(reslListItemView *card)
{
    return !card->PixmapLabel->pixmap().isNull();
}

} // namespace

class TestRecordsList : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordsFixture> f;

    // `n` succeeded records job000 (oldest) .. job<n-1>.
    void seed(int n, int status = 2)
    {
        for (int i = 0; i < n; ++i)
            f->service().upsert_long(row(rid(i), status));
    }

    std::unique_ptr<doneListView> makePage()
    {
        auto page = std::make_unique<doneListView>(f->host.get());
        page->setGeometry(0, 0, 1100, 760);
        f->host->show();
        QApplication::processEvents(); // cards added to a shown holder show on the next turn
        return page;
    }

private slots:
    void init() { f = std::make_unique<RecordsFixture>(); }
    void cleanup() { f.reset(); }

    void emptyDatabase()
    {
        auto page = makePage();
        page->show();
        QVERIFY(page->widget_empty->isVisible());
        QCOMPARE(page->CaptionLabel_2->text(), QStringLiteral("没有任何数据"));
        QVERIFY(!page->PushButton->isVisible());
        QVERIFY(!page->PushButton_3->isVisible());
        QVERIFY(page->PushButton_2->isVisible());
        QVERIFY(page->PushButton_4->isVisible());
        QCOMPARE(page->CaptionLabel->text(), kCaption.arg(0));
        QCOMPARE(page->objectName(), QStringLiteral("doneListView"));
        QVERIFY(f->failures.isEmpty());
    }

    // Records an earlier run left "creating" are failed once the list is built, and not counted.
    void startUpResetAndCount()
    {
        const QList<int> statuses{2, 1, 3, 2, 1, 2};
        for (int i = 0; i < statuses.size(); ++i)
            f->service().upsert_long(row(rid(i), statuses.at(i)));
        f->service().update_long(rid(3), {.shortsum = 4});
        auto page = makePage();
        QCOMPARE(f->service().list_long({.keyword = QStringLiteral("job"), .limit = -1}).size(), 6);
        for (const JsonValue &r : f->service().list_long())
            QVERIFY(r[QStringLiteral("status")].toInt() != 1);
        QCOMPARE(page->CaptionLabel->text(), kCaption.arg(3));
        QCOMPARE(cardIds(*page), (QStringList{rid(5), rid(4), rid(3), rid(2), rid(1), rid(0)}));
        const QList<reslListItemView *> cards = page->cards();
        QCOMPARE(cards.at(1)->PushButton->text(), QStringLiteral("创作失败"));
        QVERIFY(!cards.at(1)->PushButton->isEnabled());
        QCOMPARE(cards.at(2)->PushButton->text(), QStringLiteral("查看列表"));
        QVERIFY(cards.at(2)->PushButton->isEnabled());
        QCOMPARE(cards.at(2)->PrimaryPushButton->text(), QStringLiteral("4个短片"));
        QVERIFY(!cards.at(2)->PrimaryPushButton->isHidden());
        QVERIFY(cards.at(1)->PrimaryPushButton->isHidden());
        QCOMPARE(cards.at(2)->minimumHeight(), 202);
    }

    // "显示更多" reads the next 20; an empty page turns it to "没有了", and a click then only says so.
    void pages_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<int>>("cardsAfterClicks"); // after the first page, then each click
        QTest::addColumn<QStringList>("buttonAfterClicks");
        QTest::newRow("20") << 20 << QList<int>{20, 20} << QStringList{"显示更多", "没有了"};
        QTest::newRow("21") << 21 << QList<int>{20, 21, 21} << QStringList{"显示更多", "显示更多", "没有了"};
        QTest::newRow("45") << 45 << QList<int>{20, 40, 45, 45} << QStringList{"显示更多", "显示更多", "显示更多", "没有了"};
    }

    void pages()
    {
        QFETCH(int, records);
        QFETCH(QList<int>, cardsAfterClicks);
        QFETCH(QStringList, buttonAfterClicks);
        seed(records);
        auto page = makePage();
        page->show();
        for (int i = 0; i < cardsAfterClicks.size(); ++i) {
            if (i > 0)
                page->PushButton_3->click();
            QCOMPARE(page->cards().size(), cardsAfterClicks.at(i));
            QCOMPARE(page->PushButton_3->text(), buttonAfterClicks.at(i));
            QVERIFY(page->PushButton_3->isVisible());
        }
        QVERIFY(!f->toasts().contains(QStringLiteral("没有更多了")));
        page->PushButton_3->click();
        QVERIFY(f->toasts().contains(QStringLiteral("没有更多了")));
        QCOMPARE(page->cards().size(), records);
        QStringList expected;
        for (int i = records - 1; i >= 0; --i)
            expected << rid(i);
        QCOMPARE(cardIds(*page), expected);
    }

    // Records written or deleted between two pages neither repeat a card nor hide one.
    void pagesAgainstAChangingTable()
    {
        seed(45);
        auto page = makePage();
        // A job finishes after the first page was read: its card goes first.
        f->service().upsert_long(row(QStringLiteral("new"), 2));
        emit signalBus.addMyListItemBus(QJsonObject{{"id", "new"}, {"title", "new.mp4"}, {"picurl", ""}, {"time", 1700000500.5}});
        // The user deletes a card of the first page.
        f->answerNextBox(true);
        page->cardFor(rid(40))->ToolButton->click();
        QTRY_VERIFY(!page->cardFor(rid(40)));
        page->PushButton_3->click();
        page->PushButton_3->click();
        QStringList expected{QStringLiteral("new")};
        for (int i = 44; i >= 0; --i)
            if (i != 40)
                expected << rid(i);
        QCOMPARE(cardIds(*page), expected);
        QCOMPARE(page->CaptionLabel->text(), kCaption.arg(45));
    }

    // The record of a job arrives on the bus: a card first, shown as being created; the refresh
    // that follows gives it the state the service wrote. The same record again adds no card.
    void jobRecordOnTheBus()
    {
        auto page = makePage();
        page->show();
        const QString cover = f->picture(QStringLiteral("job.jpg"), QSize(640, 360));
        const QJsonObject record{{"path", "/videos/talk.mp4"}, {"title", "talk.mp4"}, {"name", "talk"},
                                 {"picurl", cover}, {"time", 1700000000.25}, {"id", "a1b2"}};
        f->service().upsert_long(row(QStringLiteral("a1b2"), 1));
        emit signalBus.addMyListItemBus(record);
        QCOMPARE(cardIds(*page), QStringList{"a1b2"});
        reslListItemView *card = page->cards().first();
        QCOMPARE(card->PushButton->text(), QStringLiteral("创作中"));
        QVERIFY(!card->PushButton->isEnabled());
        QVERIFY(card->PrimaryPushButton->isHidden());
        QCOMPARE(card->BodyLabel_2->text(), QStringLiteral("talk.mp4"));
        QVERIFY(!page->widget_empty->isVisible());
        QVERIFY(page->PushButton->isVisible());
        QVERIFY(!page->PushButton_3->isVisible());

        // The job ends: the service writes its state, the job's end sends the record again.
        f->service().update_long(QStringLiteral("a1b2"), {.status = 2, .shortsum = 3});
        emit signalBus.addMyListItemBus(record);
        QCOMPARE(page->cards().size(), 1);
        page->on_reloadlist();
        QCOMPARE(card->PrimaryPushButton->text(), QStringLiteral("3个短片"));
        QVERIFY(!card->PrimaryPushButton->isHidden());
        QCOMPARE(card->PushButton->text(), QStringLiteral("查看列表"));
        QVERIFY(card->PushButton->isEnabled());
        QCOMPARE(page->CaptionLabel->text(), kCaption.arg(1));
        QVERIFY(f->toasts().contains(QStringLiteral("刷新完成")));
        QTRY_VERIFY(coverShown(card));
        QCOMPARE(card->PixmapLabel->size(), QSize(236, 133));
    }

    // A succeeded record reads the same wherever its card came from: "查看列表", enabled, with
    // its clip count.
    void succeededRecord_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("read with the first page") << "page";
        QTest::newRow("after its job") << "job";
        QTest::newRow("found by the refresh button") << "refresh";
    }

    void succeededRecord()
    {
        QFETCH(QString, road);
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QJsonObject videoinfo{{"path", "/videos/talk.mp4"}, {"title", "talk.mp4"}, {"name", "talk"},
                                    {"picurl", ""}, {"time", 1700000000.5}, {"id", id}};
        if (road == QLatin1String("page")) {
            f->service().upsert_long(row(id, 2));
            f->service().update_long(id, {.shortsum = 3});
        }
        auto page = makePage();
        page->show();
        if (road == QLatin1String("job")) { // the short-video page's hand-over at the job's end
            f->service().upsert_long(row(id, 1));
            f->service().update_long(id, {.status = 2, .shortsum = 3});
            emit signalBus.addMyListItemBus(videoinfo);
            page->on_reloadlist();
        } else if (road == QLatin1String("refresh")) {
            f->service().upsert_long(row(id, 1));
            emit signalBus.addMyListItemBus(videoinfo);
            QCOMPARE(page->cardFor(id)->PushButton->text(), QStringLiteral("创作中"));
            f->service().update_long(id, {.status = 2, .shortsum = 3});
            page->PushButton->click();
        }
        reslListItemView *card = page->cardFor(id);
        QVERIFY(card);
        QCOMPARE(card->PushButton->text(), QStringLiteral("查看列表"));
        QVERIFY(card->PushButton->isEnabled());
        QCOMPARE(card->PrimaryPushButton->text(), QStringLiteral("3个短片"));
        QVERIFY(!card->PrimaryPushButton->isHidden());
        QSignalSpy opened(&signalBus, &MainSignalBus::shortDetailBus);
        card->PushButton->click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), id);
    }

    void refresh()
    {
        for (const auto &[id, status] : {std::pair{"a", 2}, std::pair{"b", 2}, std::pair{"c", 2}})
            f->service().upsert_long(row(QString::fromLatin1(id), status));
        auto page = makePage();
        emit signalBus.addMyListItemBus(QJsonObject{{"id", "x"}, {"title", "x"}, {"picurl", ""}, {"time", 1}});
        emit signalBus.addMyListItemBus(QJsonObject{{"id", "y"}, {"title", "y"}, {"picurl", ""}, {"time", 1}});
        emit signalBus.addMyListItemBus(QJsonObject{{"id", "z"}, {"title", "z"}, {"picurl", ""}, {"time", 1}});
        f->service().upsert_long(row(QStringLiteral("y"), 3));
        f->service().upsert_long(row(QStringLiteral("z"), 2));
        f->service().update_long(QStringLiteral("z"), {.shortsum = 5});
        // "x" is not in the database: its card stays as it is.
        page->SingleDirectionScrollArea->verticalScrollBar()->setValue(100);
        page->PushButton->click();
        const QList<reslListItemView *> cards = page->cards();
        QCOMPARE(cards.at(0)->PushButton->text(), QStringLiteral("查看列表"));
        QCOMPARE(cards.at(0)->PrimaryPushButton->text(), QStringLiteral("5个短片"));
        QCOMPARE(cards.at(0)->videoinfo[QStringLiteral("path")].toString(), QStringLiteral("/videos/z.mp4"));
        QCOMPARE(cards.at(1)->PushButton->text(), QStringLiteral("创作失败"));
        QVERIFY(!cards.at(1)->PushButton->isEnabled());
        QCOMPARE(cards.at(2)->PushButton->text(), QStringLiteral("创作中"));
        QCOMPARE(cards.at(3)->PushButton->text(), QStringLiteral("查看列表"));
        QCOMPARE(page->SingleDirectionScrollArea->verticalScrollBar()->value(), 0);
        QCOMPARE(page->CaptionLabel->text(), kCaption.arg(4));
        QCOMPARE(f->toasts().count(QStringLiteral("刷新完成")), 1);
    }

    // Delete: hover shows the button, confirm removes the row, its clips and the card.
    void deleteFromTheCard()
    {
        seed(3);
        f->service().upsert_short({.id = QStringLiteral("c1"), .cid = rid(1), .title = QStringLiteral("t"), .time = QStringLiteral("1"),
                                   .path = QStringLiteral("p"), .vpath = QStringLiteral("v"), .picpath = QStringLiteral("pp"),
                                   .vpicpath = QStringLiteral("vp")});
        auto page = makePage();
        page->show();
        QPointer<reslListItemView> card = page->cardFor(rid(1));
        QVERIFY(card->ToolButton->isHidden());
        hover(card, true);
        QVERIFY(card->ToolButton->isVisible());
        hover(card, false);
        QVERIFY(!card->ToolButton->isVisible());
        hover(card, true);

        f->answerNextBox(false);
        card->ToolButton->click();
        QCOMPARE(f->boxTexts, QStringList{"确定要删除吗？"});
        QVERIFY(f->service().get_long(rid(1)));
        QCOMPARE(page->cards().size(), 3);

        f->answerNextBox(true);
        card->ToolButton->click();
        QVERIFY(!f->service().get_long(rid(1)));
        QCOMPARE(f->service().count_short(rid(1)), 0);
        QCOMPARE(cardIds(*page), (QStringList{rid(2), rid(0)}));
        QVERIFY(f->toasts().contains(QStringLiteral("已删除")));
        QCOMPARE(page->CaptionLabel->text(), kCaption.arg(2));
        QTRY_VERIFY(!card); // deleted once back in the event loop
        QVERIFY(f->failures.isEmpty());
    }

    // A deletion removes the row and the one card asked about; one that removes no row (a row
    // without id, which the schema allows, or a record gone meanwhile) is a failure: the error
    // hook, no "已删除", every card stays.
    void deletion_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a record") << "record" << true;
        QTest::newRow("a row without id") << "no id" << false;
        QTest::newRow("a record gone meanwhile") << "gone" << false;
    }

    void deletion()
    {
        QFETCH(QString, which);
        QFETCH(bool, removed);
        seed(3);
        const QString db = f->service().dbPath();
        for (const char *title : {"无编号 1", "无编号 2"})
            QVERIFY(sqlitetool::exec(db, QStringLiteral("INSERT INTO long_videos (id, title, path, time, status, shortsum)"
                                                        " VALUES (NULL, '%1', '/videos/n.mp4', '1700000000', 2, 1);").arg(QString::fromUtf8(title))));
        auto page = makePage();
        page->show();
        QCOMPARE(page->cards().size(), 5);
        reslListItemView *card = which == QLatin1String("no id") ? page->cards().at(1) : page->cardFor(rid(1));
        QCOMPARE(card->BodyLabel_2->text(), which == QLatin1String("no id") ? QStringLiteral("无编号 1") : QStringLiteral("长视频 job001"));
        if (which == QLatin1String("gone"))
            f->service().delete_long(rid(1));
        const QString rowsBefore = sqlitetool::run(db, {QStringLiteral("SELECT count(*) FROM long_videos;")});

        f->answerNextBox(true);
        card->ToolButton->click();
        QCOMPARE(f->toasts().contains(QStringLiteral("已删除")), removed);
        QCOMPARE(f->failures.size(), removed ? 0 : 1);
        QCOMPARE(page->cards().size(), removed ? 4 : 5);
        QCOMPARE(page->cards().contains(card), !removed);
        const int rowsAfter = sqlitetool::run(db, {QStringLiteral("SELECT count(*) FROM long_videos;")}).trimmed().toInt();
        QCOMPARE(rowsAfter, rowsBefore.trimmed().toInt() - (removed ? 1 : 0));
        QCOMPARE(sqlitetool::run(db, {QStringLiteral("SELECT count(*) FROM long_videos WHERE id IS NULL;")}).trimmed(), QStringLiteral("2"));
    }

    void clearFailed()
    {
        for (int i = 0; i < 25; ++i)
            f->service().upsert_long(row(rid(i), i % 8 == 0 ? 3 : 2)); // job000, 008, 016, 024 failed
        auto page = makePage();
        page->PushButton_3->click();
        page->PushButton_3->click();
        QCOMPARE(page->PushButton_3->text(), QStringLiteral("没有了"));

        f->answerNextBox(false);
        page->PushButton_2->click();
        QCOMPARE(f->service().list_long({.limit = -1}).size(), 25);

        f->answerNextBox(true);
        page->PushButton_2->click();
        QCOMPARE(f->boxTexts.last(), QStringLiteral("确定要清空所有失败的记录吗？"));
        QVERIFY(f->toasts().contains(QStringLiteral("已清空4条失败记录")));
        QCOMPARE(page->cards().size(), 20); // the first page afresh
        QCOMPARE(page->PushButton_3->text(), QStringLiteral("显示更多"));
        QCOMPARE(page->CaptionLabel->text(), kCaption.arg(21));
        for (reslListItemView *card : page->cards())
            QCOMPARE(card->PushButton->text(), QStringLiteral("查看列表"));

        f->clearToasts();
        f->answerNextBox(true);
        page->PushButton_2->click();
        QCOMPARE(f->toasts(), QStringList{"没有失败的记录"});
        QCOMPARE(page->cards().size(), 20);
    }

    // A cover that is missing, a folder or not a picture shows the error picture; a good one is
    // fitted into 238 x 133 with transparent corners.
    void covers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::newRow("16:9") << "good" << QSize(236, 133);
        QTest::newRow("9:16") << "portrait" << QSize(74, 133);
        QTest::newRow("missing") << "missing" << QSize(236, 133);
        QTest::newRow("empty path") << "empty" << QSize(236, 133);
        QTest::newRow("a folder") << "folder" << QSize(236, 133);
        QTest::newRow("garbage bytes") << "garbage" << QSize(236, 133);
    }

    void covers()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QString path;
        if (kind == QLatin1String("good"))
            path = f->picture(QStringLiteral("wide.jpg"), QSize(1920, 1080));
        else if (kind == QLatin1String("portrait"))
            path = f->picture(QStringLiteral("tall.jpg"), QSize(1080, 1920));
        else if (kind == QLatin1String("missing"))
            path = f->env.path(QStringLiteral("media/none.jpg"));
        else if (kind == QLatin1String("folder"))
            path = f->folder(QStringLiteral("dir.jpg"));
        else if (kind == QLatin1String("garbage"))
            path = f->garbageFile(QStringLiteral("bad.jpg"));
        f->service().upsert_long(row(QStringLiteral("a"), 2, path));
        auto page = makePage();
        reslListItemView *card = page->cards().first();
        QTRY_VERIFY(coverShown(card));
        const QImage shown = card->PixmapLabel->pixmap().toImage();
        QCOMPARE(shown.size(), size);
        QCOMPARE(card->PixmapLabel->size(), size);
        QCOMPARE(qAlpha(shown.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(shown.pixel(size.width() - 1, size.height() - 1)), 0);
        QCOMPARE(qAlpha(shown.pixel(size.width() / 2, size.height() / 2)), 255);
        const bool fallback = kind != QLatin1String("good") && kind != QLatin1String("portrait");
        const QImage errorPicture = cover::load(QString(), reslListItemView::kCoverBox, 6);
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32) == errorPicture.convertToFormat(QImage::Format_ARGB32), fallback);
        if (!fallback) // the test picture is white at 70 % of its size, blue elsewhere
            QVERIFY(QColor(shown.pixel(size.width() * 7 / 10, size.height() * 7 / 10)).lightness() > 240);
    }

    // Records with keys missing still make complete cards.
    void incompleteRecord()
    {
        auto page = makePage();
        emit signalBus.addMyListItemBus(QJsonObject{{"id", "q"}});
        emit signalBus.addMyListItemBus(QJsonObject{{"id", "r"}, {"title", "<b>粗体</b>"}, {"time", "not a time"}, {"status", 2}});
        const QList<reslListItemView *> cards = page->cards();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.at(1)->PushButton->text(), QStringLiteral("创作中"));
        QCOMPARE(cards.at(1)->BodyLabel->text(), QString());
        QCOMPARE(cards.at(0)->PrimaryPushButton->text(), QStringLiteral("0个短片"));
        QCOMPARE(cards.at(0)->BodyLabel_2->textFormat(), Qt::PlainText);
        QTRY_VERIFY(coverShown(cards.at(0)) && coverShown(cards.at(1)));
        QVERIFY(f->failures.isEmpty());
    }

    // The clip count is the database's value: shown as it is, "&" included, with no Alt shortcut.
    void badgeShownLiterally()
    {
        auto page = makePage();
        emit signalBus.addMyListItemBus(QJsonObject{{"id", "s"}, {"status", 2}, {"shortsum", "3&4"}});
        const QList<reslListItemView *> cards = page->cards();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(shownText(cards.at(0)->PrimaryPushButton), QStringLiteral("3&4个短片"));
        QVERIFY(!hasAltShortcut(cards.at(0)->PrimaryPushButton->text()));
    }

    // NULL in a column of the database, or null in a record from the bus, reads as if the key
    // were missing: no "None" on the card.
    void nullValues_data()
    {
        QTest::addColumn<QString>("row");    // SQL values of title, status and shortsum; empty: from the bus
        QTest::addColumn<QJsonObject>("bus");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("badge");
        QTest::newRow("database: values") << "'长视频', 2, 4" << QJsonObject() << "长视频" << "4个短片";
        QTest::newRow("database: NULL") << "NULL, 2, NULL" << QJsonObject() << "" << "0个短片";
        QTest::newRow("bus: null")
            << QString() << QJsonObject{{"id", "n"}, {"title", QJsonValue::Null}, {"status", 2}, {"shortsum", QJsonValue::Null}, {"time", 1}}
            << "" << "0个短片";
    }

    void nullValues()
    {
        QFETCH(QString, row);
        QFETCH(QJsonObject, bus);
        QFETCH(QString, title);
        QFETCH(QString, badge);
        f->looseTables();
        if (!row.isEmpty())
            QVERIFY(f->sql(QStringLiteral("INSERT INTO long_videos (id, title, status, shortsum, path, time)"
                                          " VALUES ('n', %1, '/videos/n.mp4', '1700000000');").arg(row)));
        auto page = makePage();
        page->show();
        if (!bus.isEmpty())
            emit signalBus.addMyListItemBus(bus);
        QCOMPARE(cardIds(*page), QStringList{"n"});
        reslListItemView *card = page->cards().first();
        QCOMPARE(card->BodyLabel_2->text(), title);
        QCOMPARE(card->PrimaryPushButton->text(), badge);
        QVERIFY(!card->PrimaryPushButton->isHidden());
        QVERIFY(card->PushButton->isEnabled());
        QVERIFY(f->failures.isEmpty());
    }

    void themeOfTheCards()
    {
        f->service().upsert_long(row(QStringLiteral("a"), 2));
        appglobal.theme = QStringLiteral("LIGHT");
        auto page = makePage();
        reslListItemView *card = page->cards().first();
        QVERIFY(card->widget_pic->styleSheet().contains(QStringLiteral("#f1f1f1")));
        emit signalBus.themeBus(true);
        QVERIFY(card->widget_pic->styleSheet().contains(QStringLiteral("#444444")));
        appglobal.theme = QStringLiteral("DARK");
    }

    // The service holds the write lock for longer than the page's busy wait: reads go on, the
    // failed deletion is reported and changes nothing, and the page goes on working.
    void writeLockHeldByTheService()
    {
        seed(25);
        qputenv("ZELVARO_DB_BUSY_MS", "150");
        auto restore = qScopeGuard([] { qunsetenv("ZELVARO_DB_BUSY_MS"); });
        auto page = makePage();
        page->show();
        const QString db = f->service().dbPath();

        sqlitetool::LockHolder holder(db, -1);
        page->PushButton_3->click();
        QCOMPARE(page->cards().size(), 25);
        page->on_reloadlist();
        QVERIFY(f->toasts().contains(QStringLiteral("刷新完成")));

        f->answerNextBox(true);
        page->cardFor(rid(3))->ToolButton->click();
        QCOMPARE(f->failures.size(), 1);
        QVERIFY2(f->failures.first().contains(QStringLiteral("locked")), qPrintable(f->failures.first()));
        QVERIFY(page->cardFor(rid(3)));
        QVERIFY(!f->toasts().contains(QStringLiteral("已删除")));

        f->answerNextBox(true);
        page->PushButton_2->click();
        QCOMPARE(f->failures.size(), 2);
        QCOMPARE(page->cards().size(), 25);

        holder.release();
        QVERIFY(!sqlitetool::writeLocked(db));
        f->answerNextBox(true);
        page->cardFor(rid(3))->ToolButton->click();
        QVERIFY(!page->cardFor(rid(3)));
        QVERIFY(!f->service().get_long(rid(3)));
        QCOMPARE(f->failures.size(), 2);
    }

    // A database that cannot be opened at start: an empty list and the failure reported once the
    // page shows; the refresh button opens it again. The records an earlier run left "creating"
    // fail once, at the first opening while no job holds the lock: the record of a job that runs
    // meanwhile is never touched.
    void unopenableAtStart_data()
    {
        QTest::addColumn<bool>("jobRuns");
        QTest::newRow("no job runs") << false;
        QTest::newRow("a job runs") << true;
    }

    void unopenableAtStart()
    {
        QFETCH(bool, jobRuns);
        appglobal.UiReady = false;
        const QString db = VideoSqliteStore::default_db_path();
        QFile bad(db);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(8192, 'x'));
        bad.close();
        auto page = std::make_unique<doneListView>(f->host.get());
        QVERIFY(f->failures.isEmpty());
        f->host->show();
        QTRY_COMPARE(f->failures.size(), 1);
        QVERIFY(page->widget_empty->isVisible());
        QVERIFY(page->PushButton->isVisible());
        appglobal.UiReady = true;

        QVERIFY(QFile::remove(db));
        f->service().upsert_long(row(QStringLiteral("a"), 1));
        LocalJob job(QStringLiteral("一键创作"));
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
        if (jobRuns) { // the service has written the record of the job that holds the lock
            job.take();
            f->service().upsert_long(row(id, 1));
        }
        page->PushButton->click();
        QCOMPARE(f->failures.size(), 1);
        if (!jobRuns) {
            QCOMPARE(cardIds(*page), QStringList{"a"});
            QCOMPARE(page->cards().first()->PushButton->text(), QStringLiteral("创作失败")); // the reset ran
            return;
        }
        QCOMPARE(cardIds(*page), (QStringList{id, "a"}));
        QCOMPARE((*f->service().get_long(id))[QStringLiteral("status")], JsonValue(1));
        QCOMPARE(page->cardFor(id)->PushButton->text(), QStringLiteral("创作中"));

        // The job ends with two clips and hands its record over.
        job.abandon();
        f->service().update_long(id, {.status = 2, .shortsum = 2});
        emit signalBus.addMyListItemBus(QJsonObject{{"id", id}, {"title", "talk.mp4"}, {"picurl", ""}, {"time", 1700000000.5}});
        page->on_reloadlist();
        QCOMPARE(page->cardFor(id)->PrimaryPushButton->text(), QStringLiteral("2个短片"));
        QCOMPARE(page->cardFor(QStringLiteral("a"))->PushButton->text(), QStringLiteral("创作失败"));
        QCOMPARE((*f->service().get_long(QStringLiteral("a")))[QStringLiteral("status")], JsonValue(3));

        // The reset ran once: the record of the next job stays as the service wrote it.
        LocalJob next(QStringLiteral("一键创作"));
        next.take();
        f->service().upsert_long(row(QStringLiteral("next"), 1));
        page->PushButton->click();
        QCOMPARE((*f->service().get_long(QStringLiteral("next")))[QStringLiteral("status")], JsonValue(1));
        next.abandon();
        QCOMPARE(f->failures.size(), 1);
    }
};

QTEST_MAIN(TestRecordsList)
#include "tst_records_list.moc"
