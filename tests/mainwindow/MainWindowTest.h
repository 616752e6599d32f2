#pragma once

// What the main-window tests share: the window started as the program starts it, and the service
// stand-in installed below a test's service root.

#include "config/AppGlobal.h"
#include "support/TestEnv.h"
#include "views/home/homeWindow.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtTest>

namespace mainwindowtest {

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
