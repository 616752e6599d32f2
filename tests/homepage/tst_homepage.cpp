// The home page: its form, the fill from `homeInfo`, the feature cards and their decoration,
// checked offscreen, with screenshots of the filled page in both themes.

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/card_widget.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/window/store_style_window.h"
#include "resources/resources_rc.h"
#include "views/home/homepageDecor.h"
#include "views/home/homepageItem.h"
#include "views/home/homepageView.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds the real home page and card widgets from JSON records, then compares their texts,
// geometry, grabbed pixels and emitted signals with what is expected. Page tests send their data
// down one path: a QJsonObject goes through startupData() into appglobal.app_data, and the page's
// updata() makes the cards from it, so the data must be assigned before updata() is called. The
// global start-up data, the theme, the desktop's link handlers and the pointer position are shared
// state. init() puts the data, the theme, the recorded links and the pointer back before a test
// row starts, while the link handlers stay registered for the whole run. Hover is simulated by
// sending Enter and Leave events directly, whereas presses go through the window, so that hit
// testing takes part.
const QString kPlaceholderTitle = QStringLiteral("ZelvaroAI");
const QString kDefaultDesc = QStringLiteral("一键生成精彩短视频，由AI人工智能驱动");
// Handed to QTest::ignoreMessage(), which compares the whole text, so this must equal the logged
// warning to the letter.
const QString kRefused = QStringLiteral("refused to open a link that is not http(s) with a host");

// Start-up data as the web service sends them.
QJsonObject card(const QString &icon, const QString &title, const QString &desc, const QString &openurl)
{
    return QJsonObject{{"icon", icon}, {"title", title}, {"desc", desc}, {"openurl", openurl}};
}

// The typed records the client reads from them.
StartupData startupData(const QJsonObject &data)
{
    return StartupData::parse(JsonValue::fromQJson(data));
}

// Wraps one record in a list of one, so a card built without a page still comes out of the same
// parser. homeInfo has neither title nor desc here, so this relies on the list being parsed
// without them; the list is dereferenced without a check.
HomeCard asCard(const QJsonObject &card)
{
    const StartupData data = startupData(QJsonObject{{"homeInfo", QJsonObject{{"list", QJsonArray{card}}}}});
    return data.homeInfo().list->value(0);
}

// The first card has an empty link and the other two have web links. Several tests count on there
// being three cards, and the screenshot test looks for one bar colour for each of them.
QJsonArray realisticCards()
{
    return QJsonArray{
        card("MOVIE", "智能短片", "长视频一键拆分为多条短片，自动生成标题、标签和评分。", ""),
        card("MICROPHONE", "AI音视频工具", "语音转文字、生成字幕、提取人声、视频分割与压缩。",
             "https://www.zelvaro.com/page/tools"),
        card("ROBOT", "DeepSeek 创作助手", "填入您自己的 DeepSeek API Key，标题与文案按需生成。",
             "https://www.zelvaro.com/page/deepseek"),
    };
}

// Takes a QJsonValue rather than an array so that fill_data() can also pass a list of the wrong
// type, such as an object.
QJsonObject homeInfo(const QJsonValue &list)
{
    return QJsonObject{{"title", "ZelvaroAI 智能短视频创作"},
                       {"desc", "一段长视频，一键生成多条爆款短片；配套六款本地 AI 音视频工具，数据不出电脑。"},
                       {"list", list}};
}

// Makes n cards with empty links, numbered from 1: cards(2) gives 功能1 and 功能2. With n = 0 the
// result is an empty list, which is a valid one and not the same as a missing list.
QJsonArray cards(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(card("VIDEO", QStringLiteral("功能%1").arg(i + 1), QStringLiteral("说明%1").arg(i + 1), ""));
    return list;
}

// Walks the card row in layout order, so the index in the result is the card's position on the
// page. Layout items that are not cards are skipped, which is why fill() also compares the raw
// item count of the layout.
QList<homePageItem *> pageCards(const homepageView &page)
{
    QList<homePageItem *> out;
    for (int i = 0; i < page.horizontalLayout_2->count(); ++i)
        if (auto *c = qobject_cast<homePageItem *>(page.horizontalLayout_2->itemAt(i)->widget()))
            out << c;
    return out;
}

// sendEvent() delivers the event before it returns, so the hover state can be checked on the next
// line. The real pointer does not move.
void sendEnter(QWidget *w)
{
    QEnterEvent ev(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &ev);
}

void sendLeave(QWidget *w)
{
    QEvent ev(QEvent::Leave);
    QApplication::sendEvent(w, &ev);
}

// Sums the differences of the four channels, so a tolerance is shared between them: the same
// colour at alpha 255 and at alpha 220 is 35 apart. The result runs from 0 to 1020.
int colourDistance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue())
         + qAbs(a.alpha() - b.alpha());
}

// The pixel of [x0, x1) that differs most from the image's top-left pixel: inside a glyph.
QColor strongestPixel(const QImage &img, int x0, int x1)
{
    // The top-left pixel is taken as the background, so the picture must have no glyph there. If
    // the column range is empty, this colour is returned.
    const QColor bg = img.pixelColor(0, 0);
    QColor best = bg;
    // Starting below zero lets the first pixel scanned replace the start value even if it equals
    // the background. Antialiased edges are mixes of ink and background, so the pixel farthest
    // from the background is one of full ink. On a tie the first one found stays.
    int bestDist = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = qMax(0, x0); x < qMin(img.width(), x1); ++x) {
            const QColor c = img.pixelColor(x, y);
            const int d = colourDistance(c, bg);
            if (d > bestDist) {
                bestDist = d;
                best = c;
            }
        }
    return best;
}

// The coordinates are those of the grabbed picture, which match widget coordinates at a device
// pixel ratio of 1. Each call paints the widget again.
QColor pixelAt(QWidget *w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

} // namespace

// Stands in for the desktop's browser: records what reached it.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this by the name "open" given to setUrlHandler(), so it has to stay a
    // slot of that name that takes one QUrl.
    void open(const QUrl &url) { opened << url; }
};

// A plain widget that counts the presses it receives.
class PressCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // Accepting the press ends its way here; an ignored press would go on to the parent widget.
    void mousePressEvent(QMouseEvent *e) override
    {
        ++presses;
        e->accept();
    }
};

// Qt Test runs a test slot once for each row that the slot of the same name plus _data has added,
// and calls init() before each of these rows. A row may therefore leave the theme or the start-up
// data changed.
class TestHomepage : public QObject
{
    Q_OBJECT

private:
    // Becomes APPDATA for the run, so that what is stored below that path lands in a directory
    // which is removed along with this object.
    QTemporaryDir m_dir;
    // Registered by pointer as the handler of both web schemes, so it must live until
    // cleanupTestCase() takes the handlers back.
    LinkRecorder m_links;

    // A shown window of 1400 x 700 holding the filled page.
    struct ShownPage
    {
        QWidget window;
        // Owned by the window through the parent link, so it goes when the window goes and must
        // not be deleted separately.
        homepageView *page;
        // Builds the page but does not show it, so a test can fill it first and have the layout
        // done once with the cards in place. The layout has no margins, so the page covers the
        // whole window.
        explicit ShownPage(const QSize &size = QSize(1400, 700))
        {
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            page = new homepageView(&window);
            layout->addWidget(page);
            window.resize(size);
        }
        // Returns whether the window was exposed in time. Tests check it with QVERIFY, because
        // layout positions and presses sent through the window are meaningful only after that.
        bool show()
        {
            window.show();
            return QTest::qWaitForWindowExposed(&window);
        }
    };

private slots:
    void initTestCase()
    {
        qputenv("APPDATA", m_dir.path().toUtf8());
        // Registers the compiled-in resources. It has to run before a ":/" path is loaded, such as
        // the page icon that fill() compares.
        qInitResources();
        setTheme(Theme::DARK);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_links, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init()
    {
        // An empty object parses to start-up data without homeInfo, so a test that assigns none
        // sees the page's own defaults and not the previous row's cards.
        appglobal.app_data = startupData(QJsonObject());
        m_links.opened.clear();
        setTheme(Theme::DARK);
        // Keep the pointer off every window unless a test moves it there (a real X server keeps it
        // on the screen: there, its far corner).
        QCursor::setPos(-500, -500);
        if (QCursor::pos() != QPoint(-500, -500))
            QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    }

    // ---- home page form ----

    void homeFormOnBareHost_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unnamed") << QString() << QStringLiteral("Form");
        QTest::newRow("named") << QStringLiteral("host") << QStringLiteral("host");
    }

    // setupUi() names the host "Form" only if it has no name yet, so a host that was named before
    // keeps its name. The other values are the state before a page puts its own title and icon in.
    void homeFormOnBareHost()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QWidget host;
        host.setObjectName(name);
        Ui_HomePageForm form;
        form.setupUi(&host);
        QCOMPARE(host.objectName(), expected);
        QCOMPARE(host.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(host.size(), QSize(1143, 635));
        QCOMPARE(form.BodyLabel_3->text(), kDefaultDesc);
        QCOMPARE(form.BodyLabel_3->font().pixelSize(), 16);
        QCOMPARE(form.TitleLabel->metaObject()->className(), "QLabel");
        QCOMPARE(form.TitleLabel->font().families(), QStringList{QStringLiteral("Microsoft YaHei")});
        QCOMPARE(form.TitleLabel->font().pointSize(), 22);
        QVERIFY(form.TitleLabel->font().bold());
        QVERIFY(form.IconWidget_4->icon().isAbsent());
        QCOMPARE(form.horizontalLayout_2->count(), 0);
    }

    // updata() is not called here, so these are the texts the page shows while no data have
    // arrived. The page carries its own object name instead of the form's "Form".
    void pageIsNamedForTheNavigation()
    {
        homepageView page(nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("home_ui"));
        QCOMPARE(page.TitleLabel->text(), kPlaceholderTitle);
        QCOMPARE(page.BodyLabel_3->text(), kDefaultDesc);
    }

    // Rows stay together in the middle; the icon stays 38 x 38; the card row keeps 220 px.
    void layoutKeepsRowsCentred_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("cardCount");
        QTest::newRow("design size, empty row") << QSize(1143, 635) << 0;
        QTest::newRow("small, empty row") << QSize(700, 480) << 0;
        QTest::newRow("large, three cards") << QSize(1700, 1000) << 3;
    }

    void layoutKeepsRowsCentred()
    {
        QFETCH(QSize, size);
        QFETCH(int, cardCount);
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(cards(cardCount))}});
        ShownPage shown(size);
        shown.page->updata();
        QVERIFY(shown.show());
        homepageView *p = shown.page;

        QCOMPARE(p->IconWidget_4->size(), QSize(38, 38));
        QVERIFY(p->widget_list->height() >= 220);

        // widget_8 is the top row and widget_list the bottom one, both placed in page coordinates.
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a height
        // of 635 and a bottom of 500, rows 501 to 634 are free, which is 134. One pixel of
        // difference is allowed because an odd amount of spare height cannot be halved.
        const int above = p->widget_8->geometry().top();
        const int below = p->height() - p->widget_list->geometry().bottom() - 1;
        QVERIFY2(qAbs(above - below) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(above).arg(below)));

        // The same comparison sideways within the top row: the space before the icon against the
        // space after widget_2, so icon and title are centred as one group.
        const int left = p->IconWidget_4->geometry().left();
        const int right = p->widget_8->width() - p->widget_2->geometry().right() - 1;
        QVERIFY2(qAbs(left - right) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(left).arg(right)));

        // These positions are relative to the description's own container: the text starts at its
        // top edge and 30 px stay free between the text and the container's end.
        QCOMPARE(p->BodyLabel_3->geometry().top(), 0);
        QCOMPARE(p->widget->height() - p->BodyLabel_3->geometry().bottom() - 1, 30);
    }

    void longDescriptionWrapsAndStaysCentred()
    {
        // Twelve copies of 17 characters make 204. At 16 px for a full-width character that is
        // about 3264 px, far more than the 700 px window, so the label must wrap.
        QString desc;
        for (int i = 0; i < 12; ++i)
            desc += QStringLiteral("一段长视频，一键生成多条爆款短片。");
        QJsonObject info = homeInfo(QJsonArray());
        info["desc"] = desc;
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", info}});
        ShownPage shown(QSize(700, 600));
        shown.page->updata();
        QVERIFY(shown.show());
        BodyLabel *label = shown.page->BodyLabel_3;
        QVERIFY(label->height() >= 2 * label->fontMetrics().height());
        QVERIFY(label->geometry().right() < shown.page->width());
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QVERIFY(label->wordWrap());
    }

    // ---- the fill ----

    void fill_data()
    {
        // Taken together the rows describe a fill that goes in a fixed order: title, description,
        // cards in list order, and last the icon. It stops at the first required field that is
        // missing or has the wrong type, and what was set before that point stays on the page.
        QTest::addColumn<QJsonObject>("appData");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<int>("cardCount");
        // True where the fill is expected to reach its end. As the icon is set last, it shows
        // whether an earlier field stopped the fill.
        QTest::addColumn<bool>("icon");

        const QString t = QStringLiteral("ZelvaroAI 智能短视频创作");
        const QString d = homeInfo(QJsonArray())["desc"].toString();

        QTest::newRow("no start-up data") << QJsonObject() << kPlaceholderTitle << kDefaultDesc << 0 << false;
        QTest::newRow("homeInfo not an object")
            << QJsonObject{{"homeInfo", "x"}} << kPlaceholderTitle << kDefaultDesc << 0 << false;

        // The cards and the description are good here, yet neither is expected to show: without a
        // title the fill does not start.
        QJsonObject noTitle = homeInfo(realisticCards());
        noTitle.remove("title");
        QTest::newRow("title missing") << QJsonObject{{"homeInfo", noTitle}} << kPlaceholderTitle << kDefaultDesc << 0 << false;
        QJsonObject numTitle = homeInfo(realisticCards());
        numTitle["title"] = 7;
        QTest::newRow("title not text") << QJsonObject{{"homeInfo", numTitle}} << kPlaceholderTitle << kDefaultDesc << 0 << false;

        // The title comes before the description, so it is already replaced when the fill stops;
        // the default description stays and no card is added.
        QJsonObject noDesc = homeInfo(realisticCards());
        noDesc.remove("desc");
        QTest::newRow("desc missing") << QJsonObject{{"homeInfo", noDesc}} << t << kDefaultDesc << 0 << false;
        QJsonObject nullDesc = homeInfo(realisticCards());
        nullDesc["desc"] = QJsonValue::Null;
        QTest::newRow("desc null") << QJsonObject{{"homeInfo", nullDesc}} << t << kDefaultDesc << 0 << false;

        QJsonObject noList = homeInfo(QJsonArray());
        noList.remove("list");
        QTest::newRow("list missing") << QJsonObject{{"homeInfo", noList}} << t << d << 0 << false;
        QTest::newRow("list not a list") << QJsonObject{{"homeInfo", homeInfo(QJsonObject())}} << t << d << 0 << false;

        // An empty list is complete, so the icon is set although there are no cards. With a
        // missing list, as in the rows above, it is not.
        QTest::newRow("empty list") << QJsonObject{{"homeInfo", homeInfo(QJsonArray())}} << t << d << 0 << true;
        QTest::newRow("one card") << QJsonObject{{"homeInfo", homeInfo(cards(1))}} << t << d << 1 << true;
        QTest::newRow("three cards") << QJsonObject{{"homeInfo", homeInfo(realisticCards())}} << t << d << 3 << true;
        QTest::newRow("four cards") << QJsonObject{{"homeInfo", homeInfo(cards(4))}} << t << d << 4 << true;
        QTest::newRow("seven cards") << QJsonObject{{"homeInfo", homeInfo(cards(7))}} << t << d << 7 << true;

        QJsonArray withoutLink = cards(2);
        // toObject() returns a copy, so the changed record has to be written back into the array
        // to take effect.
        QJsonObject second = withoutLink[1].toObject();
        second.remove("openurl");
        withoutLink[1] = second;
        QTest::newRow("card without openurl") << QJsonObject{{"homeInfo", homeInfo(withoutLink)}} << t << d << 2 << true;

        // The middle one of three cards lacks one required key. The first card has been added by
        // then and stays, the third is not reached, and the icon is not set: one card, no icon. A
        // missing openurl, as in the row above, does not stop the fill.
        const char *keys[] = {"icon", "title", "desc"};
        for (const char *key : keys) {
            QJsonArray list = cards(3);
            QJsonObject bad = list[1].toObject();
            bad.remove(QLatin1String(key));
            list[1] = bad;
            QTest::newRow(qPrintable(QStringLiteral("second card without %1").arg(QLatin1String(key))))
                << QJsonObject{{"homeInfo", homeInfo(list)}} << t << d << 1 << false;
        }
        // Here the first record is the bad one, so no card is added at all, though title and
        // description are in place.
        QJsonArray numIcon = cards(2);
        QJsonObject first = numIcon[0].toObject();
        first["icon"] = 12;
        numIcon[0] = first;
        QTest::newRow("icon not text") << QJsonObject{{"homeInfo", homeInfo(numIcon)}} << t << d << 0 << false;
        // The list ends with plain text instead of a record: the two good cards before it stay and
        // the icon is left out.
        QJsonArray notObject = cards(2);
        notObject.append("MOVIE");
        QTest::newRow("third card not a record") << QJsonObject{{"homeInfo", homeInfo(notObject)}} << t << d << 2 << false;
    }

    void fill()
    {
        QFETCH(QJsonObject, appData);
        QFETCH(QString, title);
        QFETCH(QString, desc);
        QFETCH(int, cardCount);
        QFETCH(bool, icon);
        appglobal.app_data = startupData(appData);
        homepageView page(nullptr);
        page.updata();
        QCOMPARE(page.TitleLabel->text(), title);
        QCOMPARE(page.BodyLabel_3->text(), desc);
        QCOMPARE(pageCards(page).size(), cardCount);
        // pageCards() skips whatever is not a card, so the raw count is compared too; a spacer or
        // another widget in the row would make the two differ.
        QCOMPARE(page.horizontalLayout_2->count(), cardCount);
        QCOMPARE(!page.IconWidget_4->icon().isEmpty(), icon);
        if (icon) {
            // QIcon has no comparison of its own, so both icons are rendered at 32 px and their
            // pictures compared.
            QCOMPARE(page.IconWidget_4->icon().qicon().pixmap(32).toImage(),
                     QIcon(QStringLiteral(":/icons/ico")).pixmap(32).toImage());
        }
    }

    void cardsShowTheirRecordsInListOrder()
    {
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(realisticCards())}});
        homepageView page(nullptr);
        page.updata();
        const QList<homePageItem *> list = pageCards(page);
        QCOMPARE(list.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject rec = realisticCards()[i].toObject();
            QCOMPARE(list[i]->SubtitleLabel_4->text(), rec["title"].toString());
            QCOMPARE(list[i]->BodyLabel_4->text(), rec["desc"].toString());
            // The cards belong to the row's container, which deletes them along with the page.
            // They are given no name of their own, so the card form names each of them "Form".
            QCOMPARE(list[i]->parentWidget(), page.widget_list);
            QCOMPARE(list[i]->objectName(), QStringLiteral("Form"));
        }
    }

    void cardColoursFollowPositionInACycle_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
        QTest::newRow("four") << 4;
        QTest::newRow("five") << 5;
    }

    // The colour is the table entry at the card's index modulo 3. With five cards, index 3 takes
    // the first colour again and index 4 the second, so the longer rows cover the wrap.
    void cardColoursFollowPositionInACycle()
    {
        QFETCH(int, count);
        const QStringList table{"#f43f5e", "#8b5cf6", "#10b981"};
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(cards(count))}});
        ShownPage shown(QSize(1800, 700));
        shown.page->updata();
        QVERIFY(shown.show());
        const QList<homePageItem *> list = pageCards(*shown.page);
        QCOMPARE(list.size(), count);
        for (int i = 0; i < count; ++i) {
            const QColor expected(table[i % 3]);
            QCOMPARE(list[i]->_decor->c2, expected);
            QCOMPARE(list[i]->_decor->c1, expected);
            // The middle of the top bar shows the colour at alpha 220.
            CardDecorOverlay *decor = list[i]->_decor;
            // The overlay is grabbed on its own, so the picture keeps its transparency and the
            // alpha can be compared as well. Row 1 is the bar's first row; row 0 above it stays
            // free.
            const QColor mid = pixelAt(decor, decor->width() / 2, 1);
            QVERIFY2(colourDistance(mid, _withA(expected, 220)) <= 8,
                     qPrintable(QStringLiteral("card %1: %2").arg(i).arg(mid.name(QColor::HexArgb))));
        }
    }

    // updata() does not clear the row first, so calling it twice doubles the cards. Three cards
    // fill exactly one colour cycle, so the cards at 3, 4 and 5 have the colours of those at 0, 1
    // and 2.
    void secondUpdataAppendsTheCardsAgain()
    {
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(realisticCards())}});
        homepageView page(nullptr);
        page.updata();
        page.updata();
        const QList<homePageItem *> list = pageCards(page);
        QCOMPARE(list.size(), 6);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list[i + 3]->SubtitleLabel_4->text(), list[i]->SubtitleLabel_4->text());
            QCOMPARE(list[i + 3]->_decor->c2, list[i]->_decor->c2);
        }
    }

    // The page takes its texts and cards over during updata(). Replacing the global data
    // afterwards changes nothing on it until updata() is called again.
    void pageKeepsItsFillWhenTheDataChange()
    {
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(realisticCards())}});
        homepageView page(nullptr);
        page.updata();
        appglobal.app_data = startupData(QJsonObject());
        QCOMPARE(page.TitleLabel->text(), QStringLiteral("ZelvaroAI 智能短视频创作"));
        QCOMPARE(pageCards(page).size(), 3);
    }

    // The title shades from #94fba1 to #10b981 over its first 300 px, in either theme.
    void titleGradient_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::newRow("dark") << Theme::DARK;
        QTest::newRow("light") << Theme::LIGHT;
    }

    void titleGradient()
    {
        QFETCH(Theme, theme);
        setTheme(theme);
        QJsonObject info = homeInfo(QJsonArray());
        // Twenty filled squares give large areas of full ink across the whole label, so each
        // sampled column range contains pixels that show the gradient's colour undiluted.
        info["title"] = QString(20, QChar(0x25A0));
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", info}});
        ShownPage shown(QSize(1600, 700));
        shown.page->updata();
        QVERIFY(shown.show());
        QLabel *title = shown.page->TitleLabel;
        // The samples below start at column 310, so the label has to reach well past the 300 px
        // over which the gradient runs.
        QVERIFY(title->width() > 400);
        const QImage img = title->grab().toImage();

        // Beyond 300 px the gradient keeps its end colour, so the tolerance can be small here. The
        // two samples below lie where the colour still changes from column to column and are given
        // more room.
        const QColor far = strongestPixel(img, 310, img.width());
        QVERIFY2(colourDistance(far, QColor("#10b981")) <= 6, qPrintable(far.name(QColor::HexArgb)));
        // Over the first 20 px the three channels together move by about 15 (132 + 66 + 32 = 230
        // over 300 px), which fits into the tolerance of 30.
        const QColor nearLeft = strongestPixel(img, 0, 20);
        QVERIFY2(colourDistance(nearLeft, QColor("#94fba1")) <= 30, qPrintable(nearLeft.name(QColor::HexArgb)));
        // Column 150 is half-way, so the mean of the two ends is expected: (148 + 16) / 2 = 82,
        // (251 + 185) / 2 = 218 and (161 + 129) / 2 = 145.
        const QColor middle = strongestPixel(img, 145, 155);
        QVERIFY2(colourDistance(middle, QColor(82, 218, 145)) <= 30, qPrintable(middle.name(QColor::HexArgb)));
    }

    void startButtonAndServiceStart()
    {
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(realisticCards())}});
        ShownPage shown;
        shown.page->updata();
        QVERIFY(shown.show());
        QSignalSpy home(&signalBus, &MainSignalBus::homeBtn);

        // The picture taken here is the proof that the service's start signal leaves the page
        // alone: the grab after the signal must equal it pixel for pixel, with no card added and
        // no homeBtn sent. A call of onClickStart() then sends homeBtn once.
        const QImage before = shown.window.grab().toImage();
        emit signalBus.serviceBus();
        QCOMPARE(shown.window.grab().toImage(), before);
        QCOMPARE(pageCards(*shown.page).size(), 3);
        QCOMPARE(home.count(), 0);

        shown.page->onClickStart();
        QCOMPARE(home.count(), 1);
    }

    // ---- feature card form ----

    void cardFormOnBareHost_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unnamed") << QString() << QStringLiteral("Form");
        QTest::newRow("named") << QStringLiteral("card") << QStringLiteral("card");
    }

    // As with the page's form, an unnamed host becomes "Form" and a named one keeps its name. The
    // sample texts checked here are what a card would show until its record replaces them.
    void cardFormOnBareHost()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QWidget host;
        host.setObjectName(name);
        UI_homepage form;
        form.setupUi(&host);
        QCOMPARE(host.objectName(), expected);
        QCOMPARE(host.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(host.size(), QSize(462, 301));
        QCOMPARE(form.SubtitleLabel_4->text(), QStringLiteral("①上传视频"));
        QCOMPARE(form.BodyLabel_4->text(), QStringLiteral("上传完整长视频，视频不上传云端，最大程度保护隐私"));
        QCOMPARE(form.SubtitleLabel_4->font().pixelSize(), 16);
        QCOMPARE(form.BodyLabel_4->lightColor(), QColor(102, 102, 102));
        QCOMPARE(form.BodyLabel_4->darkColor(), QColor(207, 207, 207));
        QVERIFY(form.BodyLabel_4->wordWrap());
        QVERIFY(form.IconWidget->icon().isAbsent());
        QCOMPARE(form.IconWidget->minimumSize(), QSize(32, 32));
        QCOMPARE(form.IconWidget->maximumSize(), QSize(32, 32));
    }

    void cardLayout()
    {
        homePageItem item(nullptr, asCard(card("VIDEO", "智能短片",
                                               QStringLiteral("长视频一键拆分为多条短片，自动生成标题、标签和评分，"
                                                              "视频不上传云端，最大程度保护隐私。"),
                                               "")),
                          "#f43f5e");
        QCOMPARE(item.size(), QSize(462, 301));
        // Narrower and taller than the form's own 462 x 301: the narrow width forces the
        // description to wrap, and the height leaves space whose place can be checked.
        item.resize(260, 420);
        item.show();
        QVERIFY(QTest::qWaitForWindowExposed(&item));
        QCOMPARE(item.IconWidget->size(), QSize(32, 32));
        // Spare height stays below the text: icon, title and description sit at the top.
        const int descBottom = item.BodyLabel_4->mapTo(&item, QPoint(0, item.BodyLabel_4->height())).y();
        // The card is 420 px tall, so a description that ends above 260 leaves at least 160 px of
        // spare height below it.
        QVERIFY2(descBottom < 260, qPrintable(QString::number(descBottom)));
        QVERIFY(item.IconWidget->mapTo(&item, QPoint(0, 0)).y() < 50);
        // The long description wraps inside the card.
        QVERIFY(item.BodyLabel_4->height() >= 2 * item.BodyLabel_4->fontMetrics().height());
        QVERIFY(item.BodyLabel_4->geometry().right() < item.widget_11->width());
        // The decoration covers the card surface.
        QCOMPARE(item._decor->parentWidget(), item.ElevatedCardWidget_5);
        // The decoration is a child of the card surface, so its geometry is in surface coordinates
        // and has to equal the surface's rect().
        QCOMPARE(item._decor->geometry(), item.ElevatedCardWidget_5->rect());
        QCOMPARE(item._decor->radius, 10);
        QCOMPARE(item._decor->bar_h, 2);
        QCOMPARE(item._decor->t, 1);
        QVERIFY(item.ElevatedCardWidget_5->testAttribute(Qt::WA_Hover));
    }

    // Unknown names, lower case included, show the home icon.
    void cardIconByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("HOME") << "HOME" << "HOME";
        QTest::newRow("lower-case home") << "home" << "HOME";
        QTest::newRow("unknown") << "NO_SUCH_ICON" << "HOME";
        QTest::newRow("empty") << "" << "HOME";
        QTest::newRow("MOVIE") << "MOVIE" << "MOVIE";
        QTest::newRow("ROBOT") << "ROBOT" << "ROBOT";
    }

    void cardIconByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        homePageItem item(nullptr, asCard(card(name, "t", "d", "")), "#f43f5e");
        QWidget holder;
        // The reference is drawn by the same widget class with the same pair of colours, so equal
        // names give equal pictures. The result of fromName() is dereferenced without a check, so
        // the "shown" column may hold known names only.
        auto *reference = new ::IconWidget(KitIcon::fromName(shown)->colored(QColor("#444444"), QColor("#f8f8f8")), &holder);
        auto *home = new ::IconWidget(KitIcon::HOME.colored(QColor("#444444"), QColor("#f8f8f8")), &holder);
        reference->resize(32, 32);
        home->resize(32, 32);
        // The card is not shown in this test, so no layout has sized its icon; it gets the size of
        // the references here to make the pictures comparable.
        item.IconWidget->resize(32, 32);
        const QImage shownIcon = item.IconWidget->grab().toImage();
        QCOMPARE(shownIcon, reference->grab().toImage());
        // The home icon must appear exactly where it is expected. Without this check, a MOVIE
        // reference that itself fell back to the home icon would pass the comparison above.
        QCOMPARE(shownIcon == home->grab().toImage(), shown == QLatin1String("HOME"));
    }

    // Icon and description follow the theme in force, also after a switch.
    void cardFollowsTheTheme_data()
    {
        QTest::addColumn<Theme>("built");
        QTest::addColumn<Theme>("now");
        QTest::addColumn<QColor>("icon");
        QTest::addColumn<QColor>("text");
        QTest::newRow("dark") << Theme::DARK << Theme::DARK << QColor("#f8f8f8") << QColor(207, 207, 207);
        QTest::newRow("light") << Theme::LIGHT << Theme::LIGHT << QColor("#444444") << QColor(102, 102, 102);
        QTest::newRow("dark, then light") << Theme::DARK << Theme::LIGHT << QColor("#444444") << QColor(102, 102, 102);
        QTest::newRow("light, then dark") << Theme::LIGHT << Theme::DARK << QColor("#f8f8f8") << QColor(207, 207, 207);
    }

    void cardFollowsTheTheme()
    {
        QFETCH(Theme, built);
        QFETCH(Theme, now);
        QFETCH(QColor, icon);
        QFETCH(QColor, text);
        // The card is built under one theme and looked at under another without being rebuilt, so
        // the last two rows pass only if icon and text follow the switch by themselves.
        setTheme(built);
        homePageItem item(nullptr, asCard(card("MOVIE", "智能短片", "长视频一键拆分为多条短片", "")), "#10b981");
        setTheme(now);
        item.IconWidget->resize(32, 32);
        const QImage img = item.IconWidget->grab().toImage();
        // The icon's fill is the colour farthest from the background, so it can be compared with
        // the expected one without knowing the glyph's shape.
        const QColor fill = strongestPixel(img, 0, img.width());
        QVERIFY2(colourDistance(fill, icon) <= 6, qPrintable(fill.name(QColor::HexArgb)));
        QCOMPARE(item.BodyLabel_4->palette().color(QPalette::WindowText), text);
    }

    // A press anywhere on the card acts at once, with any button; the release does not matter.
    void press_data()
    {
        // Held as a QJsonValue so that a row can also stand for a null, a number or a missing key,
        // which text could not express.
        QTest::addColumn<QJsonValue>("openurl");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("refused");

        // An empty link makes the card send homeBtn instead of opening something, with any of the
        // three buttons. A missing, null or non-text openurl is expected to act in the same way.
        QTest::newRow("empty link, left") << QJsonValue("") << Qt::LeftButton << true << QString() << false;
        QTest::newRow("empty link, right") << QJsonValue("") << Qt::RightButton << true << QString() << false;
        QTest::newRow("empty link, middle") << QJsonValue("") << Qt::MiddleButton << true << QString() << false;
        QTest::newRow("no openurl") << QJsonValue(QJsonValue::Undefined) << Qt::LeftButton << true << QString() << false;
        QTest::newRow("null openurl") << QJsonValue(QJsonValue::Null) << Qt::LeftButton << true << QString() << false;
        QTest::newRow("openurl not text") << QJsonValue(5) << Qt::LeftButton << true << QString() << false;
        QTest::newRow("https link") << QJsonValue("https://www.zelvaro.com/page/tools") << Qt::LeftButton << false
                                    << "https://www.zelvaro.com/page/tools" << false;
        QTest::newRow("http link, right") << QJsonValue("http://zelvaro.com/a?b=1") << Qt::RightButton << false
                                          << "http://zelvaro.com/a?b=1" << false;
        // Three blanks are not an empty link: the press does not send homeBtn but is treated as a
        // link and refused, with a warning in the log and a notice on the window.
        QTest::newRow("blanks") << QJsonValue("   ") << Qt::LeftButton << false << QString() << true;
        QTest::newRow("javascript") << QJsonValue("javascript:alert(1)") << Qt::LeftButton << false << QString() << true;
        QTest::newRow("local file") << QJsonValue("file:///etc/passwd") << Qt::LeftButton << false << QString() << true;
        QTest::newRow("program") << QJsonValue("/usr/bin/xterm") << Qt::LeftButton << false << QString() << true;
        QTest::newRow("http without host") << QJsonValue("http://") << Qt::LeftButton << false << QString() << true;
        QTest::newRow("ftp") << QJsonValue("ftp://zelvaro.com/x") << Qt::LeftButton << false << QString() << true;
        QTest::newRow("no scheme") << QJsonValue("www.zelvaro.com") << Qt::LeftButton << false << QString() << true;
        // No browser: the desktop cannot open the link either.
        QTest::newRow("https link, no browser") << QJsonValue("https://www.zelvaro.com/page/tools") << Qt::LeftButton << false
                                                << QString() << false;
    }

    void press()
    {
        QFETCH(QJsonValue, openurl);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, home);
        QFETCH(QString, opened);
        QFETCH(bool, refused);

        QJsonObject rec = card("MOVIE", "智能短片", "长视频一键拆分为多条短片", "");
        // An Undefined value stands for a record that has no openurl key at all, as opposed to a
        // key that holds null.
        if (openurl.isUndefined())
            rec.remove("openurl");
        else
            rec["openurl"] = openurl;
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(QJsonArray{rec})}});
        ShownPage shown;
        shown.page->updata();
        QVERIFY(shown.show());
        homePageItem *item = pageCards(*shown.page).value(0);
        QVERIFY(item);
        QSignalSpy homeSpy(&signalBus, &MainSignalBus::homeBtn);
        // Has to be set up before the press. It keeps the warning out of the output and fails the
        // row if the warning does not come.
        if (refused)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(kRefused));
        // Recognised by the end of the row's name, so renaming that row would silently keep the
        // recorder in place. In this row the link itself is accepted, so no warning is expected,
        // only the notice.
        const bool noBrowser = QByteArray(QTest::currentDataTag()).endsWith("no browser");
        if (noBrowser)
            QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // A failed QCOMPARE returns from the function at once, so the handler is put back by a
        // guard and not by a last line. In rows that did not remove it, this repeats the same
        // registration.
        auto browser = qScopeGuard([this] { QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_links, "open"); });
        // The window is a local object, so the global pointer to it must be cleared before the
        // window goes. The guard below is declared later than the window and therefore runs first,
        // on early returns too.
        appglobal.app_self = &shown.window; // the notices' window
        auto noWindow = qScopeGuard([] { appglobal.app_self = nullptr; });

        // Over the description, a child of the card surface; routed by the window.
        QWindow *win = shown.window.windowHandle();
        const QPoint onDesc = item->BodyLabel_4->mapTo(&shown.window, item->BodyLabel_4->rect().center());
        // Sent to the QWindow and not to the card, so Qt itself looks for the widget under the
        // point. The counts are checked before the release, which shows that the press alone acts.
        QTest::mousePress(win, button, Qt::NoModifier, onDesc);
        QCOMPARE(homeSpy.count(), home ? 1 : 0);
        QCOMPARE(m_links.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        // A link that could not be opened says so.
        QStringList notices;
        // The notices are searched for as children of the window that app_self points to.
        // Comparing the whole list also catches a notice shown twice, or one shown where none
        // belongs.
        for (InfoBar *bar : shown.window.findChildren<InfoBar *>())
            notices << bar->content();
        QCOMPARE(notices, (refused || noBrowser) ? QStringList{QStringLiteral("无法打开该链接")} : QStringList());

        // Dragged off the card before the release: nothing more happens.
        QTest::mouseMove(win, QPoint(2, 2));
        QTest::mouseRelease(win, button, Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(homeSpy.count(), home ? 1 : 0);
        QCOMPARE(m_links.opened.size(), opened.isEmpty() ? 0 : 1);
    }

    void eachPressActsAgain()
    {
        homePageItem item(nullptr, asCard(card("MOVIE", "智能短片", "长视频", "")), "#f43f5e");
        item.resize(300, 240);
        item.show();
        QVERIFY(QTest::qWaitForWindowExposed(&item));
        QSignalSpy homeSpy(&signalBus, &MainSignalBus::homeBtn);
        // Watches the signal of the kit's card class, to show that the home card's press handling
        // takes the place of the inherited one.
        QSignalSpy cardOwnClick(item.ElevatedCardWidget_5, &CardWidget::clicked);
        const QPoint p = item.ElevatedCardWidget_5->geometry().center();
        for (int i = 1; i <= 3; ++i) {
            // The 600 ms keep the clicks apart, as Qt's default double-click interval is 400 ms;
            // otherwise two clicks could be joined into a double click.
            QTest::mouseClick(item.windowHandle(), Qt::LeftButton, Qt::NoModifier, p, 600);
            QCOMPARE(homeSpy.count(), i);
        }
        // A double click is two presses.
        QTest::mouseDClick(item.windowHandle(), Qt::LeftButton, Qt::NoModifier, p, 600);
        // Three single clicks and the two presses of the double click make 5. Qt delivers the
        // second of these as a double-click event, so the count is right only if that event acts
        // like a press.
        QCOMPARE(homeSpy.count(), 5);
        // The kit card's own press handling never ran.
        QCOMPARE(cardOwnClick.count(), 0);
    }

    // A press on the top bar or on the hover border reaches the card below the decoration.
    void pressOverTheDecorationReachesTheCard()
    {
        ShownPage shown;
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(cards(1))}});
        shown.page->updata();
        QVERIFY(shown.show());
        homePageItem *item = pageCards(*shown.page).value(0);
        // Draws the hover border, so that the second click below really lands on a painted border
        // pixel.
        sendEnter(item->ElevatedCardWidget_5);
        QSignalSpy homeSpy(&signalBus, &MainSignalBus::homeBtn);
        QWidget *surface = item->ElevatedCardWidget_5;
        // Both points are mapped before the lift has moved the card. If it rises by up to 3 px in
        // the meantime, the first point slides from row 1 to row 4 at most and is still on the
        // card.
        const QPoint onBar = surface->mapTo(&shown.window, QPoint(surface->width() / 2, 1));
        const QPoint onBorder = surface->mapTo(&shown.window, QPoint(1, surface->height() / 2));
        QTest::mouseClick(shown.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onBar, 600);
        QTest::mouseClick(shown.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onBorder, 600);
        QCOMPARE(homeSpy.count(), 2);
    }

    // The card lifts 3 px while the pointer is over it and comes back to where the layout put it
    // once the pointer has left, whether the pointer leaves after the lift or during it. Each
    // step is Enter or Leave, then "." when its animation is run to the end.
    void hoverLiftComesBack_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("leave after the lift") << QStringLiteral("E. L.");
        QTest::newRow("leave during the lift") << QStringLiteral("E L.");
        QTest::newRow("enter again during the fall") << QStringLiteral("E. L E. L.");
        QTest::newRow("two hovers") << QStringLiteral("E. L. E. L.");
    }

    void hoverLiftComesBack()
    {
        QFETCH(QString, steps);
        ShownPage shown;
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(cards(1))}});
        shown.page->updata();
        QVERIFY(shown.show());
        QWidget *surface = pageCards(*shown.page).value(0)->ElevatedCardWidget_5;
        QPropertyAnimation *lift = nullptr;
        // The surface may own several animations, so the one that moves it is picked by the
        // property it animates.
        for (auto *a : surface->findChildren<QPropertyAnimation *>())
            if (a->propertyName() == "pos")
                lift = a;
        QVERIFY(lift);
        // The place the layout gave the card, read before the first hover. The later checks are
        // measured from it, and a lift that took a half-raised position as its start would end
        // somewhere else.
        const QPoint rest = surface->pos();
        bool lifted = false;
        // Spaces match neither branch and only separate the steps. "E L." enters, leaves at once
        // without running the lift, then runs the fall to its end and expects the resting place.
        for (const QChar step : steps) {
            if (step == QLatin1Char('E') || step == QLatin1Char('L')) {
                lifted = step == QLatin1Char('E');
                lifted ? sendEnter(surface) : sendLeave(surface);
            } else if (step == QLatin1Char('.')) {
                // Jumping to the total duration ends the animation within this call, so no event
                // loop or waiting is needed. Steps without a "." leave it unfinished, which is how
                // a pointer that turns back half-way is imitated.
                lift->setCurrentTime(lift->totalDuration());
                QCOMPARE(lift->state(), QAbstractAnimation::Stopped);
                QCOMPARE(surface->pos(), lifted ? rest - QPoint(0, 3) : rest);
            }
        }
        QCOMPARE(surface->pos(), rest);
    }

    // ---- decoration overlay ----

    void withA_data()
    {
        QTest::addColumn<QColor>("c");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("alpha");
        QTest::newRow("above range") << QColor("#f43f5e") << 300 << 255;
        QTest::newRow("below range") << QColor("#f43f5e") << -20 << 0;
        QTest::newRow("in range") << QColor("#8b5cf6") << 128 << 128;
        QTest::newRow("zero") << QColor("#10b981") << 0 << 0;
        QTest::newRow("full") << QColor("#10b981") << 255 << 255;
        // The given alpha replaces the colour's own: 220 is expected, and not 40 scaled by 220 /
        // 255, which would be about 35.
        QTest::newRow("translucent input") << QColor(16, 185, 129, 40) << 220 << 220;
    }

    void withA()
    {
        QFETCH(QColor, c);
        QFETCH(int, a);
        QFETCH(int, alpha);
        // Kept to show that the colour passed in is not altered and that the result is a new one.
        const QColor before = c;
        const QColor out = _withA(c, a);
        QCOMPARE(out.alpha(), alpha);
        QCOMPARE(out.red(), c.red());
        QCOMPARE(out.green(), c.green());
        QCOMPARE(out.blue(), c.blue());
        QCOMPARE(c, before);
    }

    void overlayDefaults()
    {
        QWidget host;
        // Built with the host alone, so these are the default arguments. The feature cards pass
        // their own smaller values, as cardLayout() checks.
        CardDecorOverlay overlay(&host);
        QCOMPARE(overlay.host, &host);
        QCOMPARE(overlay.radius, 16);
        QCOMPARE(overlay.bar_h, 6);
        QCOMPARE(overlay.t, 2);
        QCOMPARE(overlay.c1, QColor("#22d3ee"));
        QCOMPARE(overlay.c2, QColor("#a78bfa"));
        QVERIFY(!overlay._hover);
        QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
        // Makes Qt look through the overlay when it seeks the widget under the pointer, so the
        // host below still gets presses and hover although the overlay covers it.
        QVERIFY(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(host.testAttribute(Qt::WA_Hover));
    }

    void overlayOnHiddenHostShowsWithIt()
    {
        QWidget host;
        host.resize(300, 120);
        // A child made before its parent is shown becomes visible together with it, so no Enter is
        // needed here. The next test covers the other case.
        auto *overlay = new CardDecorOverlay(&host, 10, 2, 1, QColor("#f43f5e"), QColor("#f43f5e"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(overlay->isVisible());
        QVERIFY(!overlay->_hover);
        const QImage img = overlay->grab().toImage();
        QVERIFY(img.pixelColor(150, 1).alpha() > 200);
        QCOMPARE(img.pixelColor(1, 60).alpha(), 0); // no border before the pointer enters
    }

    void overlayOnShownHostWaitsForEnter()
    {
        QWidget host;
        host.resize(300, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Qt does not show a child that is added to a parent already on screen. The overlay
        // therefore stays hidden until the first Enter, which shows it and turns the hover state
        // on.
        auto *overlay = new CardDecorOverlay(&host, 10, 2, 1, QColor("#8b5cf6"), QColor("#8b5cf6"));
        QVERIFY(!overlay->isVisible());
        sendEnter(&host);
        QVERIFY(overlay->isVisible());
        QVERIFY(overlay->_hover);
    }

    // The border shows at once on Enter and goes at once on Leave; the bar stays.
    void hoverBorder()
    {
        QWidget host;
        host.resize(300, 120);
        auto *overlay = new CardDecorOverlay(&host, 10, 2, 1, QColor("#10b981"), QColor("#10b981"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QColor border = _withA(QColor("#10b981"), 220);

        sendEnter(&host);
        QVERIFY(overlay->_hover);
        QImage img = overlay->grab().toImage();
        // On a 300 x 120 host the border runs one pixel in from the edge: columns 1 and 298 and
        // row 118. The top side is not sampled, as the bar fills rows 1 and 2 there.
        for (const QPoint &p : {QPoint(1, 60), QPoint(298, 60), QPoint(150, 118)})
            QVERIFY2(colourDistance(img.pixelColor(p), border) <= 6,
                     qPrintable(QStringLiteral("(%1,%2) %3").arg(p.x()).arg(p.y()).arg(img.pixelColor(p).name(QColor::HexArgb))));
        // The neighbours on both sides of these lines must be fully transparent, so the border is
        // exactly one pixel wide and does not blur into the next column or row.
        for (const QPoint &p : {QPoint(0, 60), QPoint(2, 60), QPoint(297, 60), QPoint(299, 60), QPoint(150, 117), QPoint(150, 119)})
            QCOMPARE(img.pixelColor(p).alpha(), 0);
        // Rounded: the corner pixel lies outside the border's curve.
        QVERIFY(img.pixelColor(1, 1).alpha() < 60);

        sendLeave(&host);
        QVERIFY(!overlay->_hover);
        img = overlay->grab().toImage();
        QCOMPARE(img.pixelColor(1, 60).alpha(), 0);
        QCOMPARE(img.pixelColor(150, 118).alpha(), 0);
        QVERIFY(img.pixelColor(150, 1).alpha() > 200);
    }

    // Bar rows, columns and gradient stops on hosts of several sizes.
    void barPixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("barH");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("alpha");

        const QSize s(300, 120);
        // Gradient from x = 1 to x = 298: stop 0.2 near x = 60, 0.5 near x = 150.
        QTest::newRow("row 1, middle") << s << 0 << 2 << QPoint(149, 1) << 220;
        QTest::newRow("row 2, middle") << s << 0 << 2 << QPoint(149, 2) << 220;
        QTest::newRow("row 0 is free") << s << 0 << 2 << QPoint(149, 0) << 0;
        QTest::newRow("row 3 is free") << s << 0 << 2 << QPoint(149, 3) << 0;
        // Position 0.2 is at 1 + 0.2 x 297 = 60.4 and position 0.8 at 1 + 0.8 x 297 = 238.6. The
        // expected alpha climbs from 0 at the left end over 150 to 220 in the middle and falls in
        // the same way to the right.
        QTest::newRow("stop 0.2") << s << 0 << 2 << QPoint(60, 1) << 150;
        QTest::newRow("stop 0.8") << s << 0 << 2 << QPoint(238, 1) << 150;
        QTest::newRow("left end") << s << 0 << 2 << QPoint(1, 1) << 0;
        QTest::newRow("right end") << s << 0 << 2 << QPoint(298, 1) << 0;
        QTest::newRow("column 0 is free") << s << 0 << 2 << QPoint(0, 1) << 0;
        QTest::newRow("column 299 is free") << s << 0 << 2 << QPoint(299, 1) << 0;
        QTest::newRow("no bar") << s << 10 << 0 << QPoint(149, 1) << 0;
        // A bar of 500 on a host of 120 is cut to the inner area: the last painted row is 118 and
        // row 119 stays free, like row 0 at the top.
        QTest::newRow("bar taller than the host, bottom") << s << 10 << 500 << QPoint(149, 118) << 220;
        QTest::newRow("bar taller than the host, below outer") << s << 10 << 500 << QPoint(149, 119) << 0;
        // A narrow host: column 4 (gradient position 3.5 / 19, alpha 138) lies in the rounded
        // corner near the top and clear of it half-way down.
        QTest::newRow("clipped corner") << QSize(22, 60) << 10 << 500 << QPoint(4, 1) << 0;
        // The middle of column 4 is 3.5 px from the gradient's start at 1, and 3.5 / 19 = 0.184.
        // Between alpha 0 at position 0 and 150 at position 0.2 that gives 150 x 0.184 / 0.2,
        // about 138.
        QTest::newRow("beside the corner") << QSize(22, 60) << 10 << 500 << QPoint(4, 30) << 138;
    }

    void barPixels()
    {
        QFETCH(QSize, size);
        QFETCH(int, radius);
        QFETCH(int, barH);
        QFETCH(QPoint, at);
        QFETCH(int, alpha);
        QWidget host;
        host.resize(size);
        const QColor colour("#8b5cf6");
        // The two colours differ on purpose: the bar has to be drawn in the second one, and the
        // first must not show in it.
        auto *overlay = new CardDecorOverlay(&host, radius, barH, 1, QColor("#22d3ee"), colour);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QColor c = overlay->grab().toImage().pixelColor(at);
        QVERIFY2(qAbs(c.alpha() - alpha) <= 8, qPrintable(c.name(QColor::HexArgb)));
        // A colour stored with a low alpha is rounded coarsely, so red, green and blue are
        // compared only where the bar is fairly opaque. QColor(c.rgb()) drops the alpha, which was
        // checked just above.
        if (alpha > 100)
            QVERIFY2(colourDistance(QColor(c.rgb()), colour) <= 6, qPrintable(c.name()));
    }

    void noBarPaintsNothing()
    {
        QWidget host;
        host.resize(200, 80);
        auto *overlay = new CardDecorOverlay(&host, 10, 0, 1, QColor("#f43f5e"), QColor("#f43f5e"));
        // grab() paints the overlay although neither it nor its host was shown. With a bar height
        // of 0 and no hover there is nothing to draw, so the whole picture must be transparent.
        const QImage img = overlay->grab().toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QCOMPARE(img.pixelColor(x, y).alpha(), 0);
    }

    void geometryFollowsTheHost()
    {
        QWidget window;
        auto *host = new QWidget(&window);
        host->setGeometry(10, 10, 200, 90);
        auto *overlay = new CardDecorOverlay(host, 10, 2, 1, QColor("#f43f5e"), QColor("#f43f5e"));
        QCOMPARE(overlay->geometry(), QRect(0, 0, 200, 90));
        window.resize(500, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        host->resize(300, 120);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 300, 120));
        // The overlay's geometry is relative to the host, so it must stay at 0, 0 when the host
        // moves; only a new size changes it.
        host->move(40, 50);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 300, 120));
    }

    void enterRaisesTheOverlay()
    {
        QWidget host;
        host.resize(200, 80);
        auto *overlay = new CardDecorOverlay(&host, 10, 2, 1, QColor("#f43f5e"), QColor("#f43f5e"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *later = new QWidget(&host);
        later->setGeometry(host.rect());
        later->show();
        // Qt keeps sibling widgets in children() in stacking order, so the last child is the
        // topmost. The widget added later lies above the overlay until Enter raises it.
        QCOMPARE(host.children().last(), later);
        sendEnter(&host);
        QCOMPARE(host.children().last(), overlay);
        // Resizes do not raise.
        auto *again = new QWidget(&host);
        again->show();
        // If a resize raised the overlay too, it would now be last instead of the newest child.
        host.resize(220, 90);
        QCOMPARE(host.children().last(), again);
    }

    void filterPassesEveryEvent_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hoverAfter");
        QTest::newRow("Enter") << int(QEvent::Enter) << true;
        QTest::newRow("Leave") << int(QEvent::Leave) << false;
        QTest::newRow("Resize") << int(QEvent::Resize) << false;
        QTest::newRow("Move") << int(QEvent::Move) << false;
        QTest::newRow("MouseButtonPress") << int(QEvent::MouseButtonPress) << false;
        QTest::newRow("Paint") << int(QEvent::Paint) << false;
    }

    // Calls the filter directly to see its return value: false lets the event go on to the host. A
    // filter that returned true would swallow the host's own hover, paint or press.
    void filterPassesEveryEvent()
    {
        QFETCH(int, type);
        QFETCH(bool, hoverAfter);
        QWidget host;
        QWidget other;
        auto *overlay = new CardDecorOverlay(&host, 10, 2, 1, QColor("#f43f5e"), QColor("#f43f5e"));
        std::unique_ptr<QEvent> ev;
        // Each type is made with the class Qt uses for it, since a receiver may cast the event
        // according to its type. Leave has no class of its own and takes the default branch.
        switch (QEvent::Type(type)) {
        case QEvent::Enter: ev.reset(new QEnterEvent(QPointF(), QPointF(), QPointF())); break;
        case QEvent::Resize: ev.reset(new QResizeEvent(QSize(10, 10), QSize(5, 5))); break;
        case QEvent::Move: ev.reset(new QMoveEvent(QPoint(1, 1), QPoint())); break;
        case QEvent::MouseButtonPress:
            ev.reset(new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                                     Qt::LeftButton, Qt::NoModifier));
            break;
        case QEvent::Paint: ev.reset(new QPaintEvent(QRect(0, 0, 1, 1))); break;
        default: ev.reset(new QEvent(QEvent::Type(type)));
        }
        // Another object's events are not looked at.
        QVERIFY(!overlay->eventFilter(&other, ev.get()));
        // The event comes from a widget that is not the host, so even an Enter must leave the
        // hover state off. The same event is then given for the host, where Enter turns it on.
        QVERIFY(!overlay->_hover);
        QVERIFY(!overlay->eventFilter(&host, ev.get()));
        QCOMPARE(overlay->_hover, hoverAfter);
    }

    // Presses over the bar or the border reach the widget below.
    void overlayTakesNoInput()
    {
        QWidget window;
        window.resize(400, 200);
        auto *host = new PressCounter(&window);
        host->setGeometry(20, 20, 300, 120);
        auto *overlay = new CardDecorOverlay(host, 10, 2, 1, QColor("#f43f5e"), QColor("#f43f5e"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sendEnter(host);
        QVERIFY(overlay->isVisible());
        // childAt() passes over widgets that are transparent for the mouse, so it finds nothing
        // here although the overlay covers this point.
        QCOMPARE(host->childAt(150, 1), nullptr);
        // The host sits at 20, 20, so 170, 21 is its own 150, 1 on the bar, and 21, 80 on the next
        // line is its 1, 60 on the left border.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(170, 21), 600);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(21, 80), 600);
        QCOMPARE(host->presses, 2);
    }

    // ---- what the user sees ----

    void screenshots_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hover");
        QTest::newRow("dark") << Theme::DARK << "homepage_dark.png" << false;
        QTest::newRow("light") << Theme::LIGHT << "homepage_light.png" << false;
        QTest::newRow("dark, pointer on a card") << Theme::DARK << "homepage_dark_hover.png" << true;
        QTest::newRow("light, pointer on a card") << Theme::LIGHT << "homepage_light_hover.png" << true;
    }

    void screenshots()
    {
        QFETCH(Theme, theme);
        QFETCH(QString, name);
        QFETCH(bool, hover);
        setTheme(theme);
        appglobal.app_data = startupData(QJsonObject{{"homeInfo", homeInfo(realisticCards())}});

        StoreStyleWindow window;
        window.setWindowTitle(QStringLiteral("ZelvaroAI"));
        auto *page = new homepageView(&window);
        window.addSubInterface(page, KitIcon::HOME, QStringLiteral("首页"), KitIcon::HOME);
        page->updata();
        window.resize(1280, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<homePageItem *> list = pageCards(*page);
        QCOMPARE(list.size(), 3);
        if (hover) {
            sendEnter(list[1]->ElevatedCardWidget_5);
            // The card has to have finished rising, because the sampling points below are mapped
            // from its position after the picture was taken.
            QTest::qWait(250); // the kit card's lift
        }
        QTest::qWait(100);
        const QImage img = window.grab().toImage();

        // Pictures go to a screenshots folder below ZELVARO_BUILD_DIR, or below the current
        // directory if that variable is not set. The folder is made if needed, and a picture that
        // cannot be written fails the test.
        const QString dir = qEnvironmentVariable("ZELVARO_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(img.save(dir + QLatin1Char('/') + name));

        // Background of the theme, the three bar colours at the tops of the cards.
        const QColor bg = img.pixelColor(img.width() - 5, img.height() - 5);
        if (theme == Theme::DARK)
            QVERIFY2(bg.lightness() < 60, qPrintable(bg.name()));
        else
            QVERIFY2(bg.lightness() > 200, qPrintable(bg.name()));
        const QStringList table{"#f43f5e", "#8b5cf6", "#10b981"};
        for (int i = 0; i < 3; ++i) {
            QWidget *surface = list[i]->ElevatedCardWidget_5;
            const QPoint top = surface->mapTo(&window, QPoint(surface->width() / 2, 1));
            const QColor c = img.pixelColor(top);
            const QColor want(table[i]);
            // The bar is partly transparent, so in the window it is mixed with the card behind it
            // and no exact colour can be expected. The hue survives the mixing well enough to tell
            // the three colours apart, and the saturation rules out a grey pixel.
            QVERIFY2(qAbs(c.hue() - want.hue()) <= 12 && c.saturation() > 90,
                     qPrintable(QStringLiteral("card %1 bar %2").arg(i).arg(c.name())));
            QVERIFY(surface->width() > 200);
        }
        if (hover) {
            QWidget *surface = list[1]->ElevatedCardWidget_5;
            // Column 1 half-way down is on the hover border, the same spot that hoverBorder()
            // checks on a bare host. The middle card has the second colour of the table.
            const QPoint side = surface->mapTo(&window, QPoint(1, surface->height() / 2));
            const QColor c = img.pixelColor(side);
            QVERIFY2(qAbs(c.hue() - QColor("#8b5cf6").hue()) <= 12, qPrintable(c.name()));
        }
    }
};

// Supplies main() with the QApplication that the widgets need. The classes with Q_OBJECT are
// declared in a .cpp file, so their generated code has to be included after them, as the next line
// does.
QTEST_MAIN(TestHomepage)
#include "tst_homepage.moc"
