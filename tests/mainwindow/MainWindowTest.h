#pragma once

// What the main-window tests share: the window started as the program starts it, and the service
// stand-in installed below a test's service root.

#include "config/AppGlobal.h"
#include "kit/common/window_system.h"
#include "platform/gui/PlatformGui.h"
#include "standin/StandinProcess.h"
#include "support/WebClient.h"
#include "support/TestEnv.h"
#include "views/home/homeWindow.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace mainwindowtest {

// On an X server, as the client sets itself up before its first window; then signed in against the
// stand-in web service, with a data folder in `env`.
inline void setUpOnX(std::unique_ptr<TestEnv> &env, standin::StandinProcess &web)
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    platform::installWindowSizeLimit();
    setWindowSystemFlush(platform::flushWindowRequests);
    setTaskBarSkipper(platform::keepOffTaskBar);
    setMaximizeSupport(platform::windowManagerMaximizes);
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    QVERIFY(QDir().mkpath(appglobal.APPDATA));
}

// A hidden window asked to load its start-up data; true once it shows with its pages ready.
inline bool startWindow(QPointer<homeWindow> &window)
{
    window = new homeWindow;
    window->hide();
    window->init_app_widget();
    return QTest::qWaitFor([&window] { return window && window->isVisible() && appglobal.UiReady; }, 15000);
}

// The service stand-in and the install marker below `root/service/core`.
inline bool installService(const QString &root)
{
    const QString core = root + QStringLiteral("/service/core");
    QFile marker(core + QStringLiteral("/zelvaroversion.ini"));
    return QDir().mkpath(core)
        && QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"), core + QStringLiteral("/ZelvaroService"))
        && marker.open(QIODevice::WriteOnly);
}

} // namespace mainwindowtest
