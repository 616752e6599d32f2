#pragma once

// Puts the shared state appglobal back to its defaults between test cases, keeping what a
// process sets up once (the web service's address, the data folder, the device record, the
// version). The program itself never does this; tests use it instead of resetting fields by hand.

#include "config/AppGlobal.h"

#include <new>

inline void resetSharedState()
{
    const QString host = appglobal.host;
    const QString appdata = appglobal.APPDATA;
    const JsonValue devinfo = appglobal.devinfo;
    const QString deviceId = appglobal.deviceId;
    const QString version = appglobal.version;
    const qint64 vercode = appglobal.vercode;
    appglobal.~AppGlobal();
    new (&appglobal) AppGlobal;
    appglobal.host = host;
    appglobal.APPDATA = appdata;
    appglobal.devinfo = devinfo;
    appglobal.deviceId = deviceId;
    appglobal.version = version;
    appglobal.vercode = vercode;
}
