// The main window's title-bar buttons on a real X server. ✕ with and without a system tray (a
// stand-in of the tray owns its selection): where the desktop has a tray the window hides to it
// and the program goes on; where it has none, ✕ asks "确定要退出吗？" as the tray's 退出 does and,
// on consent, runs the same exit: orderly while the local service runs, at once otherwise. A
// minimised window without a tray closed by another client (a task bar, a window list), with and
// without a window manager: the question comes up on the screen and is answered there. The
// question opened with the pointer and answered with the keyboard, its focused button marked on
// the screen once the keyboard moves the focus. The maximise button after the settings' size
// reset of a maximised window. The tray's entries under five window managers, after the window
// was minimised and closed to the tray or left behind another window. The window opening inside
// the work area, also on screens smaller than its minimum. A tray that comes up after the window.
// The service-start tip, which takes no keyboard focus and no task-bar entry.

#include "MainWindowTest.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "gui/Message.h"
#include "kit/common/window_system.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/menu.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/titlebar/title_bar.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/FramingWindowManager.h"
#include "support/SharedState.h"
#include "support/TestParts.h"
#include "support/TestEnv.h"
#include "support/TrayStandIn.h"
#include "support/WebClient.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"
#include "views/home/titlebar/ServiceTips.h"
#include "views/home/titlebar/SorvicButtons.h"
#include "widgets/LoadingWidget.h"
#include "widgets/SettingWidget.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Another client asks that the window close, as a task bar or a window list does: through the
// window manager where one runs (_NET_CLOSE_WINDOW, what wmctrl -c sends; the manager then sends
// WM_DELETE_WINDOW), else with WM_DELETE_WINDOW straight to the window.
bool closeFromOutside(WId window, bool throughManager)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(window);
    if (throughManager) {
        e.type = atom(c, "_NET_CLOSE_WINDOW");
        e.data.data32[0] = XCB_CURRENT_TIME;
        e.data.data32[1] = 2; // asked by a pager or task bar
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&e));
    } else {
        e.type = atom(c, "WM_PROTOCOLS");
        e.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// Whether the X server shows the window (mapped, and all its ancestors too).
bool viewable(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool shown = false;
    if (c && !xcb_connection_has_error(c))
        if (auto *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr)) {
            shown = a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
    xcb_disconnect(c);
    return shown;
}

// The window's ICCCM state as the window manager has set it (WM_STATE): 1 normal, 3 iconic, 0
// withdrawn or none.
int wmState(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    int state = 0;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_atom_t a = atom(c, "WM_STATE");
        if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), a, a, 0, 2), nullptr)) {
            if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
                state = int(*static_cast<const quint32 *>(xcb_get_property_value(reply)));
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return state;
}

// Whether window `a` is stacked above window `b` on the screen (their frames, where a window
// manager frames them, among the root window's children).
bool stackedAbove(WId a, WId b)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool above = false;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto topLevel = [&](xcb_window_t w) {
            while (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
                const xcb_window_t parent = tree->parent;
                std::free(tree);
                if (parent == root || parent == XCB_NONE)
                    break;
                w = parent;
            }
            return w;
        };
        const xcb_window_t fa = topLevel(xcb_window_t(a)), fb = topLevel(xcb_window_t(b));
        if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree); // bottom to top
            int ia = -1, ib = -1;
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                ia = children[i] == fa ? i : ia;
                ib = children[i] == fb ? i : ib;
            }
            above = ia > ib && ib >= 0;
            std::free(tree);
        }
    }
    xcb_disconnect(c);
    return above;
}

// Whether the X server's keyboard focus lies on `window` or inside it.
bool inputFocusWithin(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool within = false;
    if (c && !xcb_connection_has_error(c)) {
        if (auto *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            xcb_window_t w = focus->focus;
            std::free(focus);
            while (w != XCB_NONE && !within) {
                within = w == xcb_window_t(window);
                auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
                w = tree && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_NONE);
                std::free(tree);
            }
        }
    }
    xcb_disconnect(c);
    return within;
}

// Whether a task bar shows `window` as one of its buttons: a client of the window manager
// (_NET_CLIENT_LIST) that does not ask to be left out of task bars (_NET_WM_STATE_SKIP_TASKBAR).
bool inTaskBar(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool listed = false, skipped = false;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto atoms = [&](xcb_window_t w, const char *name) {
            QList<quint32> list;
            if (auto *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr)) {
                const auto *v = static_cast<const quint32 *>(xcb_get_property_value(r));
                for (int i = 0; r->format == 32 && i < xcb_get_property_value_length(r) / 4; ++i)
                    list << v[i];
                std::free(r);
            }
            return list;
        };
        listed = atoms(root, "_NET_CLIENT_LIST").contains(quint32(window));
        skipped = atoms(xcb_window_t(window), "_NET_WM_STATE").contains(atom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
    }
    xcb_disconnect(c);
    return listed && !skipped;
}

// Another client activates the window, as a task bar's click does (_NET_ACTIVE_WINDOW).
bool activateFromOutside(WId window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)}) == 0;
}

// Starts the window manager `name` (at `program`) as these tests run it: openbox and metacity
// without session management, xfwm4 without its compositor or session management and with a
// session bus of its own (it reads its settings through one), icewm and fluxbox as they come.
bool startManager(FramingWindowManager &wm, const QString &program, const QString &name)
{
    if (name == QLatin1String("xfwm4"))
        return wm.start(program, {QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")}, true);
    if (name == QLatin1String("openbox") || name == QLatin1String("metacity"))
        return wm.start(program, {QStringLiteral("--sm-disable")});
    return wm.start(program, {});
}

// The share of the pixels of `widget` that the screen shows as the widget draws them (each
// channel within 24 of 255): 1 where it is on the screen as drawn.
double shownOnScreen(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QImage drawn = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window->mapToGlobal(area.topLeft());
    const QImage seen =
        window->screen()->grabWindow(0, at.x(), at.y(), area.width(), area.height()).toImage().convertToFormat(QImage::Format_RGB32);
    if (drawn.size() != seen.size() || drawn.isNull())
        return 0;
    qint64 same = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y), b = seen.pixel(x, y);
            same += std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 && std::abs(qBlue(a) - qBlue(b)) <= 24;
        }
    return double(same) / (qint64(drawn.width()) * drawn.height());
}

// A click of the X server's pointer at a point of the screen, as the user clicks.
bool clickOnScreen(const QPoint &global)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                                                         QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")})
        == 0;
}

// The X server's keyboard, as the user types: xdotool's key names ("Tab", "shift+Tab", "Return").
bool typeOnScreen(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// What the screen shows of a widget.
QImage onScreen(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

int luminance(QRgb p)
{
    return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000;
}

// One step of a case that runs inside the question's own event loop: tried again until it holds.
struct Step
{
    QString what;
    std::function<bool()> done;
};

// Runs `steps` in turn from a timer, each for five seconds at most, inside the application's event
// loop, and returns that loop's exit code (2 with `failed` set when a step never came; 1 when the
// whole ran out of time); `reached` counts the steps that held.
int runSteps(QObject *context, const QList<Step> &steps, QString &failed, int &reached)
{
    reached = 0;
    QElapsedTimer since;
    since.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, context, [&] {
        if (reached >= steps.size())
            return;
        if (steps[reached].done()) {
            ++reached;
            since.restart();
        } else if (since.elapsed() > 5000) {
            failed = QStringLiteral("step %1 never came: %2").arg(reached).arg(steps[reached].what);
            reached = int(steps.size()) + 1;
            QCoreApplication::exit(2); // ends the question's loop too
        }
    });
    tick.start(50);
    QTimer safety; // gone with this case
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(40000);
    return QCoreApplication::exec();
}

} // namespace

class TestWindowButtons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void closeButton_data();
    void closeButton();
    void closeMinimisedFromOutside_data();
    void closeMinimisedFromOutside();
    void questionAnsweredWithTheKeyboard_data();
    void questionAnsweredWithTheKeyboard();
    void maximiseAfterSizeReset();
    void trayShowsTheWindow_data();
    void trayShowsTheWindow();
    void openingWithinTheWorkArea_data();
    void openingWithinTheWorkArea();
    void trayThatComesLater();
    void serviceTipTakesNoFocus_data();
    void serviceTipTakesNoFocus();

private:
    bool startWindow();
    void installService();

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QPointer<homeWindow> window;
    TrayStandIn tray;
};

void TestWindowButtons::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // As the client sets itself up before its first window.
    platform::installWindowSizeLimit();
    setWindowSystemFlush(platform::flushWindowRequests);
    setTaskBarSkipper(platform::keepOffTaskBar);
    setMaximizeSupport(platform::windowManagerMaximizes);
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    QVERIFY(QDir().mkpath(appglobal.APPDATA));
}

void TestWindowButtons::init()
{
    ZELVARO_TEST_PART_GUARD();
    RegWindowSettings.clearSettings();
    RegWindowSettings.setValue(QStringLiteral("servicepath"), env->path(QStringLiteral("root")));
    appglobal.token = QStringLiteral("zlv_session_token");
    RegWindowSettings.setValue(QStringLiteral("token"), _aesCrypto->encrypt(appglobal.token));
}

void TestWindowButtons::cleanup()
{
    delete window;
    tray.stop();
    resetSharedState();
    QDir(env->path(QStringLiteral("root"))).removeRecursively();
}

bool TestWindowButtons::startWindow()
{
    return mainwindowtest::startWindow(window);
}

void TestWindowButtons::installService()
{
    QVERIFY(mainwindowtest::installService(env->path(QStringLiteral("root"))));
}

void TestWindowButtons::closeButton_data()
{
    QTest::addColumn<bool>("withTray");
    QTest::addColumn<bool>("withService");
    QTest::addColumn<bool>("consent");  // the answer to the question, where one comes
    QTest::addColumn<QString>("outcome"); // "in the tray", "stays", "orderly exit", "quits at once"

    QTest::newRow("tray: hides to it") << true << true << false << "in the tray";
    QTest::newRow("no tray, 取消") << false << true << false << "stays";
    QTest::newRow("no tray, 确定 with the service running") << false << true << true << "orderly exit";
    QTest::newRow("no tray, 确定 without a service") << false << false << true << "quits at once";
}

void TestWindowButtons::closeButton()
{
    QFETCH(bool, withTray);
    QFETCH(bool, withService);
    QFETCH(bool, consent);
    QFETCH(QString, outcome);

    if (withService)
        installService();
    // A service that does not end on the request leaves its pipe's socket to the program.
    qputenv("ZELVARO_SERVICESTUB_MODE", "ignore-term");
    auto restore = qScopeGuard([] { qunsetenv("ZELVARO_SERVICESTUB_MODE"); });
    QVERIFY(startWindow());
    if (withService)
        QTRY_VERIFY_WITH_TIMEOUT(window->clientButtons.SorvicServiceBtn->isStatus, 20000);
    const qint64 servicePid = withService ? window->controller()->serviceObject()->processPid : 0;
    if (withService)
        QVERIFY(QFileInfo(localservice::pipePath()).exists());
    if (withTray)
        QVERIFY(tray.start());
    QTRY_COMPARE(QSystemTrayIcon::isSystemTrayAvailable(), withTray);

    // The question runs its own event loop: a timer notes it, saves the screen and answers it.
    QStringList questions;
    QElapsedTimer sinceAnswer;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QDialog *box = runningModalDialog();
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        QStringList texts;
        for (QLabel *label : box->findChildren<QLabel *>())
            texts << label->text();
        questions << texts.join(QLatin1Char('|'));
        QTimer::singleShot(400, box, [this, box, consent, &sinceAnswer] { // after its fade-in
            const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
            QDir().mkpath(dir);
            window->screen()->grabWindow(0).save(dir + QStringLiteral("/close_without_tray_question.png"));
            sinceAnswer.start();
            if (consent)
                box->accept();
            else
                box->reject();
        });
    });
    watch.start(20);
    QSignalSpy exiting(window->controller(), &AppController::exitStarted);
    TitleBarBase *bar = window->titleBar;

    if (outcome == QLatin1String("in the tray") || outcome == QLatin1String("stays")) {
        bar->closeBtn->click();
        if (outcome == QLatin1String("in the tray")) {
            QTRY_VERIFY(!window->isVisible());
            QVERIFY(window->tray->tray_icon->isVisible());
            QTest::qWait(300);
            QCOMPARE(questions, QStringList());
            window->showAppRaise();
        } else {
            QTRY_COMPARE(questions.size(), 1);
            QVERIFY2(questions.first().split(QLatin1Char('|')).contains(QStringLiteral("确定要退出吗？")),
                     qPrintable(questions.first()));
            QTRY_VERIFY(!runningModalDialog());
            QVERIFY(window->isVisible());
            QVERIFY(!window->isMinimized());
        }
        QVERIFY(!window->controller()->exiting());
        QCOMPARE(exiting.size(), 0);
        if (withService)
            QVERIFY(platform::isProcessAlive(servicePid));
        return;
    }

    // On consent the program quits: the application's event loop ends.
    bool overlay = false;
    connect(window->controller(), &AppController::exitStarted, this,
            [&] { overlay = window->loading->isVisible() && window->loading->BodyLabel->text() == QStringLiteral("正在退出"); });
    QTimer::singleShot(0, window, [bar] { bar->closeBtn->click(); });
    // Safety net, gone with this case; quit() would ask the windows to close, which this one
    // refuses while it stays.
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(15000);
    QCoreApplication::exec();
    const qint64 quitAfter = sinceAnswer.isValid() ? sinceAnswer.elapsed() : -1;
    watch.stop();

    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().split(QLatin1Char('|')).contains(QStringLiteral("确定要退出吗？")), qPrintable(questions.first()));
    if (outcome == QLatin1String("orderly exit")) {
        QCOMPARE(exiting.size(), 1);
        QVERIFY(overlay);
        QVERIFY(appglobal.showExiting);
        QVERIFY(platform::processExecutable(servicePid).isEmpty());
        // Nor is its pipe's socket left in the runtime folder.
        QVERIFY(!QFileInfo(localservice::pipePath()).exists());
        // The exit's pause (a coarse timer may fire a little early).
        QVERIFY2(quitAfter >= AppController::exitDelayMs() * 95 / 100, qPrintable(QString::number(quitAfter)));
    } else {
        QCOMPARE(exiting.size(), 0);
        QVERIFY(!appglobal.showExiting);
        QVERIFY2(quitAfter >= 0 && quitAfter < AppController::exitDelayMs(), qPrintable(QString::number(quitAfter)));
    }
}

void TestWindowButtons::closeMinimisedFromOutside_data()
{
    QTest::addColumn<bool>("withManager"); // openbox runs; else no window manager at all
    QTest::addColumn<bool>("closeAgainWhileAsking"); // the second close comes while the first question is open
    QTest::addColumn<bool>("dark");

    QTest::newRow("openbox: 取消, then closed again") << true << false << true;
    QTest::newRow("openbox: closed again while asking") << true << true << false;
    QTest::newRow("no window manager: 取消, then closed again") << false << false << false;
    QTest::newRow("no window manager: closed again while asking") << false << true << true;
}

// Without a tray the window is closed from the task bar or a window list while it is minimised.
// The question comes up where the user sees it (the screen's pixels are read where the box lies)
// and is answered with the pointer: 取消 leaves the program running, the window up; the window
// minimised again and closed once more asks again, or, closed again while the question is open,
// shows that question again; 确定 then ends the program.
void TestWindowButtons::closeMinimisedFromOutside()
{
    QFETCH(bool, withManager);
    QFETCH(bool, closeAgainWhileAsking);
    QFETCH(bool, dark);

    std::unique_ptr<FramingWindowManager> manager;
    if (withManager) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            QSKIP("openbox is not installed (scripts/lib.sh installs it)");
        manager = std::make_unique<FramingWindowManager>();
        QVERIFY2(manager->start(openbox), "openbox did not take the display");
    }
    QVERIFY(startWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    if (isDarkTheme() != dark)
        window->ontoggleTheme();
    const WId id = window->winId();

    QPointer<MessageBox> box;
    const auto minimise = [&] {
        return Step{QStringLiteral("the window is minimised"), [&, asked = false]() mutable {
                        if (!std::exchange(asked, true))
                            window->showMinimized();
                        // Under a window manager the window leaves the screen; without one nothing takes it off.
                        return window->isMinimized() && (!withManager || !viewable(id));
                    }};
    };
    const auto close = [&] {
        return Step{QStringLiteral("closed from outside"), [&] { return closeFromOutside(id, withManager); }};
    };
    const auto questionShown = [&](const QString &what) {
        return Step{what, [&] {
                        box = qobject_cast<MessageBox *>(runningModalDialog());
                        return box && box->graphicsEffect() == nullptr // faded in
                            && box->contentLabel->text() == QStringLiteral("确定要退出吗？") && shownOnScreen(box->widget) > 0.95;
                    }};
    };
    const auto click = [&](bool yes) {
        return Step{yes ? QStringLiteral("确定 clicked") : QStringLiteral("取消 clicked"), [&box, yes] {
                        QWidget *button = yes ? static_cast<QWidget *>(box->yesButton) : box->cancelButton;
                        return clickOnScreen(button->mapToGlobal(button->rect().center()));
                    }};
    };
    const QString picture = TestEnv::buildDir() + QStringLiteral("/screenshots/close_minimised_%1_%2.png")
                                                             .arg(withManager ? "openbox" : "nowm", dark ? "dark" : "light");
    QDir().mkpath(TestEnv::buildDir() + QStringLiteral("/screenshots"));
    QList<Step> steps{minimise(), close(), questionShown(QStringLiteral("the question is on the screen")),
                      {QStringLiteral("picture"), [&] { return window->screen()->grabWindow(0).save(picture); }}};
    if (closeAgainWhileAsking) {
        QPointer<MessageBox> *first = &box;
        steps << Step{QStringLiteral("the first question noted"), [&, first] { return first->data(); }} << minimise() << close()
              << questionShown(QStringLiteral("the open question is on the screen again"));
    } else {
        steps << click(false)
              << Step{QStringLiteral("取消 keeps the program and the window up"), [&] {
                          return !runningModalDialog() && window->isVisible() && !window->isMinimized() && viewable(id)
                              && !window->controller()->exiting();
                      }}
              << minimise() << close() << questionShown(QStringLiteral("the second close asks on the screen"));
    }
    steps << click(true);

    QString failed;
    int reached = 0;
    const int code = runSteps(this, steps, failed, reached);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(reached, int(steps.size()));
    QCOMPARE(code, 0); // 确定 ended the program
}

void TestWindowButtons::questionAnsweredWithTheKeyboard_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("back"); // Shift+Tab back to 确定 before Enter
    QTest::newRow("dark: ✕ clicked, Tab, Enter answers 取消") << true << false;
    QTest::newRow("dark: ✕ clicked, Tab, Shift+Tab, Enter answers 确定") << true << true;
    QTest::newRow("light: ✕ clicked, Tab, Enter answers 取消") << false << false;
    QTest::newRow("light: ✕ clicked, Tab, Shift+Tab, Enter answers 确定") << false << true;
}

// ✕ clicked with the pointer without a tray asks; the keyboard answers, as X delivers its keys.
// 确定 has the focus, unmarked, since a click opened the question; after Tab 取消 shows the focus
// on the screen (its edge changes, its inside does not), after Shift+Tab 确定 does, and Enter
// answers the focused one.
void TestWindowButtons::questionAnsweredWithTheKeyboard()
{
    QFETCH(bool, dark);
    QFETCH(bool, back);
    QVERIFY(startWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    if (isDarkTheme() != dark)
        window->ontoggleTheme();
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);

    QPointer<MessageBox> box;
    QImage yesOpen, cancelPlain;
    // The button's edge, left of its middle, and its inside, as the screen shows them.
    const auto edge = [](const QImage &img) { return luminance(img.pixel(0, img.height() / 2)); };
    const auto inside = [](const QImage &img) { return img.copy(img.rect().adjusted(8, 8, -8, -8)); };
    const auto marked = [&](const QImage &now, const QImage &plain) {
        return std::abs(edge(now) - edge(plain)) >= 96 && inside(now) == inside(plain);
    };
    QList<Step> steps{
        {QStringLiteral("✕ clicked with the pointer"), [&] {
             QWidget *close = window->titleBar->closeBtn;
             return clickOnScreen(close->mapToGlobal(close->rect().center()));
         }},
        {QStringLiteral("the question is on the screen"), [&] {
             box = qobject_cast<MessageBox *>(runningModalDialog());
             return box && box->graphicsEffect() == nullptr && shownOnScreen(box->widget) > 0.95;
         }},
        {QStringLiteral("the keyboard goes to the window"), [&] {
             return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                                  QString::number(window->winId())}) == 0;
         }},
        {QStringLiteral("确定 has the focus"), [&] {
             if (QApplication::focusWidget() != box->yesButton || shownOnScreen(box->widget) <= 0.95)
                 return false;
             yesOpen = onScreen(box->yesButton);
             cancelPlain = onScreen(box->cancelButton);
             return window->screen()->grabWindow(0).save(dir + QStringLiteral("/question_focus_yes_%1.png").arg(theme));
         }},
        {QStringLiteral("Tab typed"), [] { return typeOnScreen(QStringLiteral("Tab")); }},
        {QStringLiteral("取消 shows the focus, 确定 looks as when the question opened"), [&] {
             if (QApplication::focusWidget() != box->cancelButton || !marked(onScreen(box->cancelButton), cancelPlain)
                 || onScreen(box->yesButton) != yesOpen)
                 return false;
             return window->screen()->grabWindow(0).save(dir + QStringLiteral("/question_focus_cancel_%1.png").arg(theme));
         }},
    };
    if (back)
        steps << Step{QStringLiteral("Shift+Tab typed"), [] { return typeOnScreen(QStringLiteral("shift+Tab")); }}
              << Step{QStringLiteral("确定 shows the focus, 取消 no more"), [&] {
                     return QApplication::focusWidget() == box->yesButton && marked(onScreen(box->yesButton), yesOpen)
                         && onScreen(box->cancelButton) == cancelPlain;
                 }};
    steps << Step{QStringLiteral("Enter typed"), [] { return typeOnScreen(QStringLiteral("Return")); }};
    if (!back)
        steps << Step{QStringLiteral("取消 answered: the program and the window stay"), [&] {
            if (runningModalDialog() || !window->isVisible() || window->controller()->exiting())
                return false;
            QCoreApplication::exit(3);
            return true;
        }};

    QString failed;
    int reached = 0;
    const int code = runSteps(this, steps, failed, reached);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(reached, int(steps.size()));
    QCOMPARE(code, back ? 0 : 3); // 确定 ended the program; after 取消 the case ended it
}

// The settings' size reset ("set_resize") of a maximised window restores it as the window system
// and the title bar see it: the title bar shows "maximise" again, and maximising works again.
void TestWindowButtons::maximiseAfterSizeReset()
{
    QVERIFY(startWindow());
    window->resize(1400, 900);
    TitleBarBase *bar = window->titleBar;
    window->showMaximized();
    QTRY_VERIFY(bar->maxBtn->isMax());

    Q_EMIT signalBus.mainSignal(QStringLiteral("set_resize"));
    QTRY_COMPARE(window->size(), QSize(1280, 800));
    QVERIFY(!window->isMaximized());
    QVERIFY(!(window->windowHandle()->windowStates() & Qt::WindowMaximized));
    QTRY_VERIFY(!bar->maxBtn->isMax());

    bar->maxBtn->click();
    QTRY_VERIFY(window->isMaximized());
    QVERIFY(window->windowHandle()->windowStates() & Qt::WindowMaximized);
    QVERIFY(bar->maxBtn->isMax());
}

void TestWindowButtons::trayShowsTheWindow_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<int>("entry");     // the tray menu's entry: 0 显示主界面, 3 设置, 4 退出
    QTest::addColumn<bool>("toTheTray"); // minimised, brought back from outside, closed to the tray; else behind another window

    QTest::newRow("openbox: 显示主界面") << "openbox" << 0 << true;
    QTest::newRow("fluxbox: 显示主界面") << "fluxbox" << 0 << true;
    QTest::newRow("icewm: 显示主界面") << "icewm" << 0 << true;
    QTest::newRow("xfwm4: 显示主界面") << "xfwm4" << 0 << true;
    QTest::newRow("metacity: 显示主界面") << "metacity" << 0 << true;
    QTest::newRow("openbox: 设置") << "openbox" << 3 << true;
    QTest::newRow("fluxbox: 退出") << "fluxbox" << 4 << true;
    QTest::newRow("icewm: 退出") << "icewm" << 4 << true;
    QTest::newRow("xfwm4: 设置") << "xfwm4" << 3 << true;
    QTest::newRow("openbox: 显示主界面 behind another window") << "openbox" << 0 << false;
    QTest::newRow("xfwm4: 显示主界面 behind another window") << "xfwm4" << 0 << false;
}

// The window minimised with −, brought back from outside (a task bar's click), closed by the
// window manager (Alt+F4 hides it to the tray), then a tray entry: 显示主界面 shows it normal,
// raised and active; 设置 and 退出 open their boxes in the window on the screen, where they are
// answered. The window manager's state of the window is read off the X server (WM_STATE), which
// Qt's own record of the minimise may lag behind.
void TestWindowButtons::trayShowsTheWindow()
{
    QFETCH(QString, manager);
    QFETCH(int, entry);
    QFETCH(bool, toTheTray);
    const QString program = QStandardPaths::findExecutable(manager);
    if (program.isEmpty())
        QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
    FramingWindowManager wm;
    QVERIFY2(startManager(wm, program, manager), qPrintable(manager + QStringLiteral(" did not take the display")));
    QVERIFY(tray.start());
    QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(startWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const WId id = window->winId();
    QTRY_COMPARE(wmState(id), 1);

    QWidget other; // another program's window, as far as the window manager sees it
    if (toTheTray) {
        window->titleBar->minBtn->click();
        QTRY_VERIFY(wmState(id) == 3 && !viewable(id));
        QVERIFY(activateFromOutside(id));
        QTRY_VERIFY(wmState(id) == 1 && viewable(id));
        QVERIFY(closeFromOutside(id, true));
        QTRY_VERIFY(!window->isVisible() && !viewable(id));
        QVERIFY(window->tray->tray_icon->isVisible());
        // As a user comes back later: Qt has seen the keyboard leave the window.
        QTRY_VERIFY(!QGuiApplication::focusWindow());
    } else {
        other.setGeometry(window->geometry().adjusted(100, 100, -100, -100));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(activateFromOutside(other.winId()));
        QTRY_VERIFY(other.isActiveWindow() && !window->isActiveWindow() && stackedAbove(other.winId(), id));
    }

    const auto shownNormal = [&] { return viewable(id) && wmState(id) == 1 && !window->isMinimized(); };
    QAction *action = window->tray->tray_menu->actions().at(entry);
    QPointer<QDialog> box;
    QList<Step> steps{{QStringLiteral("the tray entry chosen"), [action] {
                           QTimer::singleShot(0, action, &QAction::trigger); // the boxes run loops of their own
                           return true;
                       }}};
    if (entry == 0) {
        steps << Step{QStringLiteral("the window shows normal, raised and active"), [&] {
            return shownNormal() && window->isActiveWindow() && QGuiApplication::focusWindow() == window->windowHandle()
                && (toTheTray || stackedAbove(id, other.winId()));
        }};
    } else {
        steps << Step{entry == 3 ? QStringLiteral("the settings dialog is on the screen in the window")
                                 : QStringLiteral("确定要退出吗？ is on the screen in the window"),
                      [&] {
                          box = runningModalDialog();
                          const bool right = entry == 3 ? qobject_cast<SettingWidget *>(box) != nullptr
                                                        : qobject_cast<MessageBox *>(box) != nullptr
                                                              && static_cast<MessageBox *>(box.data())->contentLabel->text()
                                                                     == QStringLiteral("确定要退出吗？");
                          return right && box->graphicsEffect() == nullptr && shownNormal()
                              && shownOnScreen(static_cast<MaskDialogBase *>(box.data())->widget) > 0.95;
                      }}
              << Step{QStringLiteral("answered 取消"), [&] {
                     box->reject();
                     return true;
                 }}
              << Step{QStringLiteral("the window stays up"), [&] { return !runningModalDialog() && shownNormal(); }};
    }
    steps << Step{QStringLiteral("done"), [] {
        QCoreApplication::exit(0);
        return true;
    }};
    QString failed;
    int reached = 0;
    const int code = runSteps(this, steps, failed, reached);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(code, 0);
    QVERIFY(!window->controller()->exiting());
}

void TestWindowButtons::openingWithinTheWorkArea_data()
{
    QTest::addColumn<QString>("manager"); // empty: none
    QTest::addColumn<bool>("fillHeight"); // the stored height is the work area's: centred on the whole screen it would reach under a bar
    QTest::newRow("no window manager, 1280 x 800 stored") << QString() << false;
    QTest::newRow("icewm's task bar, 1280 x 800 stored") << QStringLiteral("icewm") << false;
    QTest::newRow("icewm's task bar, as high as the work area") << QStringLiteral("icewm") << true;
}

// The window opens inside the first screen's work area, centred on it, with its title bar and its
// buttons on the screen; where the work area is smaller than 1280 x 720 (1920 x 1080 at a scale of
// 1.75: CTest runs this at 1, at 1.75 and on 1366 x 768 at 1.25) its minimum is the work area, and
// the size the small screen forced does not replace the stored size, which a resize by the user
// does. Maximised, it fills the work area.
void TestWindowButtons::openingWithinTheWorkArea()
{
    QFETCH(QString, manager);
    QFETCH(bool, fillHeight);
    std::unique_ptr<FramingWindowManager> wm;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!manager.isEmpty()) {
        const QString program = QStandardPaths::findExecutable(manager);
        if (program.isEmpty())
            QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
        wm = std::make_unique<FramingWindowManager>();
        QVERIFY2(startManager(*wm, program, manager), qPrintable(manager + QStringLiteral(" did not take the display")));
        QTRY_VERIFY(screen->availableGeometry() != screen->geometry()); // its task bar
    }
    const QRect area = screen->availableGeometry();
    const QSize stored(1280, fillHeight ? area.height() : 800);
    RegWindowSettings.setValue(QStringLiteral("theme"), QStringLiteral("DARK"));
    RegWindowSettings.setValue(QStringLiteral("windowWidth"), stored.width());
    RegWindowSettings.setValue(QStringLiteral("windowHeight"), stored.height());
    QVERIFY(startWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto inside = [&] { return area.contains(window->frameGeometry()); };
    const auto describe = [&] {
        const QRect g = window->frameGeometry();
        return QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
            .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
            .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    };
    QTRY_VERIFY2(inside(), qPrintable(describe()));
    const QSize expected = stored.boundedTo(area.size()).expandedTo(QSize(1280, 720).boundedTo(area.size()));
    QCOMPARE(window->size(), expected);
    QVERIFY(window->minimumSize().width() <= area.width() && window->minimumSize().height() <= area.height());
    // Centred on the work area.
    QVERIFY2(std::abs(window->frameGeometry().center().x() - area.center().x()) <= 1
                 && std::abs(window->frameGeometry().center().y() - area.center().y()) <= 1,
             qPrintable(describe()));
    TitleBarBase *bar = window->titleBar;
    for (QWidget *button : {static_cast<QWidget *>(bar->minBtn), static_cast<QWidget *>(bar->maxBtn), static_cast<QWidget *>(bar->closeBtn)})
        QVERIFY(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    QTest::qWait(200); // what the window manager makes of it
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowWidth")).toInt(), stored.width());
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowHeight")).toInt(), stored.height());

    if (wm) { // without a window manager nothing maximises a window
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY2(window->frameGeometry() == area, qPrintable(describe()));
        window->showNormal();
        QTRY_VERIFY(!window->isMaximized() && window->size() == expected);
    }

    // A size the user gives it is stored: smaller, or where it is at its minimum already, larger.
    const QSize chosen = window->size() == window->minimumSize() ? window->size() + QSize(40, 40) : window->minimumSize();
    window->resize(chosen);
    QTRY_COMPARE(window->size(), chosen);
    QTRY_COMPARE(RegWindowSettings.getValue(QStringLiteral("windowWidth")).toInt(), chosen.width());
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowHeight")).toInt(), chosen.height());
}

// A desktop's panel, and its tray with it, starts after the program, as a session's autostart
// often has it: the icon docks once the tray has come up, and ✕ then hides the window to it.
void TestWindowButtons::trayThatComesLater()
{
    QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(startWindow());
    QVERIFY(!window->tray->tray_icon->isVisible());
    QTest::qWait(200);
    QVERIFY(tray.start());
    QTRY_VERIFY(!tray.dockRequests().isEmpty());
    QVERIFY(window->tray->tray_icon->isVisible());
    window->titleBar->closeBtn->click();
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(!runningModalDialog());
    QVERIFY(!window->controller()->exiting());
}

void TestWindowButtons::serviceTipTakesNoFocus_data()
{
    QTest::addColumn<QString>("manager");
    for (const char *manager : {"icewm", "openbox", "fluxbox", "metacity", "xfwm4"})
        QTest::newRow(manager) << QString::fromLatin1(manager);
}

// The tip "推理服务正在启动" below the service light, as the local service starts: the window keeps
// the keyboard, and the tip is no window of its own in the task bar (it is not among the window
// manager's clients, or it asks to be left out of the task bar), also once it has come back with
// the window from the tray.
void TestWindowButtons::serviceTipTakesNoFocus()
{
    QFETCH(QString, manager);
    const QString program = QStandardPaths::findExecutable(manager);
    if (program.isEmpty())
        QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
    FramingWindowManager wm;
    QVERIFY2(startManager(wm, program, manager), qPrintable(manager + QStringLiteral(" did not take the display")));
    QVERIFY(tray.start());
    QVERIFY(startWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(activateFromOutside(window->winId()));
    QTRY_VERIFY(window->isActiveWindow());

    const ServiceStartTip shown = showServiceStartTip(window->clientButtons.SorvicServiceBtn, window);
    QVERIFY(shown.tip);
    const WId tip = shown.tip->winId();
    QTRY_VERIFY(viewable(tip));
    const auto keeps = [&] {
        return window->isActiveWindow() && QGuiApplication::focusWindow() == window->windowHandle() && inputFocusWithin(window->winId());
    };
    QVERIFY2(!QTest::qWaitFor([&] { return !keeps(); }, 500), "the tip took the keyboard");
    QVERIFY2(!inTaskBar(tip), "the tip is a window of the task bar");

    // Hidden with the window to the tray, it comes back with it, as it was.
    window->_TeachingTip = shown.tip;
    window->_TeachingTipView = shown.view;
    window->titleBar->closeBtn->click();
    QTRY_VERIFY(!viewable(window->winId()) && !viewable(tip));
    QTRY_VERIFY(!QGuiApplication::focusWindow());
    window->tray->tray_menu->actions().at(0)->trigger(); // 显示主界面
    QTRY_VERIFY(viewable(tip) && keeps());
    QVERIFY2(!QTest::qWaitFor([&] { return !keeps(); }, 500), "the tip took the keyboard");
    QVERIFY2(!inTaskBar(tip), "the tip is a window of the task bar");
    shown.tip->close();
}

QTEST_MAIN(TestWindowButtons)
#include "tst_windowbuttons.moc"
