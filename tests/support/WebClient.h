#pragma once

// A test process that sends signed requests to the stand-in web service: its private folders, the
// constants file, the device ciphers and the network defaults applied, the stand-in started over
// HTTPS (the test CA of the build) and appglobal.host pointing at it.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "net/NetConfig.h"
#include "resources/resources_rc.h"
#include "standin/StandinProcess.h"
#include "support/TestEnv.h"

#include <QDebug>

inline bool startSignedWebClient(const TestEnv &env, standin::StandinProcess &web, const QStringList &extra = {})
{
    env.apply();
    qInitResources();
    if (!AppConstants::load() || !initDeviceCiphers())
        return false;
    installNetworkDefaults();
    if (!web.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                   QStringList{QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca")} + extra)) {
        qWarning() << web.errorString();
        return false;
    }
    appglobal.host = web.url().toString(QUrl::StripTrailingSlash);
    return true;
}
