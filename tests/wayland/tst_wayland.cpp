// The client as a native Wayland client in a headless sway of the test's own (WaylandSession.h),
// its start-up data from the stand-in web service: a click on the icon of a D-Bus tray
// (StatusNotifierStandIn.h, Activate) brings the hidden window back; the QR login window moves
// with a press and drag of a pointer whose moves reach it (VirtualPointer.h), where sway says it
// is; the about, customer-service and account panels open beside their navigation items and the
// service-start tip below the service light, where the pointer finds them, the tip taking no
// focus. The size reset keeps a window the user floated floating and a tiled one its tile; a main
// window that sway floats keeps the reset's size past a modal dialog, opens inside a smaller second
// output and fits it when moved there (last: that output is gone after them). Positions on the output
// are sway's; a window's own points are Qt's.

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "gui/Message.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/menu.h"
#include "kit/common/backdrop.h"
#include "login/LoginMainWindow.h"
#include "login/LoginWidget.h"
#include "platform/gui/PlatformGui.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/StatusNotifierStandIn.h"
#include "support/VirtualPointer.h"
#include "support/WaylandSession.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/teaching_tip.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"
#include "views/home/titlebar/ServiceTips.h"
#include "views/home/titlebar/SorvicButtons.h"
#include "views/short/shortView.h"
#include "wayland/MainWindowClient.h"
#include "widgets/updataWidget.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

class TestWayland : public QObject
{
    Q_OBJECT
public:
    explicit TestWayland(WaylandSession &session) : session(session) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void trayClickShowsHiddenWindow();
    void broughtBackKeepsItsWorkspace();
    void startTipGoesAndComesWithWindow();
    void loginWindowMovesWithDrag();
    void panelOpensBesideItsItem_data();
    void panelOpensBesideItsItem();
    void serviceStartTipBesideLightWithoutFocus();
    void closeWithoutTrayAsks();
    void sizeResetKeepsTheWindowsKind_data();
    void sizeResetKeepsTheWindowsKind();
    void sizeResetKeptPastModalDialog();
    void windowOpensInsideSmallerOutput_data();
    void windowOpensInsideSmallerOutput();
    void floatingWindowMovedOntoSmallerOutput();

private:
    QStringList outputNames() const;
    QString secondOutput(const QSize &mode, int scale);
    void endOnSecondOutput(const QString &name);
    // Where sway shows `w`'s top-left point on the output.
    QPoint onOutput(QWidget *w, const QPoint &local = QPoint()) const;
    bool openMainWindow();
    // A main window of its own with the stored size `stored`, which sway floats (its app_id has a
    // floating rule) as GNOME, KDE and most desktops do: sway centres it at its own size.
    bool openFloatingMainWindow(const QSize &stored);
    // Moves the pointer over `w`'s middle, where Qt placed it, and tells whether sway shows it
    // there: the pointer's moves then reach `w`'s window over `w`.
    bool shownWhereQtPlacedIt(QWidget *w);

    WaylandSession &session;
    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    StatusNotifierStandIn tray;
    std::unique_ptr<VirtualPointer> pointer;
    QPointer<homeWindow> window;
};

void TestWayland::initTestCase()
{
    if (!session.isUp())
        return;
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    // As the program names itself: Qt gives sway the title with that name after it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ZelvaroAI"));
    env = std::make_unique<TestEnv>();
    QVERIFY(setUpMainWindowClient(*env, web));
    pointer = std::make_unique<VirtualPointer>(session.display());
    QVERIFY(pointer->isValid());
    // The desktop's tray is up before the window shows its icon.
    QVERIFY(tray.start());
}

void TestWayland::init()
{
    if (!session.isUp())
        QSKIP(qPrintable(session.whyNot()));
}

void TestWayland::cleanupTestCase()
{
    delete window;
    tray.stop();
}

QPoint TestWayland::onOutput(QWidget *w, const QPoint &local) const
{
    const QRect r = session.windowRect(w->window()->windowTitle());
    if (r.isNull())
        return QPoint(-1, -1);
    return r.topLeft() + w->mapTo(w->window(), local);
}

bool TestWayland::openMainWindow()
{
    if (window)
        return true;
    window = startMainWindow(*env);
    // Laid out at the size sway gave it.
    return window && QTest::qWaitFor([this] { return session.windowRect(window->windowTitle()).size() == window->size(); }, 5000);
}

// No host of a D-Bus tray sends a double click: its click is Activate, which Qt gives as a
// trigger. The window hidden by its close button comes back with it, on the output.
void TestWayland::trayClickShowsHiddenWindow()
{
    QVERIFY(openMainWindow());
    QTRY_COMPARE_WITH_TIMEOUT(tray.items().size(), 1, 10000);
    QVERIFY(window->tray->available());

    window->close();
    QTRY_VERIFY(!window->isVisible());
    QTRY_VERIFY(session.windowRect(window->windowTitle()).isNull());

    QVERIFY(tray.activate(tray.items().first()));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 5000);
    QTRY_VERIFY(!session.windowRect(window->windowTitle()).isNull());
}

// The user is on another workspace when the tray's 显示主界面 brings the window back: it stays on
// its own workspace, in its place in the layout (mapped anew, sway put it on the user's one).
void TestWayland::broughtBackKeepsItsWorkspace()
{
    QVERIFY(openMainWindow());
    const QString title = window->windowTitle();
    QTRY_VERIFY(!session.workspaceOf(title).isEmpty());
    const QString home = session.workspaceOf(title);
    const QRect place = session.windowRect(title);
    const auto back = qScopeGuard([this, home] { session.ask({QStringLiteral("workspace"), home}); });
    session.ask({QStringLiteral("workspace"), QStringLiteral("elsewhere")});
    QTRY_VERIFY(!window->isActiveWindow());
    window->tray->tray_menu->actions().at(0)->trigger(); // 显示主界面
    QTest::qWait(300); // what sway makes of it
    QVERIFY(window->isVisible());
    QCOMPARE(session.workspaceOf(title), home);
    QCOMPARE(session.windowRect(title), place);
}

// The service-start tip hides with the window closed to the tray and shows again beside the light
// when the tray's click brings the window back (the tip first, then its parent window).
void TestWayland::startTipGoesAndComesWithWindow()
{
    QVERIFY(openMainWindow());
    window->showAppRaise();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Q_EMIT window->controller()->serviceStarting();
    QPointer<TeachingTip> tip = window->_TeachingTip;
    QVERIFY(tip);
    const auto closeTip = qScopeGuard([&] {
        if (tip)
            tip->close();
    });
    QVERIFY(QTest::qWaitForWindowExposed(tip));

    window->close();
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(tip && !tip->isVisible());
    QVERIFY(tray.activate(tray.items().first()));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && tip && tip->isVisible(), 5000);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(!session.windowRect(window->windowTitle()).isNull());
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    QVERIFY(shownWhereQtPlacedIt(window->_TeachingTipView));
}

// A press on the panel's empty part and a drag move the window as far as the pointer went.
void TestWayland::loginWindowMovesWithDrag()
{
    RegWindowSettings.removeValue(QStringLiteral("token"));
    // The scan never comes: the window stays.
    const QJsonDocument mode = web.control("POST", QStringLiteral("/_stub/mode"),
                                           {{QStringLiteral("endpoint"), QStringLiteral("check_login_qr")},
                                            {QStringLiteral("mode"), QStringLiteral("empty")}});
    QVERIFY(mode.object().value(QStringLiteral("ok")).toBool());
    const std::unique_ptr<LoginMainWindow> login(new LoginMainWindow);
    QVERIFY(QTest::qWaitForWindowExposed(login.get()));
    const QString title = login->windowTitle();
    QTRY_VERIFY(!session.windowRect(title).isNull());
    const QRect before = session.windowRect(title);
    // Beside the page's title, on the panel.
    const QPoint grip = before.topLeft() + QPoint(40, 40);
    pointer->moveTo(grip);
    QTest::qWait(50);
    pointer->press();
    QTest::qWait(50);
    pointer->glideTo(grip + QPoint(120, 60));
    pointer->release();
    QTRY_COMPARE_WITH_TIMEOUT(session.windowRect(title).topLeft(), before.topLeft() + QPoint(120, 60), 3000);
    // The release ends the drag.
    pointer->glideTo(grip + QPoint(200, 120));
    QTest::qWait(100);
    QCOMPARE(session.windowRect(title).topLeft(), before.topLeft() + QPoint(120, 60));
}

bool TestWayland::shownWhereQtPlacedIt(QWidget *w)
{
    // Qt hands the moves over another window to an open popup, mapped by where Qt placed the
    // popup: only the pointer's entries and moves that the compositor gives the popup's own
    // surface tell where it is.
    struct SurfaceMoves : QObject
    {
        QList<QPoint> seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Enter)
                seen << static_cast<QEnterEvent *>(e)->position().toPoint();
            else if (e->type() == QEvent::MouseMove)
                seen << static_cast<QMouseEvent *>(e)->position().toPoint();
            return false;
        }
    } moves;
    QWindow *surface = w->window()->windowHandle();
    if (!surface)
        return false;
    surface->installEventFilter(&moves);
    // A popup's place relative to the main window is what Qt asks of the compositor.
    const QRect main = session.windowRect(window->windowTitle());
    const QPoint local = w->mapToGlobal(w->rect().center()) - window->mapToGlobal(QPoint());
    pointer->glideTo(main.topLeft() + local, 4);
    const QRect within(w->mapTo(w->window(), QPoint()), w->size());
    const bool found = QTest::qWaitFor([&] {
        return std::any_of(moves.seen.begin(), moves.seen.end(), [&](const QPoint &p) { return within.contains(p); });
    }, 1000);
    surface->removeEventFilter(&moves);
    return found;
}

void TestWayland::panelOpensBesideItsItem_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("关于") << QStringLiteral("about");
    QTest::newRow("在线客服") << QStringLiteral("kefunav");
    QTest::newRow("泽瓦创作者") << QStringLiteral("myuser");
}

// A real click on the navigation item opens its panel just past the item's right edge, and sway
// shows the panel's card there, not at the window's corner over the navigation.
void TestWayland::panelOpensBesideItsItem()
{
    QFETCH(QString, key);
    QVERIFY(openMainWindow());
    window->showAppRaise();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWidget *item = window->navigationInterface->widget(key);
    QVERIFY(item);
    const QList<Flyout *> before = window->findChildren<Flyout *>();
    pointer->glideTo(onOutput(item, item->rect().center()), 4);
    QTest::qWait(50);
    pointer->click();
    QPointer<Flyout> flyout;
    QVERIFY(QTest::qWaitFor([&] {
        for (Flyout *f : window->findChildren<Flyout *>())
            if (!before.contains(f) && f->isVisible())
                flyout = f;
        return flyout != nullptr;
    }, 5000));
    const auto closeFlyout = qScopeGuard([&] {
        if (flyout)
            flyout->close();
        QTRY_VERIFY(!flyout || !flyout->isVisible());
    });
    QTRY_VERIFY(!flyout || flyout->aniManager->aniGroup->state() == QAbstractAnimation::Stopped);
    QVERIFY(flyout);

    const int itemRight = item->mapToGlobal(QPoint(item->width(), 0)).x();
    const QRect card(flyout->view->mapToGlobal(QPoint()), flyout->view->size());
    QVERIFY2(card.left() >= itemRight && card.left() <= itemRight + 30,
             qPrintable(QStringLiteral("card at %1, item's right edge at %2").arg(card.left()).arg(itemRight)));
    QVERIFY(shownWhereQtPlacedIt(flyout->view));
}

// "推理服务正在启动" stands below the service light, its tail on the light, and the main window
// keeps the focus.
void TestWayland::serviceStartTipBesideLightWithoutFocus()
{
    QVERIFY(openMainWindow());
    window->showAppRaise();
    QTRY_COMPARE(session.focusedTitle(), window->windowTitle());
    QTRY_VERIFY(window->isActiveWindow());
    QWidget *light = window->clientButtons.SorvicServiceBtn;
    const ServiceStartTip shown = showServiceStartTip(window->clientButtons.SorvicServiceBtn, window);
    QVERIFY(shown.tip && shown.view);
    const auto closeTip = qScopeGuard([&] {
        if (shown.tip)
            shown.tip->close();
    });
    QVERIFY(QTest::qWaitForWindowExposed(shown.tip));
    const QPoint apex = shown.view->mapToGlobal(shown.view->tailApex().toPoint());
    const QPoint lightBottom = light->mapToGlobal(QPoint(light->width() / 2, light->height()));
    QVERIFY2((apex - lightBottom).manhattanLength() <= 4,
             qPrintable(QStringLiteral("tail at %1,%2, light's bottom at %3,%4")
                            .arg(apex.x()).arg(apex.y()).arg(lightBottom.x()).arg(lightBottom.y())));
    QVERIFY(shownWhereQtPlacedIt(shown.view));
    QTest::qWait(100);
    QCOMPARE(session.focusedTitle(), window->windowTitle());
    QVERIFY(window->isActiveWindow());
}

// Once the desktop's tray has gone (its bar ended), nothing could bring a hidden window back:
// ✕ leaves the window on the output and asks "确定要退出吗？"; 取消 keeps the program.
void TestWayland::closeWithoutTrayAsks()
{
    QVERIFY(openMainWindow());
    window->showAppRaise();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    tray.stop();
    QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    // The question runs modally: answered from a timer, once seen.
    QString asked;
    bool shownWhileAsking = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<MessageBox *>(runningModalDialog());
        if (!box || !asked.isEmpty())
            return;
        asked = box->contentLabel->text();
        shownWhileAsking = window->isVisible() && !session.windowRect(window->windowTitle()).isNull();
        box->cancelButton->click();
    });
    answer.start(20);
    window->close();
    QTRY_COMPARE(asked, QStringLiteral("确定要退出吗？"));
    QVERIFY(shownWhileAsking);
    QTRY_VERIFY(!runningModalDialog());
    QVERIFY(window->isVisible());
}

void TestWayland::sizeResetKeepsTheWindowsKind_data()
{
    QTest::addColumn<bool>("floated"); // by the user's hand, else tiled as sway tiles it
    QTest::newRow("tiled") << false;
    QTest::newRow("floated by hand") << true;
}

// 恢复默认 sets the size, not the window's kind: mapped anew, a window the user had floated came
// back into the tiling (sway's rules float only what they name). A tiled window keeps its tile.
void TestWayland::sizeResetKeepsTheWindowsKind()
{
    QFETCH(bool, floated);
    QVERIFY(openMainWindow());
    const QString title = window->windowTitle();
    const QString criteria = QStringLiteral("[con_id=%1]").arg(session.windowId(title));
    session.ask({criteria, QStringLiteral("floating"), floated ? QStringLiteral("enable") : QStringLiteral("disable")});
    const auto tiledAgain = qScopeGuard([&] { session.ask({criteria, QStringLiteral("floating"), QStringLiteral("disable")}); });
    QTRY_COMPARE(session.isFloating(title), floated);
    if (floated) {
        // The user's own size, asked again until sway has done floating the window (a size asked
        // before the window's answer to that is in is undone by it).
        const QSize own(1500, 900);
        QVERIFY(QTest::qWaitFor([&] {
            session.ask({criteria, QStringLiteral("resize"), QStringLiteral("set"), QString::number(own.width()),
                         QString::number(own.height())});
            return QTest::qWaitFor([&] { return window->size() == own; }, 300);
        }, 5000));
        QTRY_COMPARE(session.windowRect(title).size(), own);
    }
    QTRY_COMPARE(window->size(), session.windowRect(title).size());
    QTRY_COMPARE(session.focusedTitle(), title);
    const QRect before = session.windowRect(title);

    Q_EMIT signalBus.mainSignal(QStringLiteral("set_resize"));
    QTest::qWait(300); // what sway makes of it
    QCOMPARE(session.isFloating(title), floated);
    QCOMPARE(session.focusedTitle(), title);
    if (floated) {
        QTRY_COMPARE(session.windowRect(title), QRect(320, 140, 1280, 800));
        QTRY_COMPARE(window->size(), QSize(1280, 800));
    } else {
        QCOMPARE(session.windowRect(title), before);
        QCOMPARE(window->size(), before.size());
    }
    QCOMPARE(appsettings::windowSize(QSize()), QSize(1280, 800));
}

// The output beside the first, at 1920,0 with `mode` and `scale`, made the first time (sway 1.7
// cannot take one away); its name, none where sway made none.
QString TestWayland::secondOutput(const QSize &mode, int scale)
{
    QString name;
    for (int attempt = 0; attempt < 2 && name.isEmpty(); ++attempt) {
        for (const QString &n : outputNames())
            if (n != QLatin1String("HEADLESS-1"))
                name = n;
        if (name.isEmpty())
            session.ask({QStringLiteral("create_output")});
    }
    if (!name.isEmpty())
        session.ask({QStringLiteral("output"), name, QStringLiteral("enable"), QStringLiteral("resolution"),
                     QStringLiteral("%1x%2").arg(mode.width()).arg(mode.height()), QStringLiteral("scale"),
                     QString::number(scale), QStringLiteral("position"), QStringLiteral("1920"), QStringLiteral("0")});
    return name;
}

void TestWayland::endOnSecondOutput(const QString &name)
{
    delete window;
    session.ask({QStringLiteral("output"), name, QStringLiteral("disable")});
    QGuiApplication::setDesktopFileName(QString());
}

bool TestWayland::openFloatingMainWindow(const QSize &stored)
{
    delete window;
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvaro-floating"));
    session.ask({QStringLiteral("for_window"), QStringLiteral("[app_id=zelvaro-floating]"), QStringLiteral("floating"),
                 QStringLiteral("enable")});
    appsettings::setWindowSize(stored);
    return openMainWindow();
}

// 恢复默认 gives the window 1280 x 800, centred; sway, which was never told that size, handed the
// earlier one back with the next change of focus (the drop zone's file dialog), and that was
// stored.
void TestWayland::sizeResetKeptPastModalDialog()
{
    QVERIFY(openFloatingMainWindow(QSize(1920, 1080)));
    const QString title = window->windowTitle();
    QCOMPARE(session.windowRect(title), QRect(0, 0, 1920, 1080));
    Q_EMIT signalBus.mainSignal(QStringLiteral("set_resize"));
    QTRY_COMPARE(session.windowRect(title).size(), QSize(1280, 800));
    QTRY_COMPARE(session.focusedTitle(), title);

    bool chooserShown = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(runningModalDialog());
        if (!chooser || !chooser->isVisible() || session.focusedTitle() == title)
            return;
        chooserShown = true;
        chooser->reject();
    });
    answer.start(20);
    window->shortInterface->updateWidget->_open_file_dialog();
    answer.stop();
    QVERIFY(chooserShown);
    QTRY_COMPARE(session.focusedTitle(), title);
    QTRY_VERIFY(window->isActiveWindow());
    // Whatever the change of focus brought is in.
    QTest::qWait(100);
    QCOMPARE(window->size(), QSize(1280, 800));
    QCOMPARE(session.windowRect(title), QRect(320, 140, 1280, 800));
    QCOMPARE(appsettings::windowSize(QSize()), QSize(1280, 800));
}

void TestWayland::windowOpensInsideSmallerOutput_data()
{
    QTest::addColumn<QSize>("resolution"); // the second output's, in its pixels
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("onSecond"); // it has sway's focus, else the first output keeps it
    QTest::newRow("2560 x 1440 at scale 2") << QSize(2560, 1440) << 2 << true;
    QTest::newRow("1024 x 576") << QSize(1024, 576) << 1 << true;
    QTest::newRow("1920 x 1080 beside 1024 x 576") << QSize(1024, 576) << 1 << false;
}

// A second output has sway's focus: the window opens there. At 2560 x 1440 at scale 2 (1280 x 720
// in the layout) the 1280 x 800 it was sized for on the first output stood 40 above the output's
// top (its title bar out of reach); on 1024 x 576 sway floated it at 1280 x 800, centred over the
// output's edges, on every start. It opens inside the output, at its minimum there (1280 x 720, or
// the output's size where that is smaller); with the focus on the first output, at the stored size
// there. The stored size stays.
void TestWayland::windowOpensInsideSmallerOutput()
{
    QFETCH(QSize, resolution);
    QFETCH(int, scale);
    QFETCH(bool, onSecond);
    const QString name = secondOutput(resolution, scale);
    QVERIFY(!name.isEmpty());
    const auto cleanup = qScopeGuard([this, name] { endOnSecondOutput(name); });
    const QRect second(QPoint(1920, 0), resolution / scale);
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    QTRY_COMPARE(QGuiApplication::screens().last()->geometry(), second);
    session.ask({QStringLiteral("focus"), QStringLiteral("output"), onSecond ? name : QStringLiteral("HEADLESS-1")});
    const QRect output = onSecond ? second : QRect(0, 0, 1920, 1080);

    QVERIFY(openFloatingMainWindow(QSize(1280, 800)));
    const QString title = window->windowTitle();
    QTRY_VERIFY2_WITH_TIMEOUT(output.contains(session.windowRect(title)),
                              qPrintable(QStringLiteral("shown at %1,%2 %3x%4")
                                             .arg(session.windowRect(title).x()).arg(session.windowRect(title).y())
                                             .arg(session.windowRect(title).width()).arg(session.windowRect(title).height())),
                              5000);
    QTRY_COMPARE(window->windowHandle()->screen()->geometry(), output);
    const QSize least = QSize(1280, 720).boundedTo(output.size());
    const QSize size = onSecond ? least : QSize(1280, 800);
    QTRY_COMPARE(window->size(), size);
    QTRY_COMPARE(session.windowRect(title).size(), size);
    QCOMPARE(window->minimumSize(), least);
    QTest::qWait(200); // what sway makes of it
    QVERIFY(output.contains(session.windowRect(title)));
    QCOMPARE(appsettings::windowSize(QSize()), QSize(1280, 800));
}

// The user moves the floating window onto a smaller output (sway's `move to output`): sway
// centred it there at 1280 x 800, at 1792,-112, reaching back over the first output, which Qt kept
// for the window's screen. It is sized for that output and inside it, and back at the stored size
// on the first one.
void TestWayland::floatingWindowMovedOntoSmallerOutput()
{
    const QString name = secondOutput(QSize(1024, 576), 1);
    QVERIFY(!name.isEmpty());
    const auto cleanup = qScopeGuard([this, name] { endOnSecondOutput(name); });
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    session.ask({QStringLiteral("focus"), QStringLiteral("output"), QStringLiteral("HEADLESS-1")});
    QVERIFY(openFloatingMainWindow(QSize(1280, 800)));
    const QString title = window->windowTitle();
    QTRY_COMPARE(session.windowRect(title), QRect(320, 140, 1280, 800));
    const QString criteria = QStringLiteral("[con_id=%1]").arg(session.windowId(title));

    const QRect small(1920, 0, 1024, 576);
    session.ask({criteria, QStringLiteral("move"), QStringLiteral("to"), QStringLiteral("output"), name});
    QTRY_COMPARE(session.windowRect(title), small);
    QTRY_COMPARE(window->size(), small.size());
    QCOMPARE(window->minimumSize(), small.size());

    session.ask({criteria, QStringLiteral("move"), QStringLiteral("to"), QStringLiteral("output"), QStringLiteral("HEADLESS-1")});
    QTRY_COMPARE(session.windowRect(title), QRect(320, 140, 1280, 800));
    QTRY_COMPARE(window->size(), QSize(1280, 800));
    QCOMPARE(window->minimumSize(), QSize(1280, 720));
    QCOMPARE(appsettings::windowSize(QSize()), QSize(1280, 800));
}

QStringList TestWayland::outputNames() const
{
    QStringList names;
    for (const QJsonValue &o : session.ask({QStringLiteral("-t"), QStringLiteral("get_outputs")}).array())
        names << o.toObject().value(QStringLiteral("name")).toString();
    return names;
}

ZELVARO_WAYLAND_TEST_MAIN(TestWayland)
#include "tst_wayland.moc"
