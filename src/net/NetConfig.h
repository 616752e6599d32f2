#pragma once

#include <QString>

// Process-wide network set-up: no proxy for any request, and the default TLS configuration trusts
// the system roots plus the PEM file named by ZELVARO_EXTRA_CA (the stand-ins' throw-away CA).
// Certificate verification is never switched off. Call once the QCoreApplication exists (the TLS
// back end is a plugin, and Qt's plugin search must not race with the application object's
// construction), from any thread: the first call does the work, later ones wait until it is
// done. Every request path calls it on its own thread before it connects, so the first request's
// thread does the work, away from the GUI thread.
void installNetworkDefaults();

// Base address of the product's web service: ZELVARO_WEB_HOST when set, else the build setting.
QString webServiceHost();
