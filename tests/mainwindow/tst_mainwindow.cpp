// The main window against the stand-in web service and the stand-in local service: the start-up
// data build the pages, the navigation and the title bar; theme changes reach the settings, the
// tray and the bus; the window size reset; the orderly exit stops the service and
// quits about 2 s later; a restart without a launcher tells the user and keeps running; and the
// client program ends with the right message (and token) for every refused start-up answer.

#include "MainWindowTest.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "gui/Message.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/menu.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/config/config.h"
#include "net/NetConfig.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"
#include "resources/resources_rc.h"
#include "service/FrontendListener.h"
#include "service/LocalJob.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/LauncherStandIn.h"
#include "support/ServiceControl.h"
#include "support/SharedState.h"
#include "support/StoredToken.h"
#include "support/TestEnv.h"
#include "support/TestParts.h"
#include "support/WebClient.h"
#include "views/home/AppTray.h"
#include "views/home/MainWindowSize.h"
#include "views/home/homeWindow.h"
#include "views/home/titlebar/SorvicButtons.h"
#include "views/short/pages/shortJobPage.h"
#include "views/speechs/pages/speechsbase.h"
#include "widgets/LoadingWidget.h"
#include "widgets/SettingWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QAbstractButton>
#include <QtTest>

#include <memory>

namespace {

// The texts of the labels of a box.
QString textsOf(QWidget *box)
{
    // findChildren searches at any depth, so labels inside nested widgets are included, hidden or
    // empty ones too. Callers either look for a phrase in the joined text or split it at '|' again
    // to compare whole labels.
    QStringList texts;
    for (QLabel *label : box->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(QLatin1Char('|'));
}

// The texts of a box's visible buttons.
QStringList buttonsOf(QWidget *box)
{
    QStringList texts;
    // isVisibleTo(box) asks whether the button would show if the box did, so the result does not
    // depend on the box being on the screen yet. Buttons with an icon and no text are left out, as
    // are hidden ones.
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(box) && !button->text().isEmpty())
            texts << button->text();
    return texts;
}

// The navigation's bottom items, as "route key:text".
QStringList bottomItems(NavigationBar *nav)
{
    // The items are taken from nav->items in their own order, so comparing the result also checks
    // how the bottom items are arranged. An item with the text 在线客服 under kefunav comes out as
    // "kefunav:在线客服".
    QStringList items;
    for (const auto &item : nav->items) {
        if (item.first != QLatin1String("kefunav") && item.first != QLatin1String("myuser")
            && item.first != QLatin1String("about"))
            continue;
        // An item whose widget is no NavigationPushButton still gives an entry, "key:" with
        // nothing behind it, so that it shows up as a difference in the comparison instead of
        // vanishing from the list.
        auto *button = qobject_cast<NavigationPushButton *>(nav->widget(item.first));
        items << item.first + QLatin1Char(':') + (button ? button->text() : QString());
    }
    return items;
}

// Accepts each modal box that the code under test opens; counts the boxes.
void acceptModalBoxes(QObject *context, int *accepted)
{
    // A modal box keeps its caller inside exec(), so the answer has to come from a timer that the
    // box's own event loop delivers. The timer is a child of context and goes on polling until
    // that object is destroyed.
    auto *timer = new QTimer(context);
    // The set is shared with the lambda because this function returns at once while the timer
    // keeps running.
    auto seen = std::make_shared<QSet<QDialog *>>();
    QObject::connect(timer, &QTimer::timeout, context, [accepted, seen] {
        QDialog *box = runningModalDialog();
        if (box && !seen->contains(box)) {
            // Noted before it is accepted: a box may still be the running modal dialog for some
            // ticks while it closes, and it must be counted once.
            seen->insert(box);
            box->accept();
            ++*accepted;
        }
    });
    timer->start(50);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startUpBuildsTheWindow();
    void themeFromTitleBarAndTray();
    void storedThemeAppliesAtNextStart();
    void screenshotsInBothThemes();
    void everyPageFollowsTheTheme_data();
    void everyPageFollowsTheTheme();
    void noTextClippedAtTheDefaultSize_data();
    void noTextClippedAtTheDefaultSize();
    void windowSizeResetAndStored();
    void noticeThenUpdateOffer();
    void exitStopsServiceThenQuits();
    void noNoticeWhileLeaving_data();
    void noNoticeWhileLeaving();
    void serviceProblemsAreShown_data();
    void serviceProblemsAreShown();
    void serviceStartsAfterModelDownload();
    void restartWithoutLauncherKeepsRunning();
    void restartThroughLauncherAfterHotUpdate();
    void startUpAnswers_data();
    void startUpAnswers();
    void startUpDataRequestedBeforeTheWindow_data();
    void startUpDataRequestedBeforeTheWindow();
    void startUpSwitches_data();
    void startUpSwitches();
    void storedWindowSizeWithinTheScreen_data();
    void storedWindowSizeWithinTheScreen();
    void trayDoubleClickShowsTheWindow();
    void oneSettingsDialogAtATime();
    void exitClosesTheOpenModalDialog();
    void restartAsksWhileAJobRuns();

private:
    bool startWindow();
    void installService();
    QString writeStartup(const std::function<void(QJsonObject &)> &change);

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    // The pointer turns null when the window is destroyed by whatever means, so cleanup can delete
    // it whether a test made a window, lost it or had none.
    QPointer<homeWindow> window;
};

// The environment has to exist before the web client, which is started with it, and before the
// application data folder, which lies inside it. A failure here makes QtTest skip the test
// functions altogether.
void TestMainWindow::initTestCase()
{
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    QVERIFY(QDir().mkpath(appglobal.APPDATA));
}

void TestMainWindow::init()
{
    ZELVARO_TEST_PART_GUARD();
    // Clearing comes first; after the writes below it would take the service path and the token
    // away again.
    RegWindowSettings.clearSettings();
    RegWindowSettings.setValue(QStringLiteral("servicepath"), env->path(QStringLiteral("root")));
    appglobal.token = QStringLiteral("zlv_session_token");
    // The program's global holds the token in plain text while the settings hold it encrypted, so
    // both forms are set from the one value.
    RegWindowSettings.setValue(QStringLiteral("token"), _aesCrypto->encrypt(appglobal.token));
    QVERIFY(!web.control("DELETE", QStringLiteral("/_stub/mode")).isNull());
}

// Runs after a failed row as well. The window goes first, so that no living window sees the shared
// state being reset or its service folder disappear.
void TestMainWindow::cleanup()
{
    delete window;
    resetSharedState();
    QDir(env->path(QStringLiteral("root"))).removeRecursively();
}

// The qualified name is needed: inside the class, plain startWindow means this member. Tests wrap
// the call in QVERIFY, which ends them before they touch a window that did not start.
bool TestMainWindow::startWindow()
{
    return mainwindowtest::startWindow(window);
}

// Installs into the folder that init stored as the service path. Tests that want the service at
// start-up call this before startWindow(). QVERIFY returns from the function it stands in, so a
// failure here ends this helper and is recorded, while the calling test runs on.
void TestMainWindow::installService()
{
    QVERIFY(mainwindowtest::installService(env->path(QStringLiteral("root"))));
}

void TestMainWindow::startUpBuildsTheWindow()
{
    QVERIFY(startWindow());
    // The program's global pointer must name this very window, not just some window.
    QCOMPARE(appglobal.app_self.data(), window.data());
    QCOMPARE(window->windowTitle(), QStringLiteral("ZelvaroAI 智能短视频"));
    // With no size stored, the window opens at 1280 x 800, which is higher than its minimum of
    // 1280 x 720.
    QCOMPARE(window->size(), QSize(1280, 800));

    // Pages in their stack positions, their object names being the route keys.
    QStackedWidget *stack = window->stackedWidget;
    QCOMPARE(stack->count(), 4);
    QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("home_ui"));
    // For this page just the beginning of the name is fixed, so the check is on the prefix and the
    // expected key list below takes the name from the widget itself.
    QVERIFY(stack->widget(1)->objectName().startsWith(QStringLiteral("shortView")));
    QCOMPARE(stack->widget(2)->objectName(), QStringLiteral("myListView"));
    QCOMPARE(stack->widget(3)->objectName(), QStringLiteral("audiotools_ui"));
    QCOMPARE(stack->currentIndex(), 0);

    // The bottom items: customer service, the account with the user's nick, about.
    NavigationBar *nav = window->navigationInterface;
    QStringList keys;
    for (const auto &item : nav->items)
        keys << item.first;
    QCOMPARE(keys, (QStringList{"home_ui", stack->widget(1)->objectName(), "myListView", "audiotools_ui",
                                "kefunav", "myuser", "about"}));
    // The cast gives null for a missing or different widget; the check after it keeps the text
    // comparison from dereferencing that.
    auto *account = qobject_cast<NavigationPushButton *>(nav->widget(QStringLiteral("myuser")));
    QVERIFY(account);
    QCOMPARE(account->text(), QStringLiteral("泽瓦创作者"));

    // The bus switches pages.
    Q_EMIT signalBus.switchTab(2);
    // The stack is read straight after the emit, without waiting, so the page change has to happen
    // within the signal's call. A queued connection would fail here.
    QCOMPARE(stack->currentIndex(), 2);
    Q_EMIT signalBus.homeBtn();
    QCOMPARE(stack->currentIndex(), 1);
    // The stack has positions 0 to 3, so 7 names no page. The request must be ignored: the stack
    // stays at 1, where homeBtn put it.
    Q_EMIT signalBus.switchTab(7);
    QCOMPARE(stack->currentIndex(), 1);

    // Title-bar buttons, tooltips; the service is not installed, so its light stays grey.
    const ClientButtons &bar = window->clientButtons;
    // isVisible() also requires the window itself to be shown, which it is here. startUpSwitches
    // keeps its window hidden and has to ask isHidden() instead.
    QVERIFY(bar.SorvicUrlBtn->isVisible());
    QVERIFY(bar.SorvicQunBtn->isVisible());
    QCOMPARE(bar.SorvicUrlBtn->toolTip(), QStringLiteral("点击访问官网"));
    QCOMPARE(bar.SorvicQunBtn->toolTip(), QStringLiteral("点击加入官方QQ交流群"));
    QCOMPARE(bar.SorvicThemeBtn->toolTip(), QStringLiteral("切换主题"));
    QCOMPARE(bar.SorvicServiceBtn->toolTip(), QStringLiteral("服务状态"));
    QVERIFY(!bar.SorvicServiceBtn->isStatus);
    // Without a browser (nothing opens links offscreen) the web-site and chat-group buttons say so.
    for (TitleBarButton *link : {static_cast<TitleBarButton *>(bar.SorvicUrlBtn), static_cast<TitleBarButton *>(bar.SorvicQunBtn)}) {
        // The notice is expected as soon as the click returns. Each toast is deleted once read, so
        // that the second button's list holds its own notice alone; findChildren returned a list
        // of its own, which the deletions do not disturb.
        link->click();
        QStringList notices;
        for (InfoBar *toast : window->findChildren<InfoBar *>()) {
            notices << toast->content();
            delete toast;
        }
        QCOMPARE(notices, QStringList{QStringLiteral("无法打开该链接")});
    }

    // The fresh token is stored encrypted; a first run starts dark and stores its size.
    QCOMPARE(storedToken(), QStringLiteral("zlv_session_token"));
    // init cleared the settings, so the theme and the size found here were written by the start-up
    // itself.
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("theme")).toString(), QStringLiteral("DARK"));
    QVERIFY(isDarkTheme());
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowWidth")).toInt(), 1280);
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowHeight")).toInt(), 800);

    // The customer-service picture lies in the static folder under the MD5 of its address, once its
    // download (which does not hold up the window) has ended.
    QVERIFY(appglobal.qrurl.endsWith(QStringLiteral(".png")));
    // The path is known at once, but the picture arrives later, so the check repeats until the
    // file decodes as an image. An absent file gives a null QImage.
    QTRY_VERIFY(!QImage(appglobal.qrurl).isNull());
    QCOMPARE(QFileInfo(appglobal.qrurl).absolutePath(), QFileInfo(appglobal.staticdir).absoluteFilePath());

    // The order matters beyond this test: others pick entries by position, 2 for the restart, 3
    // for the settings and 4 for the exit. The theme entry names the theme it would switch to,
    // hence 浅色主题 while the window is dark.
    const QStringList tray{"显示主界面", "浅色主题", "重启客户端", "设置", "退出"};
    QStringList texts;
    for (QAction *a : window->tray->tray_menu->actions())
        texts << a->text();
    QCOMPARE(texts, tray);
    QCOMPARE(window->tray->tray_icon->toolTip(), QStringLiteral("ZelvaroAI"));
}

void TestMainWindow::themeFromTitleBarAndTray()
{
    QVERIFY(startWindow());
    // The spy is attached after the start, so signals sent while the window was being built are
    // not in its count.
    QSignalSpy bus(&signalBus, &MainSignalBus::themeBus);

    // With cleared settings the window starts dark, so this click leads to the light theme. The
    // checks that follow do not wait: the switch has to be complete, settings and tray text
    // included, when click() returns.
    window->clientButtons.SorvicThemeBtn->click();
    QVERIFY(!isDarkTheme());
    QCOMPARE(appglobal.theme, QStringLiteral("LIGHT"));
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("theme")).toString(), QStringLiteral("LIGHT"));
    QCOMPARE(window->tray->tray_menu_theme->text(), QStringLiteral("深色主题"));
    QCOMPARE(window->clientButtons.SorvicThemeBtn->isDarkTheme, false);
    // One switch must send one signal, carrying false for light. The tray's switch below brings
    // the total to 2, so a doubled emission in either path would be noticed.
    QCOMPARE(bus.size(), 1);
    QCOMPARE(bus.last().first().toBool(), false);

    // The tray entry raises the window and switches 200 ms later.
    window->hide();
    // Triggered from a hidden window, so that two effects can be told apart: the window is visible
    // at once, while the theme is still light right after the call and changes later, which is why
    // the dark check waits.
    window->tray->tray_menu_theme->trigger();
    QVERIFY(window->isVisible());
    QVERIFY(!isDarkTheme());
    QTRY_VERIFY(isDarkTheme());
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("theme")).toString(), QStringLiteral("DARK"));
    QCOMPARE(window->tray->tray_menu_theme->text(), QStringLiteral("浅色主题"));
    QCOMPARE(window->clientButtons.SorvicUrlBtn->isDarkTheme, true);
    QCOMPARE(bus.size(), 2);
    QCOMPARE(bus.last().first().toBool(), true);
}

// The settings have to be written before the window is made, since it takes theme and size from
// them while starting.
void TestMainWindow::storedThemeAppliesAtNextStart()
{
    RegWindowSettings.setValue(QStringLiteral("theme"), QStringLiteral("LIGHT"));
    RegWindowSettings.setValue(QStringLiteral("windowWidth"), 1000);
    RegWindowSettings.setValue(QStringLiteral("windowHeight"), 600);
    QVERIFY(startWindow());
    QVERIFY(!isDarkTheme());
    QCOMPARE(window->tray->tray_menu_theme->text(), QStringLiteral("深色主题"));
    // A stored size below the minimum opens at the minimum.
    QCOMPARE(window->size(), QSize(1280, 720));
}

// Writes pictures for a person to look at; the test itself checks that they could be saved, not
// what they show. They go to the build folder, outside the test environment.
void TestMainWindow::screenshotsInBothThemes()
{
    QVERIFY(startWindow());
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(dir));
    QTest::qWait(300);
    QVERIFY(window->grab().save(dir + QStringLiteral("/mainwindow_dark.png")));
    // The stored theme was cleared by init, so the first picture is the dark one and a single
    // toggle gives the light one.
    window->ontoggleTheme();
    QTest::qWait(300);
    QVERIFY(window->grab().save(dir + QStringLiteral("/mainwindow_light.png")));
}

void TestMainWindow::everyPageFollowsTheTheme_data()
{
    QTest::addColumn<QString>("start");
    // Two rows, so that the pages are once built in the light theme and changed to dark, and once
    // the other way round.
    QTest::newRow("light start") << "LIGHT";
    QTest::newRow("dark start") << "DARK";
}

// Each page, shown while the theme changes both ways, lets the window's background of the new
// theme through: the colour most of its area shows is the same on every page, dark in the dark
// theme and light in the light one.
void TestMainWindow::everyPageFollowsTheTheme()
{
    QFETCH(QString, start);
    RegWindowSettings.setValue(QStringLiteral("theme"), start);
    QVERIFY(startWindow());
    QStackedWidget *stack = window->stackedWidget;
    // The stack's rectangle is cut out of a grab of the window, so the picture has the window's
    // background behind the page. Looking at every third pixel in both directions counts about a
    // ninth of them, enough to find the prevailing colour.
    const auto mostColour = [&] {
        const QImage img = window->grab(QRect(stack->mapTo(window, QPoint()), stack->size())).toImage();
        QHash<QRgb, int> count;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                ++count[img.pixel(x, y)];
        // count.value() gives 0 for a colour that was not counted, so the first entry of the hash
        // replaces the start value. Unlike operator[], it inserts nothing, which matters while the
        // hash is being iterated.
        QRgb most = 0;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > count.value(most))
                most = it.key();
        return QColor(most);
    };
    QHash<QString, QSet<QString>> seen; // theme -> the pages' colours
    for (int page = 0; page < stack->count(); ++page) {
        Q_EMIT signalBus.switchTab(page);
        QCOMPARE(stack->currentIndex(), page);
        // Two turns show the page in both themes and leave the theme as it was: from a light start
        // it goes to dark and back to light, so the next page begins under the same conditions.
        for (int turn = 0; turn < 2; ++turn) {
            window->ontoggleTheme();
            // Lets the event loop run, so that posted updates reach the widgets before the picture
            // is taken.
            QTest::qWait(50);
            const QColor bg = mostColour();
            // Lightness runs from 0 to 255. The wide gap between 60 and 200 leaves the exact
            // shades open and still catches a page that kept the other theme's background.
            QVERIFY2(isDarkTheme() ? bg.lightness() < 60 : bg.lightness() > 200,
                     qPrintable(QStringLiteral("page %1, %2: %3").arg(page).arg(appglobal.theme, bg.name())));
            // With four pages, each theme collects four readings. A set keeps equal colours once,
            // so the final check of size 1 means that the pages agree.
            seen[appglobal.theme] << bg.name();
        }
    }
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        QVERIFY2(it.value().size() == 1, qPrintable(it.key() + QLatin1Char(':') + QStringList(it.value().values()).join(QLatin1Char(' '))));
}

void TestMainWindow::noTextClippedAtTheDefaultSize_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("dark") << "DARK";
    QTest::newRow("light") << "LIGHT";
}

// At the window's default size, with the interface fonts, every label and button text shown on
// each page (each tool tab too) has the room it needs: no line is cut at its end or bottom.
void TestMainWindow::noTextClippedAtTheDefaultSize()
{
    QFETCH(QString, start);
    // The fonts must be in place before the window is built, because the widths measured below
    // depend on them.
    platform::installInterfaceFonts();
    RegWindowSettings.setValue(QStringLiteral("theme"), start);
    QVERIFY(startWindow());
    QCOMPARE(window->size(), QSize(1280, 800));
    // Findings are gathered and reported together at the end, so one run names all the clipped
    // texts it found instead of stopping at the first.
    QStringList clipped;
    const auto check = [&](const QString &where) {
        // Delivers pending layout requests first; without this the sizes could be those from
        // before the page was switched.
        QCoreApplication::processEvents();
        for (QLabel *label : window->findChildren<QLabel *>()) {
            // Rich text is skipped, including text that Qt would detect as such, because measuring
            // the markup with font metrics would count the tags as visible characters.
            if (!label->isVisibleTo(window) || label->text().isEmpty() || label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
                continue;
            // The room for the text is the contents rectangle less the label's margin on each
            // side: contents 100 wide with a margin of 4 leave 92.
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const QFontMetrics fm(label->font());
            bool fits;
            if (label->wordWrap()) {
                // A wrapped label is asked what height it needs at its present width. That height
                // covers the label's own margins, so it is compared with the whole label and not
                // with the reduced room.
                fits = label->heightForWidth(label->width()) <= label->height();
            } else {
                const QStringList lines = label->text().split(QLatin1Char('\n'));
                int widest = 0;
                for (const QString &line : lines)
                    widest = std::max(widest, fm.horizontalAdvance(line));
                // Without wrapping, the longest line must fit across and the lines together must
                // fit in height, with one pixel of tolerance: two lines in a font 20 high need 40
                // and still pass in a room of 39.
                fits = widest <= room.width() && int(lines.size()) * fm.height() <= room.height() + 1;
            }
            // Nor cut by what holds it: the part of the label its parents show is as wide as the label.
            const QRect shown = label->visibleRegion().boundingRect();
            // visibleRegion() is clipped by the parents. It is empty for a label scrolled wholly
            // out of view, which is not counted as cut. The finer test below is needed just where
            // part of the label's width is hidden.
            if (fits && !shown.isEmpty() && shown.width() < label->width()) {
                // Works out where the text lies within the room for the label's alignment and
                // reading direction, so that losing blank space is no finding. Left-aligned text
                // 80 wide covers columns 0 to 79 of a room starting at 0; if columns 0 to 149 of
                // the label show, it passes.
                const QRect text = QStyle::alignedRect(label->layoutDirection(), QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                                                       QSize(std::min(room.width(), fm.horizontalAdvance(label->text())), room.height()), room);
                fits = shown.left() <= text.left() && shown.right() >= text.right();
            }
            if (!fits)
                clipped << QStringLiteral("%1: %2 \"%3\" %4x%5").arg(where, label->objectName(), label->text())
                               .arg(label->width()).arg(label->height());
        }
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window) || button->text().isEmpty())
                continue;
            const QFontMetrics fm(button->font());
            // Text plus icon, with no padding or gap between them, is the least a button can need,
            // so whatever is reported really lacks room. A text of 60 with an icon of 16 needs 76
            // and is reported on a button 70 wide.
            const int need = fm.horizontalAdvance(button->text()) + (button->icon().isNull() ? 0 : button->iconSize().width());
            if (need > button->width())
                clipped << QStringLiteral("%1: button \"%2\" %3 < %4").arg(where, button->text()).arg(button->width()).arg(need);
        }
    };
    QStackedWidget *stack = window->stackedWidget;
    for (int page = 0; page < stack->count(); ++page) {
        Q_EMIT signalBus.switchTab(page);
        check(QStringLiteral("page %1").arg(page));
        // The object name decides which page's inner stack is gone through tab by tab, so a stack
        // that another page may hold for its own purposes is left alone.
        if (auto *tools = stack->widget(page)->findChild<QStackedWidget *>())
            if (stack->widget(page)->objectName() == QLatin1String("audiotools_ui"))
                for (int tab = 0; tab < tools->count(); ++tab) {
                    tools->setCurrentIndex(tab);
                    check(QStringLiteral("tools tab %1").arg(tab));
                }
    }
    // Two widgets on one page with the same name, text and size produce identical entries; one is
    // enough in the report.
    clipped.removeDuplicates();
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

// Every size is stored; the settings' size reset ("set_resize") gives 1280 x 800 back. (From a
// maximised window, and ✕: tst_windowbuttons, on X.)
void TestMainWindow::windowSizeResetAndStored()
{
    QVERIFY(startWindow());
    // The settings are read straight after resize(), so the window has to store its size while
    // handling the resize and not after a delay.
    window->resize(1400, 900);
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowWidth")).toInt(), 1400);
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowHeight")).toInt(), 900);
    Q_EMIT signalBus.mainSignal(QStringLiteral("set_resize"));
    QCOMPARE(window->size(), QSize(1280, 800));
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowWidth")).toInt(), 1280);
}

void TestMainWindow::noticeThenUpdateOffer()
{
    const QString file = writeStartup([](QJsonObject &data) {
        // value() returns a copy. Changing the nested object has no effect on data until it is
        // inserted again, hence the pattern of taking out, changing and putting back for both
        // entries.
        QJsonObject notice = data.value(QStringLiteral("homeMessage")).toObject();
        notice.insert(QStringLiteral("show"), true);
        notice.insert(QStringLiteral("openurl"), QString());
        data.insert(QStringLiteral("homeMessage"), notice);
        QJsonObject offer = data.value(QStringLiteral("appUpdate")).toObject();
        offer.insert(QStringLiteral("show"), true);
        data.insert(QStringLiteral("appUpdate"), offer);
    });
    standin::StandinProcess stub;
    QVERIFY2(stub.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                        {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca"),
                         QStringLiteral("--startup"), file}),
             qPrintable(stub.errorString()));
    appglobal.host = stub.url().toString(QUrl::StripTrailingSlash);
    auto restore = qScopeGuard([this] { appglobal.host = web.url().toString(QUrl::StripTrailingSlash); });

    // The boxes run their own event loops: a timer notes them and answers from inside. Esc does
    // not close the notice.
    QStringList boxes;
    bool escKept = false;
    QPointer<QDialog> current;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QDialog *box = runningModalDialog();
        if (!box || box == current)
            return;
        // A box that has been accepted can remain the running modal dialog while it fades out.
        // Remembering it keeps later ticks from noting and answering it twice. The pointer turns
        // null if the box is deleted.
        current = box;
        boxes << textsOf(box);
        if (boxes.size() == 1) {
            QTest::keyClick(box, Qt::Key_Escape);
            QTest::qWait(500); // longer than a closing box's fade-out
            // current is tested first: had Esc closed and deleted the box, it would be null and
            // the rest, which uses the box, would not be evaluated.
            escKept = current && box->isVisible() && runningModalDialog() == box;
        }
        box->accept();
    });
    // The watch starts before the window, because a box opened during the start-up would hold
    // startWindow() until something answers it.
    watch.start(20);
    QVERIFY(startWindow());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 2, 10000);
    watch.stop();
    // The order of the list is the order in which the boxes opened, so index 0 being the notice
    // and index 1 the offer also shows that they come one after the other.
    QVERIFY2(boxes.at(0).contains(QStringLiteral("公告")) && boxes.at(0).contains(QStringLiteral("ZelvaroAI 1.4.0 已发布")),
             qPrintable(boxes.at(0)));
    QVERIFY(escKept);
    QVERIFY2(boxes.at(1).contains(QStringLiteral("发现新版本 1.4.1")), qPrintable(boxes.at(1)));
    QVERIFY(window->isVisible());
}

void TestMainWindow::exitStopsServiceThenQuits()
{
    // The package has to be in place, and the stub's mode in the environment that child processes
    // inherit, before the window starts the service.
    installService();
    // A service that does not end on the request leaves its pipe's socket to the program.
    qputenv("ZELVARO_SERVICESTUB_MODE", "ignore-term");
    auto restore = qScopeGuard([] { qunsetenv("ZELVARO_SERVICESTUB_MODE"); });
    QVERIFY(startWindow());
    // The light turns on once the service is up. Leaving earlier would test an exit without a
    // running service.
    QTRY_VERIFY_WITH_TIMEOUT(window->clientButtons.SorvicServiceBtn->isStatus, 20000);
    QVERIFY(window->controller()->serviceObject());
    QVERIFY(window->controller()->pipeListener());
    // The pid and the existence of the pipe are taken before the exit: afterwards the service
    // object may be gone, and their absence proves something only if they were there.
    const qint64 pid = window->controller()->serviceObject()->processPid;
    QVERIFY(platform::isProcessAlive(pid));
    QVERIFY(QFileInfo(localservice::pipePath()).exists());

    int accepted = 0;
    acceptModalBoxes(window, &accepted);
    // The three results start out as failures. If the delayed call below did not run, the checks
    // after the event loop would fail instead of passing unnoticed.
    bool overlay = false;
    QString overlayText;
    bool serviceAlive = true;
    QElapsedTimer sinceExit;
    // Delayed until exec() is running, because quitting an application whose event loop has not
    // started has no effect.
    QTimer::singleShot(0, window, [&] {
        // trigger() returns after the question has been answered, so the clock started next
        // measures from the confirmation and leaves out the time the box was open.
        window->tray->tray_menu->actions().at(4)->trigger(); // "退出", confirmed by the box above
        sinceExit.start();
        overlay = window->loading->isVisible();
        overlayText = window->loading->BodyLabel->text();
        QTimer::singleShot(500, window, [&] { // after the overlay's fade-in
            const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
            QDir().mkpath(dir);
            window->grab().save(dir + QStringLiteral("/mainwindow_exiting.png"));
        });
        // Ended (a zombie until its QProcess reaps it has no executable any more).
        serviceAlive = !platform::processExecutable(pid).isEmpty();
    });
    // Ends the loop if the exit does not. With a pause of 2 s the time check below allows less
    // than 4 s, so a loop ended by this timer would still fail the test.
    QTimer::singleShot(15000, qApp, &QCoreApplication::quit); // safety net
    QCoreApplication::exec();
    const qint64 quitAfter = sinceExit.elapsed();

    QCOMPARE(accepted, 1);
    QVERIFY(overlay);
    QCOMPARE(overlayText, QStringLiteral("正在退出"));
    QVERIFY(!serviceAlive);
    QVERIFY(!QFileInfo(localservice::pipePath()).exists()); // the service's pipe went with it
    // The exit's pause (2 s unless shortened); a coarse timer may fire up to 5 % early.
    const int pause = AppController::exitDelayMs();
    // For a pause of 2000 ms the accepted times run from 1900 up to, but not including, 4000. The
    // lower bound shows that the pause was kept, the upper one that the exit itself ended the
    // loop.
    QVERIFY2(quitAfter >= pause * 95 / 100 && quitAfter < pause + 2000, qPrintable(QString::number(quitAfter)));
    QVERIFY(appglobal.showExiting);
}

// The exit or the log-out during a job: the job ends with the service the program ended itself,
// and nothing tells the user about it while the window goes.
void TestMainWindow::noNoticeWhileLeaving_data()
{
    QTest::addColumn<QString>("page"); // whose job runs: "tool" or "short"
    QTest::addColumn<QString>("how");  // "退出" (the tray's, confirmed) or "注销登录" (the log-out's signal)
    QTest::newRow("退出 during a tool job") << "tool" << "退出";
    QTest::newRow("注销登录 during a short-video job") << "short" << "注销登录";
}

// Starts a job that cannot finish, leaves the program and records the toasts that appear on the
// way. Both ways out and both kinds of page go through the same checks.
void TestMainWindow::noNoticeWhileLeaving()
{
    QFETCH(QString, page);
    QFETCH(QString, how);
    installService();
    setServiceModes(QStringLiteral("ignore-term"));
    auto restore = qScopeGuard([] { qunsetenv("ZELVARO_SERVICESTUB_MODE"); });
    QVERIFY(startWindow());
    QTRY_VERIFY_WITH_TIMEOUT(window->clientButtons.SorvicServiceBtn->isStatus, 20000);
    // With its answer held back, the job is still running when the exit begins.
    serviceControl("POST", QStringLiteral("/_stub/answer"), JsonValue::object({{"hold", true}}));
    LocalJob *job = page == QLatin1String("tool") ? window->findChildren<speechsBaseView *>().first()->job
                                                  : window->findChildren<shortJobPage *>().first()->job;
    QVERIFY(job);
    job->take();
    job->post(page == QLatin1String("tool") ? QStringLiteral("/v1/getaudio") : QStringLiteral("/v1/getshort"),
              JsonValue::object({{"name", "mp4_to_yasuo"}}));
    // Waits until the service has received the job. Otherwise the exit could overtake the request
    // and there would be no job for it to end.
    QTRY_COMPARE(serviceControl("GET", QStringLiteral("/_stub/jobs")).size(), 1);
    // Toasts left from the start-up are removed, so that the ones noted below belong to the
    // leaving.
    qDeleteAll(window->findChildren<InfoBar *>());

    int accepted = 0;
    acceptModalBoxes(window, &accepted); // the exit's question
    QStringList notices;
    // A toast stays up for many ticks; remembering it by its address notes its text once.
    QSet<InfoBar *> seen;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        for (InfoBar *toast : window->findChildren<InfoBar *>())
            if (!seen.contains(toast)) {
                seen.insert(toast);
                notices << toast->content();
            }
    });
    // Polls more often than the other watches, so that a toast which is up for just a moment is
    // still caught.
    watch.start(10);
    // The tray entry asks first and is answered by acceptModalBoxes; the log-out's signal is sent
    // directly on the bus. Both are delayed so that they happen inside exec().
    QTimer::singleShot(0, window, [&] {
        if (how == QLatin1String("退出"))
            window->tray->tray_menu->actions().at(4)->trigger();
        else
            Q_EMIT signalBus.appexit();
    });
    QTimer::singleShot(15000, qApp, &QCoreApplication::quit); // safety net
    QCoreApplication::exec();
    watch.stop();

    QVERIFY(appglobal.showExiting);
    // The job can still be asked here, because the window that owns its page is not deleted until
    // cleanup.
    QVERIFY(!job->running()); // it ended with the service
    QVERIFY(appglobal.runjobtitle.isEmpty());
    QVERIFY2(notices.isEmpty(), qPrintable(notices.join(QLatin1Char('|'))));
    QVERIFY(!QFileInfo(localservice::pipePath()).exists());
}

void TestMainWindow::serviceProblemsAreShown_data()
{
    QTest::addColumn<bool>("withProgram");
    QTest::addColumn<QString>("stubMode");
    QTest::addColumn<bool>("wasUp");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lightSays"); // a click on the status light afterwards
    // Shared by the rows whose program is present: there the box and a later click on the light
    // must give the same text. Without the program the two differ, and the light has a text of its
    // own.
    const QString failed = QStringLiteral("推理服务启动失败，请联系客服解决。");
    // A package without its program counts as not installed.
    QTest::newRow("program missing") << false << "" << false << "服务端文件缺失，请检查是否被杀毒拦截或下载不完整。"
                                     << "推理服务正在启动";
    // The one row in which the service gets as far as an answer, so the light must have been on
    // for a while before the failure turns it off again.
    QTest::newRow("ends after its first answer") << true << "exit-after-ping" << true << failed << failed;
    QTest::newRow("never starts") << true << "exit-at-start" << false << failed << failed;
}

void TestMainWindow::serviceProblemsAreShown()
{
    QFETCH(bool, withProgram);
    QFETCH(QString, stubMode);
    QFETCH(bool, wasUp);
    QFETCH(QString, message);
    QFETCH(QString, lightSays);
    installService();
    // Removes the executable from an otherwise complete installation, before the window looks for
    // it.
    if (!withProgram)
        QVERIFY(QFile::remove(env->path(QStringLiteral("root/service/core/ZelvaroService"))));
    qputenv("ZELVARO_SERVICESTUB_MODE", stubMode.toUtf8());
    auto restore = qScopeGuard([] { qunsetenv("ZELVARO_SERVICESTUB_MODE"); });

    // The box runs its own event loop: a timer watches and answers it from inside.
    bool sawGreen = false;
    // An empty text means that no box has been seen yet. It serves both as the condition the test
    // waits for and as the guard that makes the watch answer the first box alone.
    QString shown;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // The watch is already running while the window is being made, so the pointer may still be
        // null. The light's state is latched, because by the time the box appears it may have gone
        // out again.
        if (window)
            sawGreen = sawGreen || window->clientButtons.SorvicServiceBtn->isStatus;
        if (QDialog *box = runningModalDialog(); box && shown.isEmpty()) {
            shown = textsOf(box);
            box->accept();
        }
    });
    watch.start(20);
    QVERIFY(startWindow());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
    watch.stop();
    QVERIFY2(shown.contains(message), qPrintable(shown));
    // Checks both directions: the light must have been on where the service came up, and must not
    // have been seen on where it did not.
    QCOMPARE(sawGreen, wasUp);
    QVERIFY(!window->clientButtons.SorvicServiceBtn->isStatus);
    QVERIFY(!appglobal.servicestatus);

    // A tip from the start-up may still exist. With the old ones deleted, the single tip found
    // after the click is the click's own.
    qDeleteAll(window->findChildren<TeachingTip *>());
    window->clientButtons.SorvicServiceBtn->click();
    const QList<TeachingTip *> tips = window->findChildren<TeachingTip *>();
    QCOMPARE(tips.size(), 1);
    // Splitting the text first makes this a comparison with a whole label, whereas the box above
    // just has to contain its message.
    QVERIFY2(textsOf(tips.first()).split(QLatin1Char('|')).contains(lightSays), qPrintable(textsOf(tips.first())));
}

void TestMainWindow::serviceStartsAfterModelDownload()
{
    QVERIFY(startWindow());
    // Gives the program time to try a start, so that the absence of a service object means more
    // than that it had not come that far.
    QTest::qWait(500);
    QVERIFY(!window->controller()->serviceObject());
    // The model download installs the package and raises its signal; the service follows.
    installService();
    // Nothing is downloaded here: the package is copied into place and the signal sent by hand, in
    // the order the program sees them after a real download.
    Q_EMIT signalBus.modeldowndone();
    QTRY_VERIFY_WITH_TIMEOUT(window->clientButtons.SorvicServiceBtn->isStatus, 20000);
    QVERIFY(appglobal.ffmpeg_dir.endsWith(QStringLiteral("/service/core/_internal/ffmpeg/bin")));
    // The folder must stand at the very front of this process's PATH, so that its programs are
    // found ahead of others with the same name in the folders behind it.
    QVERIFY(qEnvironmentVariable("PATH").startsWith(appglobal.ffmpeg_dir));
}

void TestMainWindow::restartWithoutLauncherKeepsRunning()
{
    // The test program has no launcher beside its folder.
    QVERIFY(!QFileInfo::exists(AppController::launcherPath()));
    QVERIFY(startWindow());
    int accepted = 0;
    // Has to be set up before the restart is asked for, since that call does not return until its
    // message has been answered.
    acceptModalBoxes(window, &accepted);
    // The call reports false when it could not restart. The single box is the message about the
    // launcher: no job is running, so no question comes before it.
    QVERIFY(!window->controller()->start_on_click_restart());
    QCOMPARE(accepted, 1);
    QVERIFY(window->isVisible());
}

void TestMainWindow::restartThroughLauncherAfterHotUpdate()
{
    // An install tree of its own: the client, and beside its folder a launcher that notes how it
    // was started.
    const QString dist = env->path(QStringLiteral("dist"));
    QVERIFY(QDir().mkpath(dist + QStringLiteral("/drivers")));
    // The program is copied, not linked: on Linux a program learns its own folder from the
    // resolved path of its executable, and a link would lead it back to the build tree instead of
    // this one.
    const QString built = TestEnv::buildDir() + QStringLiteral("/dist/drivers/");
    QVERIFY(QFile::copy(built + QStringLiteral("ZelvaroApp"), dist + QStringLiteral("/drivers/ZelvaroApp")));
    QVERIFY(QFile::copy(built + QStringLiteral("zelvaro.json"), dist + QStringLiteral("/drivers/zelvaro.json")));
    const QString noted = env->path(QStringLiteral("launcher-args.txt"));
    QFile launcher(dist + QStringLiteral("/ZelvaroAI"));
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    // The script writes its working folder and then its arguments, one per row, into the noted
    // file. arg() fills in %1 and leaves the shell's %s alone, since a place marker for it needs a
    // digit.
    launcher.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '%1'\n").arg(noted).toUtf8());
    // Closing writes out the buffered text and ends the write access; Linux refuses to execute a
    // file that is still open for writing.
    launcher.close();
    QVERIFY(launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The installed service gets one new file, and the offer asks for a restart.
    installService();
    // The folder repeats the layout of the installed service from core downwards, so the new file
    // is expected under root/service at the same relative place, where it is looked for at the
    // end.
    const QString offered = env->path(QStringLiteral("offer/core/_internal"));
    QVERIFY(QDir().mkpath(offered));
    QFile file(offered + QStringLiteral("/notice.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"version\": 1410}\n");
    file.close();
    standin::StandinProcess stub;
    QVERIFY2(stub.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                        {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca"),
                         QStringLiteral("--upservice-dir"), env->path(QStringLiteral("offer")),
                         QStringLiteral("--upservice-show"), QStringLiteral("--upservice-restart")}),
             qPrintable(stub.errorString()));

    QProcess client;
    QProcessEnvironment e = env->processEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("ZELVARO_WEB_HOST"), stub.url().toString(QUrl::StripTrailingSlash));
    client.setProcessEnvironment(e);
    // The folder the launcher reports must be its own, not this one, so a working folder simply
    // passed on to it would be noticed.
    client.setWorkingDirectory(env->path()); // the working folder does not matter
    client.start(dist + QStringLiteral("/drivers/ZelvaroApp"), {QString::number(QCoreApplication::applicationPid())});
    QVERIFY(client.waitForStarted());
    // Read while the client is running; QProcess reports 0 once it has finished, and the number is
    // needed for the --wait-pid comparison.
    const qint64 pid = client.processId();
    QVERIFY(client.waitForFinished(30000));
    QCOMPARE(client.exitCode(), 0);

    // The launcher is a process of its own and may write after the client has ended. The shell
    // creates the file before filling it, so the wait is for content and not for mere existence.
    QTRY_VERIFY(QFileInfo(noted).size() > 0);
    QFile args(noted);
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).trimmed().split(QLatin1Char('\n'));
    // Three rows are expected: the launcher's folder in canonical form, the relaunch switch, and
    // the pid of the client that is to end first, for example --wait-pid=4711.
    QCOMPARE(lines, (QStringList{QFileInfo(dist).canonicalFilePath(), QStringLiteral("--relaunch"),
                                 QStringLiteral("--wait-pid=%1").arg(pid)}));
    QVERIFY(QFileInfo::exists(env->path(QStringLiteral("root/service/core/_internal/notice.json"))));
    QVERIFY(env->messageBoxes().isEmpty());
    // The client must not leave a service of this root running behind it; the search is limited to
    // that folder, so services elsewhere do not count.
    QVERIFY(platform::findProcessesByName(QStringLiteral("ZelvaroService"), env->path(QStringLiteral("root"))).isEmpty());
}

QString TestMainWindow::writeStartup(const std::function<void(QJsonObject &)> &change)
{
    QFile in(TestEnv::sourceDir() + QStringLiteral("/tools/webstub/startup.json"));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
    change(data);
    // The counter numbers the files startup-1.json, startup-2.json and so on across the whole run,
    // so no test overwrites the file another one wrote.
    static int n = 0;
    const QString path = env->path(QStringLiteral("startup-%1.json").arg(++n));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(QJsonDocument(data).toJson());
    return path;
}

void TestMainWindow::startUpAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("startup");  // "", "no-showKefu", "no-userInfo"
    QTest::addColumn<QString>("message");  // expected system box; "*" for the error-log box; "" none
    // The stored token survives where the server gave no verdict on the login: code 0, no answer,
    // a gateway error. It is dropped on a refusal and where the answer holds no usable user data.
    // The last two rows keep it although their data is incomplete.
    QTest::addColumn<bool>("tokenKept");
    QTest::addColumn<bool>("keepsRunning");

    QTest::newRow("code 0") << "code0" << "" << "获取软件数据失败，请检查网络是否正常。" << true << false;
    QTest::newRow("1003 with msg") << "refuse" << "" << "账号已在其他设备登录，请重新登录。" << false << false;
    QTest::newRow("1003 without msg") << "refuse-silent" << "" << "" << false << false;
    QTest::newRow("userInfo without token") << "notoken" << "" << "登录已失效，请重新登录！" << false << false;
    QTest::newRow("empty data") << "empty" << "" << "success" << false << false;
    QTest::newRow("undecryptable data") << "garbage" << "" << "success" << false << false;
    QTest::newRow("no answer") << "stall" << "" << "软件信息获取失败，请重试" << true << false;
    QTest::newRow("bad gateway") << "html502" << "" << "软件信息获取失败，请重试" << true << false;
    QTest::newRow("appInfo without showKefu") << "ok" << "no-showKefu" << "*" << true << false;
    // The only row in which the client goes on, so it is also the one that has to be ended by the
    // test.
    QTest::newRow("data without userInfo") << "ok" << "no-userInfo" << "" << true << true;
}

void TestMainWindow::startUpAnswers()
{
    QFETCH(QString, mode);
    QFETCH(QString, startup);
    QFETCH(QString, message);
    QFETCH(bool, tokenKept);
    QFETCH(bool, keepsRunning);

    QStringList args{QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca"),
                     QStringLiteral("--mode"), QStringLiteral("getdata=") + mode};
    if (!startup.isEmpty()) {
        const QString file = writeStartup([&](QJsonObject &data) {
            if (startup == QLatin1String("no-showKefu")) {
                QJsonObject appInfo = data.value(QStringLiteral("appInfo")).toObject();
                appInfo.remove(QStringLiteral("showKefu"));
                data.insert(QStringLiteral("appInfo"), appInfo);
            } else {
                data.remove(QStringLiteral("userInfo"));
            }
        });
        QVERIFY(!file.isEmpty());
        args << QStringLiteral("--startup") << file;
    }
    standin::StandinProcess stub;
    QVERIFY2(stub.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")), args), qPrintable(stub.errorString()));
    // The environment is shared by all rows, so the boxes logged by an earlier client have to go
    // before this one's are counted.
    QFile::remove(env->path(QStringLiteral("msgbox.log")));

    QProcess client;
    QProcessEnvironment e = env->processEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("ZELVARO_WEB_HOST"), stub.url().toString(QUrl::StripTrailingSlash));
    // Shortens the client's wait to 400 ms for the server that does not answer, so the row ends
    // well within the 20 s allowed below. The other rows keep the usual timeout.
    if (mode == QLatin1String("stall"))
        e.insert(QStringLiteral("ZELVARO_WEB_TIMEOUT_MS"), QStringLiteral("400"));
    client.setProcessEnvironment(e);
    // The client ends its launcher when its main window shows.
    LauncherStandIn launcher;
    QVERIFY(launcher.start(env->path(QStringLiteral("launcher"))));
    client.start(TestEnv::buildDir() + QStringLiteral("/dist/drivers/ZelvaroApp"), {launcher.pidArgument()});
    QVERIFY(client.waitForStarted());
    if (keepsRunning) {
        QVERIFY(launcher.waitForWindow());
        QCOMPARE(client.state(), QProcess::Running);
        client.kill();
        client.waitForFinished();
    } else {
        QVERIFY(client.waitForFinished(20000));
        // The exit status tells a crash from an orderly end. A refused start-up is an orderly end
        // too, with exit code 0.
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
    }

    const QList<QPair<QString, QString>> boxes = env->messageBoxes();
    if (message.isEmpty()) {
        QVERIFY(boxes.isEmpty());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().first, QStringLiteral("ZelvaroAI"));
        // The text ends in an ID that differs from run to run, so just its fixed beginning is
        // compared.
        if (message == QLatin1String("*"))
            QVERIFY2(boxes.first().second.startsWith(QStringLiteral("运行出错，错误日志ID：")), qPrintable(boxes.first().second));
        else
            QCOMPARE(boxes.first().second, message);
    }
    // Client and test use the same stored settings, so the token that init wrote shows here what
    // the client did to it.
    QCOMPARE(storedToken().isEmpty(), !tokenKept);
}

void TestMainWindow::startUpDataRequestedBeforeTheWindow_data()
{
    QTest::addColumn<bool>("answerFirst");
    QTest::newRow("answer while the window is made") << false;
    QTest::newRow("answer before the window exists") << true;
}

// The request goes out before the window is built; the window takes it and its answer, and
// sends no second one.
void TestMainWindow::startUpDataRequestedBeforeTheWindow()
{
    QFETCH(bool, answerFirst);
    // Drops the requests recorded so far, so that the count at the end starts from this test.
    QVERIFY(!web.control("DELETE", QStringLiteral("/_stub/checks")).isNull());
    RegWindowSettings.setValue(QStringLiteral("theme"), QStringLiteral("LIGHT"));
    auto getdata = [this] {
        QJsonArray found;
        for (const QJsonValue &c : web.control("GET", QStringLiteral("/_stub/checks")).array())
            if (c[QStringLiteral("path")].toString().endsWith(QStringLiteral("/api/info/getdata")))
                found.append(c);
        return found;
    };

    // LIGHT was stored before this call because the request carries the theme with it; the last
    // check reads it back from what the server received.
    homeWindow::request_startup_data();
    if (answerFirst) {
        // Waits until the server has seen the request, which shows that it goes out without a
        // window.
        QTRY_COMPARE_WITH_TIMEOUT(getdata().size(), 1, 10000);
        QTest::qWait(300); // the answer reaches the GUI thread with no window to take it
    }
    QVERIFY(startWindow());
    QCOMPARE(window->windowTitle(), QStringLiteral("ZelvaroAI 智能短视频"));
    QVERIFY(!isDarkTheme());
    QCOMPARE(storedToken(), QStringLiteral("zlv_session_token"));

    const QJsonArray sent = getdata();
    // One request in total, although the window was started afterwards: it must have used the
    // early answer. The title and the stored token above show that the answer arrived.
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first()[QStringLiteral("ok")].toBool());
    QCOMPARE(sent.first()[QStringLiteral("values")][QStringLiteral("theme")].toString(), QStringLiteral("LIGHT"));
}

// The start-up data's switches for the title-bar buttons and the bottom navigation items, applied
// through the controller as the answer's handler applies them.
void TestMainWindow::startUpSwitches_data()
{
    QTest::addColumn<QJsonObject>("appInfo");  // members replacing the stand-in's
    QTest::addColumn<QJsonValue>("nick");      // Undefined: no `nick` entry
    QTest::addColumn<bool>("urlShown");
    QTest::addColumn<bool>("qunShown");
    QTest::addColumn<QStringList>("bottom");

    const QString about = QStringLiteral("about:关于"), kefu = QStringLiteral("kefunav:在线客服");
    const QString account = QStringLiteral("myuser:泽瓦创作者");
    QTest::newRow("everything shown") << QJsonObject{} << QJsonValue("泽瓦创作者") << true << true
                                      << QStringList{kefu, account, about};
    QTest::newRow("showqun off") << QJsonObject{{"showqun", false}} << QJsonValue("泽瓦创作者") << true << false
                                 << QStringList{kefu, account, about};
    // The number 0 counts as off just as false does. The two switches act on different places: one
    // on the title bar, the other on the bottom items.
    QTest::newRow("showurl off, showKefu 0") << QJsonObject{{"showurl", 0}, {"showKefu", 0}} << QJsonValue("泽瓦创作者")
                                             << false << true << QStringList{account, about};
    // The privacy switch wins over showurl being on. It takes away the web-site button and the
    // account item, while the chat-group button and customer service stay.
    QTest::newRow("hideprivacy over showurl") << QJsonObject{{"hideprivacy", true}, {"showurl", true}}
                                              << QJsonValue("泽瓦创作者") << false << true << QStringList{kefu, about};
    // A nick that is absent and one that is null are different cases: without the entry the
    // account item reads 登录, with a null it is not there at all.
    QTest::newRow("no nick") << QJsonObject{{"showKefu", ""}} << QJsonValue(QJsonValue::Undefined) << true << true
                             << QStringList{QStringLiteral("myuser:登录"), about};
    QTest::newRow("null nick") << QJsonObject{} << QJsonValue(QJsonValue::Null) << true << true
                               << QStringList{kefu, about};
}

void TestMainWindow::startUpSwitches()
{
    QFETCH(QJsonObject, appInfo);
    QFETCH(QJsonValue, nick);
    QFETCH(bool, urlShown);
    QFETCH(bool, qunShown);
    QFETCH(QStringList, bottom);

    QFile in(TestEnv::sourceDir() + QStringLiteral("/tools/webstub/startup.json"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
    QJsonObject app = data.value(QStringLiteral("appInfo")).toObject();
    for (auto it = appInfo.begin(); it != appInfo.end(); ++it)
        app.insert(it.key(), it.value());
    data.insert(QStringLiteral("appInfo"), app);
    QJsonObject user = data.value(QStringLiteral("userInfo")).toObject();
    // The answer needs a token here, because an answer whose user data has none ends in the
    // message that the login has expired.
    user.insert(QStringLiteral("token"), QStringLiteral("zlv_session_token"));
    if (nick.isUndefined())
        user.remove(QStringLiteral("nick"));
    else
        user.insert(QStringLiteral("nick"), nick);
    data.insert(QStringLiteral("userInfo"), user);

    // Built directly and kept hidden, so the handler can be given its answer by hand. It is stored
    // in the member so that cleanup deletes it.
    window = new homeWindow;
    window->hide();
    window->controller()->_on_http_ok(JsonValue::fromQJson(QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", data}}));
    QCOMPARE(window->windowTitle(), app.value(QStringLiteral("appname")).toString());
    // isHidden() reports whether the button itself was hidden. isVisible() would be false for all
    // of them, as the window is not shown.
    QCOMPARE(!window->clientButtons.SorvicUrlBtn->isHidden(), urlShown);
    QCOMPARE(!window->clientButtons.SorvicQunBtn->isHidden(), qunShown);
    QVERIFY(!window->clientButtons.SorvicThemeBtn->isHidden());
    QVERIFY(!window->clientButtons.SorvicServiceBtn->isHidden());
    QCOMPARE(bottomItems(window->navigationInterface), bottom);
}

// A stored size opens within the screen's available area and no smaller than the minimum; a
// damaged one (the largest number the store holds) no longer asks for a window of gigabytes.
void TestMainWindow::storedWindowSizeWithinTheScreen_data()
{
    // The columns are variants because the store may hold an int, a larger number or a text, and
    // the window has to cope with each kind.
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    QTest::newRow("0x7FFFFFFF") << QVariant(0x7FFFFFFF) << QVariant(0x7FFFFFFF);
    // 4294967295 is 0xFFFFFFFF and does not fit into an int, so the value is stored as 64 bits.
    // The height of 0 tests the lower limit in the same row.
    QTest::newRow("4294967295 by 0") << QVariant::fromValue(qint64(4294967295LL)) << QVariant(0);
    QTest::newRow("None") << QVariant(QStringLiteral("None")) << QVariant(600);
}

void TestMainWindow::storedWindowSizeWithinTheScreen()
{
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    RegWindowSettings.setValue(QStringLiteral("theme"), QStringLiteral("DARK"));
    RegWindowSettings.setValue(QStringLiteral("windowWidth"), width);
    RegWindowSettings.setValue(QStringLiteral("windowHeight"), height);
    QVERIFY(startWindow());
    const QSize room = QGuiApplication::screens().first()->availableGeometry().size();
    // The upper limit is the larger of the minimum and the available area: on a screen narrower
    // than 1280 the window may still be 1280 wide.
    QVERIFY2(window->width() <= qMax(1280, room.width()) && window->height() <= qMax(720, room.height()),
             qPrintable(QStringLiteral("%1x%2").arg(window->width()).arg(window->height())));
    QVERIFY(window->width() >= 1280 && window->height() >= 720);
    // The first size is the stored one, the second the available area. These four cases run
    // through the rule: far too large is cut to the area, a fitting size stays, negative or zero
    // is raised to 1280 x 720, and 1400 x 900 in 1366 x 728 is cut in both directions.
    QCOMPARE(MainWindowSize::openingSize(QSize(0x7FFFFFFF, 0x7FFFFFFF), QSize(1920, 1040)), QSize(1920, 1040));
    QCOMPARE(MainWindowSize::openingSize(QSize(1400, 900), QSize(1920, 1040)), QSize(1400, 900));
    QCOMPARE(MainWindowSize::openingSize(QSize(-5, 0), QSize(1920, 1040)), QSize(1280, 720));
    QCOMPARE(MainWindowSize::openingSize(QSize(1400, 900), QSize(1366, 728)), QSize(1366, 728));
}

// A double click on the tray icon brings the window back; a single click does nothing (no tray on
// the session bus here: tst_wayland clicks the icon of one).
void TestMainWindow::trayDoubleClickShowsTheWindow()
{
    QVERIFY(startWindow());
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    // The handler is called directly with the reason the tray icon would give, so no tray is
    // needed. The check after the two calls does not wait, as nothing is supposed to happen.
    window->tray->trayActivated(QSystemTrayIcon::Trigger);
    window->tray->trayActivated(QSystemTrayIcon::Context);
    QVERIFY(window->isMinimized());
    window->tray->trayActivated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());

    // The second half repeats the clicks from the other state: a hidden window is not minimised,
    // and bringing it back takes a different step from restoring it.
    window->hide(); // closed to the tray
    window->tray->trayActivated(QSystemTrayIcon::Trigger);
    QVERIFY(!window->isVisible());
    window->tray->trayActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window->isVisible());
    QVERIFY(!window->allowClose);
}

// "设置" chosen again while its dialog is open (or about to open) opens no second one; after it
// has closed, the entry opens a new one. The dialogs run their own event loops, so a timer
// answers them from inside.
void TestMainWindow::oneSettingsDialogAtATime()
{
    QVERIFY(startWindow());
    QAction *settings = window->tray->tray_menu->actions().at(3);
    // Guarded pointers turn null when a dialog is deleted, but their entries stay, so the size of
    // the list still tells how many dialogs have been seen.
    QList<QPointer<QDialog>> seen;
    int openAtOnce = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QDialog *box = runningModalDialog();
        if (!box || seen.contains(box))
            return;
        seen << box;
        // Counts the settings dialogs below the window and not the running modal ones, so that a
        // second one waiting behind the first is noticed as well.
        openAtOnce = qMax(openAtOnce, int(window->findChildren<SettingWidget *>().size()));
        if (seen.size() == 1) {
            settings->trigger();
            // Counts again 300 ms later, in case a second dialog comes up with a delay. It uses
            // seen.first() because the capture is by reference and box is a local of a call that
            // has returned by then.
            QTimer::singleShot(300, box, [&] {
                openAtOnce = qMax(openAtOnce, int(window->findChildren<SettingWidget *>().size()));
                seen.first()->reject();
            });
        } else {
            box->reject();
        }
    });
    watch.start(20);
    // Two choices in a row, before the first dialog is on the screen: the second must be dropped
    // although there is nothing visible yet to stop it.
    settings->trigger();
    settings->trigger();
    QTRY_COMPARE(seen.size(), 1);
    // The tray clears its pointer when the dialog is gone. Waiting for this before the next choice
    // makes sure the entry is tried after the close and not during it.
    QTRY_VERIFY(!window->tray->_settingsDlg);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(openAtOnce, 1);
    settings->trigger();
    QTRY_COMPARE(seen.size(), 2);
}

// "退出" while a modal dialog is open closes that dialog first, then asks; "取消" leaves the
// program running without the closed dialog.
void TestMainWindow::exitClosesTheOpenModalDialog()
{
    QVERIFY(startWindow());
    QPointer<QDialog> settings;
    QString question;
    // Starts out as the bad result, so the test passes only if the delayed check has run and found
    // the dialog closed.
    bool settingsOpenDuringQuestion = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QDialog *box = runningModalDialog();
        if (!box)
            return;
        if (!settings) {
            // Qt does not deliver a timer again while its own slot is still running. Triggered
            // from here, the question would hold this slot in its loop and the watch could not
            // answer it.
            settings = box;
            // Chosen from the event loop, not from inside this timer's call.
            QTimer::singleShot(0, window, [this] { window->tray->tray_menu->actions().at(4)->trigger(); }); // "退出"
        } else if (box != settings && question.isEmpty()) {
            // A second, different dialog is taken as the question. Its text is noted once, and a
            // text that is no longer empty keeps later ticks from answering again.
            question = textsOf(box);
            // Answered once the closed dialog has faded out ("取消").
            QTimer::singleShot(300, box, [&, box] {
                // Captured by value, box is still valid here as the address of the question, which
                // is also the timer's context: were it destroyed first, this call would not be
                // made.
                settingsOpenDuringQuestion = settings && settings->isVisible();
                box->reject();
                if (settingsOpenDuringQuestion)
                    settings->reject(); // so that the test ends
            });
        }
    });
    watch.start(20);
    window->tray->tray_menu->actions().at(3)->trigger(); // "设置"
    QTRY_VERIFY(!question.isEmpty());
    QTRY_VERIFY(!window->tray->_settingsDlg);
    QVERIFY2(question.contains(QStringLiteral("确定要退出吗？")), qPrintable(question));
    QVERIFY(!settingsOpenDuringQuestion);
    // The closed dialog may be deleted by now, in which case there is no result left to read. If
    // it still exists, it must have been closed as cancelled, so that its contents were not taken
    // over.
    QCOMPARE(settings ? settings->result() : int(QDialog::Rejected), int(QDialog::Rejected));
    QVERIFY(!window->controller()->exiting());
    // Cancelling has to leave both marks of an exit unset, the controller's and the global one,
    // since they tell the rest of the program that it is going.
    QVERIFY(!appglobal.showExiting);
    QVERIFY(window->isVisible());
}

// "重启客户端" while a job runs asks first ("取消" changes nothing); without a job it goes on at once.
// The test program has no launcher, so going on ends in the message that says so.
void TestMainWindow::restartAsksWhileAJobRuns()
{
    QVERIFY(startWindow());
    struct Case
    {
        QString job;
        bool confirm;
        QStringList boxes;
    };
    const QString question = QStringLiteral("检测到已有任务在运行，确定要重启吗？");
    const QString noLauncher = QStringLiteral("未找到启动程序，无法重启，请手动重新打开软件。");
    // The first case stops at the question; the second confirms it and goes on to the message
    // about the launcher; the third has no job, so that message is the first and only box.
    const QList<Case> cases{{QStringLiteral("视频压缩"), false, {question}},
                            {QStringLiteral("视频压缩"), true, {question, noLauncher}},
                            {QString(), true, {noLauncher}}};
    for (const Case &c : cases) {
        // The title alone stands for a running job here; no job is started.
        appglobal.runjobtitle = c.job;
        QStringList boxes;
        QPointer<QDialog> current;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            QDialog *box = runningModalDialog();
            if (!box || box == current)
                return;
            current = box;
            const QString text = textsOf(box);
            // A box's text also holds its other labels. Reducing it to the phrase it contains lets
            // the list be compared exactly, while an unexpected box keeps its full text and shows
            // up in the failure.
            boxes << (text.contains(question) ? question : text.contains(noLauncher) ? noLauncher : text);
            // The question's buttons are compared in order, 确定重启 before 取消, which also rules out
            // further buttons with a text.
            if (text.contains(question))
                QCOMPARE(buttonsOf(box), (QStringList{QStringLiteral("确定重启"), QStringLiteral("取消")}));
            if (c.confirm)
                box->accept();
            else
                box->reject();
        });
        watch.start(20);
        window->tray->tray_menu->actions().at(2)->trigger();
        // Compares the whole list, so both the boxes and their order count. The window must still
        // be up after each case, confirmed or not.
        QTRY_COMPARE(boxes, c.boxes);
        QVERIFY(window->isVisible());
    }
    // The title is a global, and a leftover would make later restarts or exits believe that a job
    // is running.
    appglobal.runjobtitle.clear();
}

// Provides main(), which creates the application and runs the slots in the order they are
// declared. The moc include has to follow, because a Q_OBJECT class defined in a source file needs
// its generated code compiled together with it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
