#pragma once

// A compositing manager (picom, xcompmgr) on the test's X server (tests registered with XVFB) for
// as long as this lives: up once it owns the selection _NET_WM_CM_S<screen>, as a compositor does.
// Its files go to a folder of its own. scripts/lib.sh installs both; a test without it skips.

#include "platform/gui/linux/QtXcb.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

struct Compositor
{
    QTemporaryDir home;
    QProcess process;

    static bool running()
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        bool owned = false;
        if (c && !xcb_connection_has_error(c)) {
            if (auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, platform::internAtom(c, "_NET_WM_CM_S0")), nullptr)) {
                owned = owner->owner != XCB_NONE;
                std::free(owner);
            }
        }
        xcb_disconnect(c);
        return owned;
    }

    bool start(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            env.insert(QLatin1String(name), home.path());
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        return process.waitForStarted() && QTest::qWaitFor([] { return running(); }, 5000);
    }

    ~Compositor()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
        (void)QTest::qWaitFor([] { return !running(); }, 2000);
    }
};
