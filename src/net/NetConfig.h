#pragma once

// The rules every request and download of the program obeys, kept in this one place: TLS roots
// and verification, no proxy, which addresses a request may reach and where a redirect may lead,
// time-outs, and the size cap of answers read into memory. Both clients of the HTTP layer
// (net::Session and net::BulkGet) apply them; nothing else talks HTTP.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// Process-wide network set-up: no proxy for any request, and the default TLS configuration trusts
// the system roots plus the PEM file named by ZELVARO_EXTRA_CA (the stand-ins' throw-away CA).
// Certificate verification is never switched off. Call once the QCoreApplication exists (the TLS
// back end is a plugin, and Qt's plugin search must not race with the application object's
// construction), from any thread: the first call does the work, later ones wait until it is
// done. Both clients call it on their own thread before they connect, so the first request's
// thread does the work, away from the GUI thread.
void installNetworkDefaults();

// An interval in milliseconds from the environment variable `name`, else `fallback`.
int intervalFromEnv(const char *name, int fallback);
// Time-out of web-service requests and of each wait for data of a hot-update or installer
// download: 30 s without data, ZELVARO_WEB_TIMEOUT_MS overrides it.
int webTimeoutMs();

namespace net {

// Request headers in the order they are sent.
using Headers = QList<QPair<QByteArray, QByteArray>>;
QByteArray headerValue(const Headers &headers, const QByteArray &name); // case-insensitive
void setHeader(Headers &headers, const QByteArray &name, const QByteArray &value);

// Which addresses a request may reach, at the start and after every redirect.
enum class Reach {
    HttpsOnly,   // https with a host: downloads of code and data (hot update, installer, hub)
    NoDowngrade, // http or https with a host; never redirected from https to http (web service, pictures)
    Loopback,    // plain http to 127.0.0.1 only, never redirected (the local service)
};

// At most this many redirects are followed.
inline constexpr int kMaxRedirects = 30;
// An answer read into memory (web and local-service answers, hub listings, pictures) larger than
// this fails through the request's failure path. Downloads to files stream and have no cap.
inline constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

// Why `url` may not be requested under `reach`; empty when it may.
QString refusal(const QUrl &url, Reach reach);
// Why a redirect from `from` to `to` is not followed under `reach`; empty when it is.
QString redirectRefusal(const QUrl &from, const QUrl &to, Reach reach);

// The text of a too-large answer.
QString tooLargeText(qint64 cap);

} // namespace net
