#pragma once

// openbox, a window manager that puts every window into a frame of its own and does not composite,
// on the test's X server (tests registered with XVFB) for as long as this lives; its files go to a
// folder of its own. scripts/lib.sh installs it; a test without it skips. Another framing manager
// starts with its own arguments: start(icewm, {}), xfwm4 with a session bus of its own:
// start(xfwm4, {"--compositor=off"}, true).

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

struct FramingWindowManager
{
    QTemporaryDir home;
    QProcess bus;
    QProcess process;

    // `sessionBus`: the manager gets a session bus of its own, which ends with it (xfwm4 reads its
    // settings through xfconfd, which the bus starts; without one it gives up).
    bool start(const QString &program, const QStringList &arguments = {QStringLiteral("--sm-disable")}, bool sessionBus = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            env.insert(QLatin1String(name), home.path());
        if (sessionBus) {
            bus.setProcessEnvironment(env);
            bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                      QStringLiteral("--address=unix:path=") + home.filePath(QStringLiteral("bus")),
                                                      QStringLiteral("--print-address=1")});
            if (!bus.waitForStarted() || !QTest::qWaitFor([this] { return bus.canReadLine(); }, 5000))
                return false;
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine().trimmed()));
        }
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForStarted())
            return false;
        // Up once it has put a window of ours into a frame.
        QWidget probe;
        probe.setGeometry(10, 10, 50, 50);
        probe.show();
        return QTest::qWaitFor([&] {
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            bool framed = false;
            if (c && !xcb_connection_has_error(c)) {
                const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
                if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(probe.winId())), nullptr)) {
                    framed = tree->parent != root;
                    std::free(tree);
                }
            }
            xcb_disconnect(c);
            return framed;
        }, 5000);
    }
    ~FramingWindowManager()
    {
        for (QProcess *p : {&process, &bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
        QTest::qWait(200);
    }
};
