#pragma once

// What the main-window tests on a real X server share: the fixture (the signed stand-in web
// service, the window started as the program starts it, the tray stand-in), what the X server
// says of a window, a close sent from another client, the screen's pixels of a widget, and the
// steps of a case that runs inside a box's own event loop.

#include "MainWindowTest.h"

#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "kit/common/window_system.h"
#include "platform/gui/PlatformGui.h"
#include "platform/gui/linux/QtXcb.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/SharedState.h"
#include "support/TestEnv.h"
#include "support/TestParts.h"
#include "support/TrayStandIn.h"
#include "support/WebClient.h"
#include "views/home/homeWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace xwindowtest {

// Another client asks that the window close, as a task bar or a window list does: through the
// window manager where one runs (_NET_CLOSE_WINDOW, what wmctrl -c sends; the manager then sends
// WM_DELETE_WINDOW), else with WM_DELETE_WINDOW straight to the window.
inline bool closeFromOutside(WId window, bool throughManager)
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
        e.type = platform::internAtom(c, "_NET_CLOSE_WINDOW");
        e.data.data32[0] = XCB_CURRENT_TIME;
        e.data.data32[1] = 2; // asked by a pager or task bar
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&e));
    } else {
        e.type = platform::internAtom(c, "WM_PROTOCOLS");
        e.data.data32[0] = platform::internAtom(c, "WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// Whether the X server shows the window (mapped, and all its ancestors too).
inline bool viewable(WId window)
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

// The share of the pixels of `widget` that the screen shows as the widget draws them (each
// channel within 24 of 255): 1 where it is on the screen as drawn.
inline double shownOnScreen(QWidget *widget)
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

// One step of a case that runs inside the question's own event loop: tried again until it holds.
struct Step
{
    QString what;
    std::function<bool()> done;
};

// Runs `steps` in turn from a timer, each for five seconds at most, inside the application's event
// loop, and returns that loop's exit code (2 with `failed` set when a step never came; 1 when the
// whole ran out of time); `reached` counts the steps that held.
inline int runSteps(QObject *context, const QList<Step> &steps, QString &failed, int &reached)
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

// The test classes derive from this: it sets the client up as it sets itself up on X, signs in
// against the stand-in web service, and gives each case a clean settings store and service root.
class Fixture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        mainwindowtest::setUpOnX(env, web);
    }

    void init()
    {
        ZELVARO_TEST_PART_GUARD();
        RegWindowSettings.clearSettings();
        RegWindowSettings.setValue(QStringLiteral("servicepath"), env->path(QStringLiteral("root")));
        appglobal.token = QStringLiteral("zlv_session_token");
        RegWindowSettings.setValue(QStringLiteral("token"), _aesCrypto->encrypt(appglobal.token));
    }

    void cleanup()
    {
        delete window;
        tray.stop();
        resetSharedState();
        QDir(env->path(QStringLiteral("root"))).removeRecursively();
    }

protected:
    bool startWindow()
    {
        return mainwindowtest::startWindow(window);
    }

    void installService()
    {
        QVERIFY(mainwindowtest::installService(env->path(QStringLiteral("root"))));
    }

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QPointer<homeWindow> window;
    TrayStandIn tray;
};

} // namespace xwindowtest
