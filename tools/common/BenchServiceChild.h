#pragma once

// A benchmark's child process with its own settings, data and service root, the stand-in service
// of the build installed there, as a client's first start after the install would have them.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "service/FrontendListener.h"
#include "service/ServiceObject.h"

#include "BenchStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace bench {

// Private folders in `dir` for settings, data and the pipe, the environment and the shared state
// pointing there, and the constants file of the build.
inline void isolateChild(const QTemporaryDir &dir)
{
    for (const char *sub : {"home", "config", "data", "run", "appdata"})
        QDir().mkpath(dir.filePath(QLatin1String(sub)));
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("run")).toLocal8Bit());
    qputenv("APPDATA", dir.filePath(QStringLiteral("appdata")).toLocal8Bit());
    qputenv("ZELVARO_CONFIG", (QCoreApplication::applicationDirPath() + QStringLiteral("/../dist/drivers/zelvaro.json")).toLocal8Bit());
    appglobal.APPDATA = dir.filePath(QStringLiteral("appdata/ZelvaroAI"));
    appglobal.outputs = dir.filePath(QStringLiteral("outputs"));
}

// That, with a service root in `dir` holding the stand-in service of the build, the constants and
// the ciphers read; false when they could not be, or the service not copied.
inline bool prepareServiceChild(const QTemporaryDir &dir)
{
    isolateChild(dir);
    QDir().mkpath(dir.filePath(QStringLiteral("root/service/core")));
    QDir().mkpath(dir.filePath(QStringLiteral("root/service/models")));
    if (!AppConstants::load() || !initDeviceCiphers())
        return false;
    appglobal.token = QStringLiteral("bench");
    appglobal.servicedir = dir.filePath(QStringLiteral("root/service"));
    appglobal.servicecore = appglobal.servicedir + QStringLiteral("/core");
    appglobal.servicemodel = appglobal.servicedir + QStringLiteral("/models");
    return QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/ZelvaroService"),
                       appglobal.servicecore + QStringLiteral("/ZelvaroService"));
}

// Starts the service and waits until it answers; false when it did not within 20 s.
inline bool startService(ServiceObject &service)
{
    service.start_process();
    wait([] { return appglobal.servicestatus; }, 20000);
    return appglobal.servicestatus;
}

// Opens the service's progress pipe, relayed on signalBus.pipeBus as the client relays it, and
// waits until it is connected; false when it was not within 20 s.
inline bool openPipe(FrontendListener &pipe)
{
    QObject::connect(&pipe, &FrontendListener::message_ing, &pipe, [](const QJsonObject &m) { Q_EMIT signalBus.pipeBus(m); });
    pipe.start();
    wait([] { return bool(appglobal.pipebusState); }, 20000);
    return appglobal.pipebusState;
}

} // namespace bench
