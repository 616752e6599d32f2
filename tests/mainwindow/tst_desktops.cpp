// The main window on other X11 desktops, on a real X server. The tray's entries under five window
// managers, after the window was minimised and closed to the tray or left behind another window.
// The window opening inside the work area, also on screens smaller than its minimum. A tray that
// comes up after the window. The service-start tip, which takes no keyboard focus and no task-bar
// entry. The title bar's buttons and the close question: tst_windowbuttons.

#include "XWindowTest.h"

#include "gui/Message.h"
#include "kit/components/dialog_box/mask_dialog_base.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/menu.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/titlebar/title_bar.h"
#include "settings/RegSettings.h"
#include "support/FramingWindowManager.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"
#include "views/home/titlebar/ServiceTips.h"
#include "views/home/titlebar/SorvicButtons.h"
#include "widgets/SettingWidget.h"

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace xwindowtest;

namespace {

// The window's ICCCM state as the window manager has set it (WM_STATE): 1 normal, 3 iconic, 0
// withdrawn or none.
int wmState(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    int state = 0;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_atom_t a = platform::internAtom(c, "WM_STATE");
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
            if (auto *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, platform::internAtom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr)) {
                const auto *v = static_cast<const quint32 *>(xcb_get_property_value(r));
                for (int i = 0; r->format == 32 && i < xcb_get_property_value_length(r) / 4; ++i)
                    list << v[i];
                std::free(r);
            }
            return list;
        };
        listed = atoms(root, "_NET_CLIENT_LIST").contains(quint32(window));
        skipped = atoms(xcb_window_t(window), "_NET_WM_STATE").contains(platform::internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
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

} // namespace

class TestDesktops : public Fixture
{
    Q_OBJECT
private Q_SLOTS:
    void trayShowsTheWindow_data();
    void trayShowsTheWindow();
    void openingWithinTheWorkArea_data();
    void openingWithinTheWorkArea();
    void trayThatComesLater();
    void serviceTipTakesNoFocus_data();
    void serviceTipTakesNoFocus();
};

void TestDesktops::trayShowsTheWindow_data()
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
void TestDesktops::trayShowsTheWindow()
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

void TestDesktops::openingWithinTheWorkArea_data()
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
void TestDesktops::openingWithinTheWorkArea()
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
void TestDesktops::trayThatComesLater()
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

void TestDesktops::serviceTipTakesNoFocus_data()
{
    QTest::addColumn<QString>("manager");
    for (const char *manager : {"icewm", "openbox", "fluxbox", "metacity", "xfwm4"})
        QTest::newRow(manager) << QString::fromLatin1(manager);
}

// The tip "推理服务正在启动" below the service light, as the local service starts: the window keeps
// the keyboard, and the tip is no window of its own in the task bar (it is not among the window
// manager's clients, or it asks to be left out of the task bar), also once it has come back with
// the window from the tray.
void TestDesktops::serviceTipTakesNoFocus()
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

QTEST_MAIN(TestDesktops)
#include "tst_desktops.moc"
