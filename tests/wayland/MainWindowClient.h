#pragma once

// What the Wayland tests of the whole main window share: the client set up against the stand-in
// web service (signed, with the interface fonts and its folders), and the main window started as
// the program starts it, with the stored token and service folder.

#include "config/AppGlobal.h"
#include "kit/common/backdrop.h"
#include "platform/gui/PlatformGui.h"
#include "settings/AppSettings.h"
#include "support/TestEnv.h"
#include "support/WebClient.h"
#include "views/home/homeWindow.h"

#include <QDir>
#include <QPointer>
#include <QTest>

// Once, before the first window.
inline bool setUpMainWindowClient(const TestEnv &env, standin::StandinProcess &web)
{
    if (!startSignedWebClient(env, web))
        return false;
    platform::installInterfaceFonts();
    setTranslucentWindowsSupported(platform::translucentWindowsSupported());
    appglobal.APPDATA = env.path(QStringLiteral("appdata/ZelvaroAI"));
    return QDir().mkpath(appglobal.APPDATA);
}

// A main window, shown once its start-up data are in; null when it did not show.
inline homeWindow *startMainWindow(const TestEnv &env)
{
    appglobal.token = QStringLiteral("zlv_session_token");
    if (!appsettings::setToken(appglobal.token) || !appsettings::setServicePath(env.path(QStringLiteral("root"))))
        return nullptr;
    QPointer<homeWindow> window = new homeWindow;
    window->hide();
    window->init_app_widget();
    if (QTest::qWaitFor([&] { return window && window->isVisible() && appglobal.UiReady; }, 15000)
        && QTest::qWaitForWindowExposed(window))
        return window;
    delete window;
    return nullptr;
}
