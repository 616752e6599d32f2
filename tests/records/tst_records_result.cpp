// The result view and the 创作记录 page over a seeded task database, offscreen: the 60-clip record
// (50 cards in rating order, caption, copy text, tags, covers of both orientations with
// transparent corners), bad covers, the rating badge's forms, a missing record, quick repeated
// opens, the way back, and the hand-over from a finished job; screenshots in both themes.

#include "RecordsFixture.h"
#include "support/ButtonText.h"
#include "config/SignalBus.h"
#include "kit/common/style_sheet.h"
#include "kit/window/store_style_window.h"
#include "views/mylist/myListView.h"
#include "views/mylist/pages/doneDetailView.h"
#include "views/mylist/pages/doneListView.h"
#include "widgets/CoverLoader.h"
#include "widgets/DesktopSeam.h"
#include "widgets/DetailItem.h"
#include "widgets/FlowLayout.h"
#include "widgets/LoadingWidget.h"
#include "widgets/reslListItemView.h"

#include <QClipboard>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// An empty list passes, so a wait on this alone ends at once when there are no cards; the "empty"
// screenshot relies on that.
template<typename List, typename Pred>
bool allOf(const List &list, Pred pred)
{
    return std::all_of(list.begin(), list.end(), pred);
}

// Pads the number to two digits, so 7 becomes "c07" and text order equals number order up to 99.
QString cid(int i)
{
    return QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Reads the titles in the order the view holds its cards, so one comparison checks both content
// and sorting.
QStringList cardTitles(const doneDetailView &view)
{
    QStringList out;
    for (DetailItem *card : view.cards())
        out << card->BodyLabel_2->text();
    return out;
}

// A card exists before its cover does: the label's pixmap stays null until the picture is set.
// That is why callers poll this after waitFilled instead of checking it once.
bool coverShown(DetailItem *card)
{
    return !card->PixmapLabel->pixmap().isNull();
}

// Text of the message box expected when the result view cannot find the record;
// missingRecordGoesBack compares it in full.
const QString kMissing = QStringLiteral("任务处理失败，错误码：--detail-10001");

} // namespace

// Every test works on its own fixture `f`, which supplies the service, the host widget, temporary
// pictures and the collected toasts, box texts and failures. Tests seed the database first, then
// build a view on the host, then drive it through init_page or signalBus.
class TestRecordsResult : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordsFixture> f;

    // Writes a long-video record whose path comes from its id and whose title falls back to
    // "<id>.mp4" when none is given. `shortsum` is only the stored count: it is not tied to how
    // many clips addClip adds, and several tests make the two differ on purpose.
    void addRecord(const QString &id, qint64 shortsum, int status = 2, const QString &title = QString())
    {
        f->service().upsert_long({.id = id, .title = title.isEmpty() ? id + QStringLiteral(".mp4") : title,
                                  .path = QStringLiteral("/videos/") + id + QStringLiteral(".mp4"), .time = QStringLiteral("1718000000"),
                                  .status = status, .picurl = f->picture(QStringLiteral("long.jpg"), QSize(640, 360))});
        // The count goes in with a second call, as the upsert above does not carry it.
        f->service().update_long(id, {.shortsum = shortsum});
    }

    // Adds one clip to a record. The stored id is "<record>-<id>", so two records can use the same
    // short id without clashing. The path points into the media folder but no file is made there.
    // All clips get the same time, so time cannot decide their order.
    void addClip(const QString &record, const QString &id, const QString &title, const QString &picpath, const JsonValue &info)
    {
        f->service().upsert_short({.id = record + QLatin1Char('-') + id, .cid = record, .title = title, .time = QStringLiteral("1718000100"),
                                   .path = f->env.path(QStringLiteral("media/") + id + QStringLiteral(".mp4")), .vpath = QStringLiteral("v"),
                                   .picpath = picpath, .vpicpath = QStringLiteral("vp"), .info = info});
    }

    // 60 clips; the first 50 rated 0..9 by their number (c20 has no rating), the last ten 100.
    void seedSixty()
    {
        // The stored count is 60 while the view makes 50 cards, which lets sixtyClips tell the
        // caption's source from the number of cards.
        addRecord(QStringLiteral("job"), 60);
        // Two pictures are shared by all clips: even numbers take the wide one, odd numbers the
        // tall one.
        const QString wide = f->picture(QStringLiteral("wide.jpg"), QSize(1920, 1080));
        const QString tall = f->picture(QStringLiteral("tall.jpg"), QSize(1080, 1920));
        for (int i = 0; i < 60; ++i) {
            // The number of tags is i % 4: c08 gets none, c09 one and c19 three, the cases
            // sixtyClips looks at.
            JsonValue tags = JsonValue::array();
            for (int t = 0; t < i % 4; ++t)
                tags.append(QStringList{"访谈", "干货", "职场", "成长"}.at(t));
            JsonValue info = JsonValue::object({{"topic", QStringLiteral("话题 ") + cid(i)}, {"timed", "00:00:30"}});
            // The last ten clips carry the highest rating. Were the list sorted before being cut
            // to 50, they would come out on top; sixtyClips expects none of them, so the cut has
            // to come first.
            if (i != 20)
                info.insert(QStringLiteral("rating"), i < 50 ? JsonValue(i % 10) : JsonValue(100));
            info.insert(QStringLiteral("tags"), tags);
            addClip(QStringLiteral("job"), cid(i), QStringLiteral("标题 ") + cid(i), i % 2 ? tall : wide, info);
        }
    }

    // Builds a result view alone, without the page around it. The host is shown too because
    // isVisible() is true only when every ancestor is visible. The 20 ms delay keeps tests short
    // yet leaves a moment in which the loading state can be seen.
    doneDetailView *makeView()
    {
        auto *view = new doneDetailView(f->host.get());
        view->setGeometry(0, 0, 1200, 780);
        view->setLoadDelay(20);
        view->show();
        f->host->show();
        return view;
    }

    // Builds the whole page, list and result view together, for tests that go through signalBus.
    // The page needs no show() of its own: a child made before its parent is shown appears with
    // it.
    myListView *makeRecordsPage()
    {
        auto *page = new myListView(f->host.get());
        page->setGeometry(0, 0, 1200, 780);
        page->_doneDetailView->setLoadDelay(20);
        f->host->show();
        return page;
    }

    // Waits for both stages of an open, the delay before the load and then the making of cards,
    // which is spread over several turns of the event loop. Only after both is the card count
    // final. Covers are not waited for.
    void waitFilled(doneDetailView *view, int cards)
    {
        QTRY_VERIFY(!view->isLoadPending() && !view->isFilling());
        QCOMPARE(view->cards().size(), cards);
    }

private slots:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so no row
    // sees another's records.
    void init() { f = std::make_unique<RecordsFixture>(); }
    void cleanup()
    {
        // The player hook is global and playAndReveal gives it a lambda that refers to local
        // variables. Clearing it here covers a test that stopped early, before it could clear the
        // hook itself.
        setPlayVideoFunction(nullptr);
        f.reset();
    }

    void sixtyClips()
    {
        seedSixty();
        doneDetailView *view = makeView();
        // init_page returns before anything is loaded, so the next two checks see the loading sign
        // and no cards.
        view->init_page(QStringLiteral("job"));
        QVERIFY(view->loading && view->loading->isVisible());
        QVERIFY(view->cards().isEmpty()); // read a moment later
        waitFilled(view, 50);
        QVERIFY(!view->loading->isVisible());

        // Builds the expected order by walking ratings from 9 down to 0 and, within one rating,
        // clip numbers upward: c09, c19, c29, c39, c49, then c08 and so on. Equal ratings
        // therefore have to keep their clip order.
        QStringList expected;
        for (int rating = 9; rating >= 0; --rating)
            for (int i = 0; i < 50; ++i)
                if (i % 10 == rating)
                    expected << QStringLiteral("标题 ") + cid(i); // c20 (no rating) among the zeros
        QCOMPARE(cardTitles(*view), expected);
        // The object name follows the place after sorting, not the clip number: c09 is
        // shortlist_index_0.
        for (int k = 0; k < 50; ++k)
            QCOMPARE(view->cards().at(k)->objectName(), QStringLiteral("shortlist_index_%1").arg(k));
        QCOMPARE(view->SubtitleLabel->text(), QStringLiteral("创作完成"));
        // The caption gives the record's stored count, 60, not the 50 cards on screen.
        QCOMPARE(view->CaptionLabel->text(), QStringLiteral("AI已根据您的长视频，自动创作出60个短片！"));
        QVERIFY(!view->widget_empty->isVisible());

        DetailItem *first = view->cards().at(1); // c19: three tags, a portrait cover
        QCOMPARE(first->StrongBodyLabel->text(), QStringLiteral("话题 c19"));
        QCOMPARE(first->BodyLabel->text(), QStringLiteral("00:00:30"));
        QCOMPARE(first->PrimaryPushButton->text(), QStringLiteral("评分:9"));
        // c19 has three tags but the card shows only the first two as pills; the copied text below
        // still lists all three.
        QList<PillPushButton *> pills = first->widget->findChildren<PillPushButton *>();
        QCOMPARE(pills.size(), 2);
        QCOMPARE(pills.at(0)->text(), QStringLiteral("访谈"));
        QCOMPARE(pills.at(1)->text(), QStringLiteral("干货"));
        // The pills are labels in button form and must not react to clicks.
        QVERIFY(!pills.at(0)->isEnabled());

        first->PushButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("标题：标题 c19\n标签：访谈,干货,职场\n内容：话题 c19\n路径：") + f->env.path(QStringLiteral("media/c19.mp4")) + QStringLiteral("\n"));
        QVERIFY(f->toasts().contains(QStringLiteral("短片标题标签信息，已复制")));

        // Index 5 is the first card after the five rated 9. As 8 % 4 is 0 it has no tags, so its
        // tag row is hidden and the copied text keeps an empty tag line.
        DetailItem *untagged = view->cards().at(5); // c08
        QCOMPARE(untagged->BodyLabel_2->text(), QStringLiteral("标题 c08"));
        QVERIFY(untagged->widget->isHidden());
        untagged->PushButton->click();
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("\n标签：\n")));
        QCOMPARE(view->cards().at(0)->widget->findChildren<PillPushButton *>().size(), 1); // c09: one tag

        // Covers: 1920 x 1080 fits as 236 x 133, 1080 x 1920 as 74 x 133, corners transparent.
        QTRY_VERIFY(allOf(view->cards(), coverShown));
        // c19 is odd and has the tall picture, c08 is even and has the wide one. At a height of
        // 133 the widths come to 133 * 1080 / 1920 = 74.8 and 133 * 1920 / 1080 = 236.4, and both
        // are cut down to whole pixels.
        const QImage tall = first->PixmapLabel->pixmap().toImage();
        const QImage wide = untagged->PixmapLabel->pixmap().toImage();
        QCOMPARE(tall.size(), QSize(74, 133));
        QCOMPARE(wide.size(), QSize(236, 133));
        for (const QImage &img : {tall, wide}) {
            QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(img.pixel(img.width() - 1, 0)), 0);
            QCOMPARE(qAlpha(img.pixel(0, img.height() - 1)), 0);
            QCOMPARE(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 255);
            // Six pixels along the top edge the picture is already opaque, which keeps the
            // rounding of the corners small.
            QCOMPARE(qAlpha(img.pixel(6, 0)), 255);
        }
        QVERIFY(f->failures.isEmpty());
    }

    // The badge shows the rating as the service stored it.
    void ratingForms_data()
    {
        // `stored` is raw JSON text set into the info object, so it must be valid JSON; the text
        // rows bring their own quotes.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("badge");
        QTest::newRow("integer") << "87" << "评分:87";
        QTest::newRow("real") << "8.5" << "评分:8.5";
        // The decimals have to survive: a rating turned into a plain number on the way would show
        // 87.
        QTest::newRow("whole real") << "87.0" << "评分:87.0";
        QTest::newRow("text") << "\"9\"" << "评分:9";
        // A null QString means the key is left out altogether, unlike the last row, where the key
        // is there and holds JSON null.
        QTest::newRow("missing") << QString() << "评分:0";
        QTest::newRow("text with &") << "\"A&B\"" << "评分:A&B";
        QTest::newRow("null") << "null" << "评分:0";
    }

    void ratingForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, badge);
        addRecord(QStringLiteral("r"), 1);
        // With "8.5" this gives {"rating":8.5}; with a null string the object has a topic and no
        // rating.
        const QString info = stored.isNull() ? QStringLiteral("{\"topic\":\"t\"}") : QStringLiteral("{\"rating\":%1}").arg(stored);
        addClip(QStringLiteral("r"), QStringLiteral("x"), QStringLiteral("t"), QString(), *JsonValue::parse(info.toUtf8()));
        doneDetailView *view = makeView();
        view->init_page(QStringLiteral("r"));
        waitFilled(view, 1);
        // A Qt button takes a single "&" in its text as a shortcut mark and "&&" as one visible
        // sign, so text() can differ from what is on screen. The shown form is compared here, and
        // the raw text is then checked for a shortcut.
        QCOMPARE(shownText(view->cards().first()->PrimaryPushButton), badge);
        QVERIFY(!hasAltShortcut(view->cards().first()->PrimaryPushButton->text()));
    }

    // Tags are the service's texts: a pill shows "&" as it is and makes no Alt shortcut.
    void tagsShownLiterally()
    {
        addRecord(QStringLiteral("a"), 1);
        // The second tag already holds "&&", which must show as two signs. Leaving such pairs
        // alone would show only one, so each "&" has to be handled by itself. The third tag is
        // there to be left out of the pills.
        addClip(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("t"), QString(),
                JsonValue::object({{"rating", 5}, {"tags", JsonValue::array({"R&D", "&Q&&A", "third"})}}));
        doneDetailView *view = makeView();
        view->init_page(QStringLiteral("a"));
        waitFilled(view, 1);
        QStringList shown;
        for (PillPushButton *pill : view->cards().first()->widget->findChildren<PillPushButton *>()) {
            shown << shownText(pill);
            QVERIFY(!hasAltShortcut(pill->text()));
        }
        QCOMPARE(shown, (QStringList{"R&D", "&Q&&A"}));
    }

    // A missing cover file, a folder and bytes that are no picture all show the error picture,
    // fitted and rounded like a cover; a clip missing its keys still makes a whole card.
    void badCoversAndMissingKeys()
    {
        // The ratings 4, 3 and 2 fix the order of the first three cards, and the clip without a
        // rating counts as 0 and comes last.
        addRecord(QStringLiteral("b"), 4);
        addClip(QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("missing"), f->env.path(QStringLiteral("media/none.jpg")),
                JsonValue::object({{"rating", 4}}));
        addClip(QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("folder"), f->folder(QStringLiteral("d.jpg")), JsonValue::object({{"rating", 3}}));
        addClip(QStringLiteral("b"), QStringLiteral("g"), QStringLiteral("garbage"), f->garbageFile(QStringLiteral("g.jpg")), JsonValue::object({{"rating", 2}}));
        // Here info is a JSON array, not an object, so no key can be found in it. The title holds
        // markup to check that it is shown as typed.
        addClip(QStringLiteral("b"), QStringLiteral("k"), QStringLiteral("<i>no keys</i>"), QString(), JsonValue::array({1}));
        doneDetailView *view = makeView();
        view->init_page(QStringLiteral("b"));
        waitFilled(view, 4);
        QTRY_VERIFY(allOf(view->cards(), coverShown));
        // An empty path gives the error picture, loaded with the card's own box and radius so that
        // it can be compared pixel by pixel. Both sides are converted to one format because QImage
        // treats images of different formats as unequal.
        const QImage errorPicture = cover::load(QString(), DetailItem::kCoverBox, DetailItem::kCoverRadius)
                                        .convertToFormat(QImage::Format_ARGB32);
        for (DetailItem *card : view->cards())
            QCOMPARE(card->PixmapLabel->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), errorPicture);
        DetailItem *bare = view->cards().last();
        QCOMPARE(bare->BodyLabel_2->text(), QStringLiteral("<i>no keys</i>"));
        // Without the plain format a QLabel would detect the tags and show the title in italics.
        QCOMPARE(bare->BodyLabel_2->textFormat(), Qt::PlainText);
        QCOMPARE(bare->PrimaryPushButton->text(), QStringLiteral("评分:0"));
        QCOMPARE(bare->StrongBodyLabel->text(), QString());
        QVERIFY(bare->widget->isHidden());
        QVERIFY(f->failures.isEmpty());
    }

    void recordWithoutClips()
    {
        // The record claims 3 shorts but has no clips: the caption still says 3, while the
        // placeholder takes the place of the cards.
        addRecord(QStringLiteral("e"), 3);
        doneDetailView *view = makeView();
        view->init_page(QStringLiteral("e"));
        QTRY_VERIFY(!view->isLoadPending());
        QVERIFY(view->cards().isEmpty());
        QVERIFY(view->widget_empty->isVisible());
        QCOMPARE(view->SubtitleLabel->text(), QStringLiteral("创作完成"));
        QCOMPARE(view->CaptionLabel->text(), QStringLiteral("AI已根据您的长视频，自动创作出3个短片！"));
    }

    // NULL in a column, or null in `info`, reads as if the key were missing: a count of 0, an
    // empty title, a rating of 0.
    void nullValues_data()
    {
        // The first three columns are pasted into the INSERT as they are, so texts carry their own
        // SQL quotes and NULL stands bare.
        QTest::addColumn<QString>("shortsum"); // SQL literals
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("badge");
        QTest::newRow("values") << "3" << "'片段'" << "'{\"rating\":9}'"
                                << "AI已根据您的长视频，自动创作出3个短片！" << "片段" << "评分:9";
        QTest::newRow("NULL") << "NULL" << "NULL" << "NULL"
                              << "AI已根据您的长视频，自动创作出0个短片！" << "" << "评分:0";
        QTest::newRow("null in info") << "3" << "'片段'" << "'{\"rating\":null,\"topic\":null,\"tags\":null}'"
                                      << "AI已根据您的长视频，自动创作出3个短片！" << "片段" << "评分:0";
    }

    void nullValues()
    {
        QFETCH(QString, shortsum);
        QFETCH(QString, title);
        QFETCH(QString, info);
        QFETCH(QString, caption);
        QFETCH(QString, shownTitle);
        QFETCH(QString, badge);
        // The rows are written with direct SQL, not through the service, so that real NULLs reach
        // the columns the view reads.
        f->looseTables();
        // The three-argument arg() fills all places in one pass, so a "%" inside a value is not
        // taken for another place. The count goes to the record; title and info go to the clip.
        QVERIFY(f->sql(QStringLiteral("INSERT INTO long_videos (id, title, path, time, status, shortsum) VALUES ('n', 'n.mp4', '/videos/n.mp4', '1718000000', 2, %1);"
                                      "INSERT INTO short_videos (id, cid, title, path, vpath, picpath, vpicpath, time, info)"
                                      " VALUES ('n1', 'n', %2, '/clips/n1.mp4', 'v', '', 'vp', '1718000100', %3);")
                           .arg(shortsum, title, info)));
        doneDetailView *view = makeView();
        view->init_page(QStringLiteral("n"));
        waitFilled(view, 1);
        QCOMPARE(view->CaptionLabel->text(), caption);
        DetailItem *card = view->cards().first();
        QCOMPARE(card->BodyLabel_2->text(), shownTitle);
        QCOMPARE(card->PrimaryPushButton->text(), badge);
        // None of the three rows has a usable topic or tag, so these checks hold for all of them,
        // the one with ordinary values too.
        QCOMPARE(card->StrongBodyLabel->text(), QString());
        QVERIFY(card->widget->isHidden());
        // The copied text keeps all four lines even when title, tags and content are empty.
        card->PushButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("标题：") + shownTitle + QStringLiteral("\n标签：\n内容：\n路径：/clips/n1.mp4\n"));
        QVERIFY(f->failures.isEmpty());
    }

    // Play hands the clip to the player; a clip file that is gone gets the player's notice instead.
    // "打开文件" shows the file in the file manager.
    void playAndReveal()
    {
        addRecord(QStringLiteral("p"), 1);
        addClip(QStringLiteral("p"), QStringLiteral("x"), QStringLiteral("片段"), QString(), JsonValue::object());
        doneDetailView *view = makeView();
        view->init_page(QStringLiteral("p"));
        waitFilled(view, 1);
        DetailItem *card = view->cards().first();
        // Only the path is known; no file is created there, which the second click on play depends
        // on.
        const QString clip = f->env.path(QStringLiteral("media/x.mp4"));
        QStringList played;
        // The replacement player records its arguments. It refers to locals of this test, so it
        // must be taken out again before they go.
        setPlayVideoFunction([&](QWidget *parent, const QString &path, const QString &title) {
            QCOMPARE(parent, f->host.get());
            played << path << title;
        });
        card->PillToolButton->click();
        QCOMPARE(played, (QStringList{clip, QStringLiteral("片段")}));
        // Null puts the real player back.
        setPlayVideoFunction(nullptr);
        card->PillToolButton->click(); // the real player: the file does not exist
        QVERIFY(f->toasts().contains(QStringLiteral("视频文件不见了，请检查是否已删除")));

        QStringList revealed;
        // The reveal answer reads this flag at each call, so changing it later turns the desktop
        // from working to failing without a new setup.
        bool shows = true;
        desktop::Answers answers;
        answers.reveal = [&](const QString &path) {
            revealed << path;
            return shows;
        };
        desktop::setAnswers(answers);
        // Checks leave the function at once on failure, so the guard takes the answers back on
        // every way out. It is declared after the locals they refer to and therefore runs before
        // those are destroyed.
        auto restore = qScopeGuard([] { desktop::setAnswers({}); });
        card->PushButton_2->click();
        QCOMPARE(revealed, QStringList{clip});
        QVERIFY(!f->toasts().contains(QStringLiteral("无法打开该文件")));
        // A desktop that cannot show it says so.
        shows = false;
        card->PushButton_2->click();
        // The notice may come a little after the click, so this check waits for it.
        QTRY_VERIFY(f->toasts().contains(QStringLiteral("无法打开该文件")));
    }

    // ---- the 创作记录 page ----

    void missingRecordGoesBack_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown id") << "nope";
        QTest::newRow("empty id") << "";
    }

    void missingRecordGoesBack()
    {
        QFETCH(QString, id);
        myListView *page = makeRecordsPage();
        QCOMPARE(page->stackedWidget->currentIndex(), 0);
        QCOMPARE(page->objectName(), QStringLiteral("myListView"));
        // The answer must be in place before the signal, because the box opens while the page
        // loads and would have nobody to close it.
        f->answerNextBox(true);
        emit signalBus.shortDetailBus(id);
        // The page turns to the result view at once, before the record is known to be missing;
        // only after the box does it return to the list.
        QCOMPARE(page->stackedWidget->currentIndex(), 1);
        QTRY_COMPARE(f->boxTexts, QStringList{kMissing});
        QCOMPARE(page->stackedWidget->currentIndex(), 0);
        QVERIFY(!page->_doneDetailView->loading->isVisible());
        QVERIFY(page->_doneDetailView->cards().isEmpty());
    }

    // Two opens less than 100 ms apart load the record once; a result opened over another, also
    // while its cards are still being made, replaces its cards.
    void quickOpens()
    {
        // Three cases in turn: the same record twice before the load starts, another record while
        // cards are being made, and another record before the load starts.
        seedSixty();
        addRecord(QStringLiteral("other"), 2);
        addClip(QStringLiteral("other"), QStringLiteral("o1"), QStringLiteral("另一个 1"), QString(), JsonValue::object({{"rating", 1}}));
        addClip(QStringLiteral("other"), QStringLiteral("o2"), QStringLiteral("另一个 2"), QString(), JsonValue::object({{"rating", 2}}));
        myListView *page = makeRecordsPage();
        doneDetailView *view = page->_doneDetailView;
        // With a 300 ms delay the second signal, 60 ms later, is sure to find the first load still
        // waiting.
        view->setLoadDelay(300);

        emit signalBus.shortDetailBus(QStringLiteral("job"));
        QTest::qWait(60);
        emit signalBus.shortDetailBus(QStringLiteral("job"));
        waitFilled(view, 50);
        // removeDuplicates returns how many entries it took out, so 0 means that no clip got two
        // cards.
        QCOMPARE(cardTitles(*view).removeDuplicates(), 0);

        // Opened over a result whose cards are still being made.
        view->setLoadDelay(0);
        view->setFillSlice(0); // one card a turn, however fast this machine makes them
        emit signalBus.shortDetailBus(QStringLiteral("job"));
        // The second open must arrive in the middle of the fill, so the test waits until some
        // cards are still to come.
        QTRY_VERIFY(view->isFilling());
        emit signalBus.shortDetailBus(QStringLiteral("other"));
        waitFilled(view, 2);
        // Rated 2 before 1, and no card of the first record is left over.
        QCOMPARE(cardTitles(*view), (QStringList{"另一个 2", "另一个 1"}));

        view->setLoadDelay(300);
        emit signalBus.shortDetailBus(QStringLiteral("job"));
        QTest::qWait(60);
        emit signalBus.shortDetailBus(QStringLiteral("other"));
        waitFilled(view, 2);
        // Gives a leftover load of "job" time to run; its cards would then show up in the next
        // check.
        QTest::qWait(50);
        QCOMPARE(cardTitles(*view), (QStringList{"另一个 2", "另一个 1"}));
        QVERIFY(f->failures.isEmpty());
    }

    void backToTheList()
    {
        addRecord(QStringLiteral("b"), 3);
        for (int i = 0; i < 3; ++i)
            addClip(QStringLiteral("b"), cid(i), cid(i), QString(), JsonValue::object());
        myListView *page = makeRecordsPage();
        emit signalBus.shortDetailBus(QStringLiteral("b"));
        waitFilled(page->_doneDetailView, 3);
        // The view drops its cards from the list at once but deletes them later. QPointer turns
        // null when the card is really gone, which the wait below looks for.
        QPointer<DetailItem> card = page->_doneDetailView->cards().first();
        QSignalSpy back(page->_doneDetailView, &doneDetailView::back_view);
        page->_doneDetailView->PushButton->click();
        QCOMPARE(back.size(), 1);
        QCOMPARE(page->stackedWidget->currentIndex(), 0);
        QVERIFY(page->_doneDetailView->cards().isEmpty());
        QTRY_VERIFY(!card);
        // The result view is now behind the list, so isVisible() would be false for all its
        // children. isVisibleTo asks whether the widget would show if the view did, meaning that
        // it was not left hidden for the next open.
        QTRY_VERIFY(page->_doneDetailView->widget_3->isVisibleTo(page->_doneDetailView));
        QVERIFY(page->_doneDetailView->widget_3->updatesEnabled());
    }

    // The short-video page's three signals at the end of a job: the records list shows the job
    // first and up to date, and the 创作记录 page shows its result.
    void handOverFromAFinishedJob()
    {
        // An older record with status 3. It stays in the list below the new job but does not count
        // in the caption, which says one success.
        addRecord(QStringLiteral("old"), 0, 3);
        myListView *page = makeRecordsPage();
        page->show();
        QApplication::processEvents();
        QStackedWidget tabs;
        QWidget home;
        tabs.addWidget(&home);
        tabs.addWidget(new QWidget);
        tabs.addWidget(page);
        QObject::connect(&signalBus, &MainSignalBus::switchTab, &tabs, &QStackedWidget::setCurrentIndex);

        // The job starts: the service writes its record, the page shows it at the top.
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
        // Here the time is a number with a fraction, while the record stores whole seconds as
        // text.
        const QJsonObject videoinfo{{"path", "/videos/talk.mp4"}, {"title", "talk.mp4"}, {"name", "talk"},
                                    {"picurl", f->picture(QStringLiteral("talk.jpg"), QSize(640, 360))},
                                    {"time", 1718000000.5}, {"id", id}};
        f->service().upsert_long({.id = id, .title = QStringLiteral("talk.mp4"), .path = QStringLiteral("/videos/talk.mp4"),
                                  .time = QStringLiteral("1718000000"), .status = 1});
        emit signalBus.addMyListItemBus(videoinfo);
        // Checked without waiting: the list has to handle the signal before emit returns.
        QCOMPARE(page->_doneListView->cards().first()->PushButton->text(), QStringLiteral("创作中"));

        // It ends with three clips.
        for (int i = 0; i < 3; ++i)
            addClip(id, cid(i), QStringLiteral("短片 %1").arg(i), QString(), JsonValue::object({{"rating", i}}));
        // The record must be up to date before the signals go out, as the card's new texts come
        // from it.
        f->service().update_long(id, {.status = 2, .shortsum = 3});
        // The same signal with the same id has to refresh the existing card, not add another; the
        // count of 2 below checks this.
        emit signalBus.addMyListItemBus(videoinfo);
        emit signalBus.shortNewDetailBus(id);
        emit signalBus.switchTab(2);

        QCOMPARE(tabs.currentWidget(), page);
        QCOMPARE(page->stackedWidget->currentIndex(), 1);
        const QList<reslListItemView *> cards = page->_doneListView->cards();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.first()->recordId(), id);
        QCOMPARE(cards.first()->PushButton->text(), QStringLiteral("查看列表"));
        QCOMPARE(cards.first()->PrimaryPushButton->text(), QStringLiteral("3个短片"));
        QCOMPARE(page->_doneListView->CaptionLabel->text(), QStringLiteral("已成功创作1条，数据全部存储本地，不上传云端。"));
        waitFilled(page->_doneDetailView, 3);
        // The ratings are 0, 1 and 2 in the order of adding, so the view shows the clips in
        // reverse.
        QCOMPARE(cardTitles(*page->_doneDetailView), (QStringList{"短片 2", "短片 1", "短片 0"}));

        // Back on the list, the card opens the same result.
        page->_doneDetailView->PushButton->click();
        // `cards` was taken before the result was opened and closed, so the list must keep its
        // card objects through that for this click to work.
        cards.first()->PushButton->click();
        QCOMPARE(page->stackedWidget->currentIndex(), 1);
        waitFilled(page->_doneDetailView, 3);
        QVERIFY(f->failures.isEmpty());
    }

    // ---- what the user sees ----

    // A theme switch while the list or the result view shows: the page's background and texts
    // take the new theme, whichever theme the page was built in (pictures
    // records_<list|result>_<from>_to_<to>.png).
    void themeSwitch_data()
    {
        // Two views and two starting themes make four rows, and each saves one picture.
        QTest::addColumn<QString>("view");
        QTest::addColumn<Theme>("from");
        for (const char *view : {"list", "result"}) {
            QTest::addRow("%s, light to dark", view) << QString::fromLatin1(view) << Theme::LIGHT;
            QTest::addRow("%s, dark to light", view) << QString::fromLatin1(view) << Theme::DARK;
        }
    }

    void themeSwitch()
    {
        QFETCH(QString, view);
        QFETCH(Theme, from);
        // The theme is set before any widget exists, so the page is really built in it and not
        // switched later.
        setTheme(from);
        addRecord(QStringLiteral("job"), 2, 2, QStringLiteral("产品发布会全程回放"));
        addClip(QStringLiteral("job"), cid(0), QStringLiteral("发布会最燃的三分钟"), f->picture(QStringLiteral("clip.jpg"), QSize(640, 360)),
                JsonValue::object({{"topic", "发布会"}, {"timed", "00:00:20"}, {"rating", 90}}));

        // Uses the real window instead of the fixture's host, because the background behind the
        // page belongs to the window.
        StoreStyleWindow window;
        auto *page = new myListView(&window);
        auto *home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        window.addSubInterface(home, KitIcon::HOME, QStringLiteral("首页"), KitIcon::HOME);
        window.addSubInterface(page, KitIcon::DATE_TIME, QStringLiteral("创作记录"), KitIcon::DATE_TIME);
        window.resize(1280, 800);
        window.switchTo(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        page->_doneDetailView->setLoadDelay(0);
        // The list fills after the window is shown, so its single card is waited for before
        // anything is measured.
        QTRY_COMPARE(page->_doneListView->cards().size(), 1);
        QWidget *shown = page->_doneListView;
        QLabel *title = page->_doneListView->SubtitleLabel;
        if (view == QLatin1String("result")) {
            emit signalBus.shortDetailBus(QStringLiteral("job"));
            waitFilled(page->_doneDetailView, 1);
            shown = page->_doneDetailView;
            title = page->_doneDetailView->SubtitleLabel;
        }

        // See-through: the page shows what the plain home page shows at the same place.
        const auto seeThrough = [&](const QPoint &at) {
            window.switchTo(home);
            const QColor colour = window.grab().toImage().pixelColor(at);
            window.switchTo(page);
            return colour;
        };
        const QString dir = qEnvironmentVariable("ZELVARO_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const auto name = [](Theme t) { return t == Theme::DARK ? QStringLiteral("dark") : QStringLiteral("light"); };
        // Goes to the other theme and back on the same page, so both directions are checked in one
        // row. The first round only checks the theme the page was built in.
        for (Theme now : {from, from == Theme::LIGHT ? Theme::DARK : Theme::LIGHT, from}) {
            if (now != theme())
                toggleTheme();
            QCOMPARE(theme(), now);
            // Lets the event loop deliver the style and paint events of the switch before the
            // window is grabbed.
            QTest::qWait(20);
            const bool dark = now == Theme::DARK;
            const QImage img = window.grab().toImage();
            // Two spots 5 pixels above the lower edge, one at the right and one in the middle,
            // taken in the view's own coordinates and mapped to the window for the grab.
            for (const QPoint &spot : {QPoint(shown->width() - 5, shown->height() - 5), QPoint(shown->width() / 2, shown->height() - 5)}) {
                const QPoint at = shown->mapTo(&window, spot);
                const QColor bg = img.pixelColor(at);
                // Lightness runs from 0 to 255; the wide gap between 60 and 200 allows small
                // colour changes but catches a background left in the old theme.
                QVERIFY2(dark ? bg.lightness() < 60 : bg.lightness() > 200, qPrintable(bg.name()));
                QCOMPARE(bg.name(), seeThrough(at).name());
            }
            const QColor text = title->palette().color(QPalette::WindowText);
            QVERIFY2(dark ? text.lightness() > 200 : text.lightness() < 60, qPrintable(text.name()));
            // Only the middle round differs from the starting theme, so the picture shows the page
            // just after its first switch.
            if (now != from)
                QVERIFY(img.save(dir + QStringLiteral("/records_%1_%2_to_%3.png").arg(view, name(from), name(now))));
        }
        // The theme is global and outlives the fixture, so it is put back to dark for the tests
        // that follow.
        setTheme(Theme::DARK);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<Theme>("theme");
        for (const char *state : {"empty", "full", "failed", "result"}) {
            QTest::addRow("%s, dark", state) << QString::fromLatin1(state) << Theme::DARK;
            QTest::addRow("%s, light", state) << QString::fromLatin1(state) << Theme::LIGHT;
        }
    }

    void screenshots()
    {
        QFETCH(QString, state);
        QFETCH(Theme, theme);
        setTheme(theme);
        // The theme is also kept as text in appglobal; both are set before the widgets are built
        // so that they agree.
        appglobal.theme = theme == Theme::DARK ? QStringLiteral("DARK") : QStringLiteral("LIGHT");
        const QStringList titles{"周末露营vlog：第一次带娃去山里", "产品发布会全程回放", "三小时读完《人类简史》",
                                 "年度演讲：穿越周期的长期主义", "厨房里的物理学", "城市骑行路线实测",
                                 "播客第42期：AI 时代的内容创作", "宠物日常合集", "设计评审会议录像"};
        const QList<QColor> colours{QColor("#0ea5e9"), QColor("#f97316"), QColor("#8b5cf6"), QColor("#10b981"),
                                    QColor("#ef4444"), QColor("#eab308"), QColor("#14b8a6"), QColor("#ec4899")};
        if (state == QLatin1String("full") || state == QLatin1String("failed")) {
            const int n = state == QLatin1String("full") ? 14 : 7;
            for (int i = 0; i < n; ++i) {
                // "failed" mixes the three states: i % 3 gives status 3, 1, 2 in turn, so records
                // 0, 3 and 6 get 3, records 1 and 4 get 1, and records 2 and 5 get 2.
                const int status = state == QLatin1String("full") ? 2 : (i % 3 == 0 ? 3 : i % 3 == 1 ? 1 : 2);
                // Titles and colours wrap round when they run out: rec9 takes the first title
                // again. Each record is a day and 3700 seconds later than the one before, so dates
                // and clock times both vary. Record 4 gets an upright cover.
                f->service().upsert_long({.id = QStringLiteral("rec%1").arg(i), .title = titles.at(i % titles.size()),
                                          .path = QStringLiteral("/videos/%1.mp4").arg(i),
                                          .time = QString::number(1718000000 + i * 86400 + i * 3700), .status = status,
                                          .picurl = f->picture(QStringLiteral("cover%1.jpg").arg(i), i == 4 ? QSize(720, 1280) : QSize(1280, 720),
                                                               colours.at(i % colours.size()))});
                // Counts run through 3, 4, 5 and 6, so the cards do not all read the same.
                f->service().update_long(QStringLiteral("rec%1").arg(i), {.shortsum = 3 + i % 4});
            }
        }
        if (state == QLatin1String("result")) {
            addRecord(QStringLiteral("job"), 9, 2, titles.at(1));
            const QStringList clipTitles{"发布会最燃的三分钟", "新品价格公布的那一刻", "工程师讲解芯片设计",
                                         "台下观众的真实反应", "一句话看懂新功能", "设计师谈配色灵感",
                                         "续航测试现场", "彩蛋：下一代产品预告", "问答环节精华"};
            for (int i = 0; i < 9; ++i) {
                JsonValue tags = JsonValue::array();
                // Adds tags until there are i % 3 + 1 of them, so the cards carry one, two or
                // three in turn.
                for (const char *tag : {"发布会", "科技", "新品"})
                    if (tags.size() < (i % 3) + 1)
                        tags.append(QString::fromUtf8(tag));
                // Clip 2 has a portrait cover. Seconds run from 20 to 44 and so stay two valid
                // digits. Ratings fall by 4 from 90 to 58, except clip 4, whose 9.5 shows a
                // decimal badge and sorts it to the end.
                addClip(QStringLiteral("job"), cid(i), clipTitles.at(i),
                        f->picture(QStringLiteral("clip%1.jpg").arg(i), i == 2 ? QSize(1080, 1920) : QSize(1920, 1080), colours.at(i % colours.size())),
                        JsonValue::object({{"topic", QStringLiteral("产品发布会 第 %1 段").arg(i + 1)},
                                           {"timed", QStringLiteral("00:00:%1").arg(20 + i * 3)},
                                           {"rating", i == 4 ? JsonValue(9.5) : JsonValue(90 - i * 4)},
                                           {"tags", tags}}));
            }
        }

        StoreStyleWindow window;
        window.setWindowTitle(QStringLiteral("ZelvaroAI"));
        auto *page = new myListView(&window);
        auto *home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        window.addSubInterface(home, KitIcon::HOME, QStringLiteral("首页"), KitIcon::HOME);
        window.addSubInterface(page, KitIcon::DATE_TIME, QStringLiteral("创作记录"), KitIcon::DATE_TIME);
        window.resize(1280, 800);
        window.switchTo(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        page->_doneDetailView->setLoadDelay(0);
        // Only the result state leaves the list; the other three are pictures of the list itself.
        if (state == QLatin1String("result")) {
            emit signalBus.shortDetailBus(QStringLiteral("job"));
            waitFilled(page->_doneDetailView, 9);
            QTRY_VERIFY(allOf(page->_doneDetailView->cards(), coverShown));
        } else {
            // With no records this passes at once; otherwise it waits until the cards have their
            // covers, so that none is missing from the picture.
            QTRY_VERIFY(allOf(page->_doneListView->cards(), [](reslListItemView *c) { return !c->PixmapLabel->pixmap().isNull(); }));
        }
        QTest::qWait(50);
        const QImage img = window.grab().toImage();
        const QString dir = qEnvironmentVariable("ZELVARO_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QString name = QStringLiteral("records_%1_%2.png").arg(state, theme == Theme::DARK ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(img.save(dir + QLatin1Char('/') + name));

        // Reads a pixel close to the lower right corner, clear of the cards, to confirm that the
        // picture was taken in the theme asked for.
        const QColor bg = img.pixelColor(img.width() - 5, img.height() - 5);
        QVERIFY2(theme == Theme::DARK ? bg.lightness() < 60 : bg.lightness() > 200, qPrintable(bg.name()));
        if (state == QLatin1String("empty"))
            QVERIFY(page->_doneListView->widget_empty->isVisible());
        // Both forms of the theme go back to dark together.
        setTheme(Theme::DARK);
        appglobal.theme = QStringLiteral("DARK");
    }
};

// Supplies main() with the application object. The moc file is included below because the test
// class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestRecordsResult)
#include "tst_records_result.moc"
