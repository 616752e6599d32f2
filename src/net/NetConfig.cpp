/*
 * Sets the process-wide network defaults once and decides which addresses and redirects a request
 * may use. Both address checks answer with a text: empty means allowed, anything else is the
 * reason to refuse. Sessions install the defaults when they are built and apply the checks before
 * sending and at each redirect.
 */
#include "net/NetConfig.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <mutex>

static void installOnce()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    qputenv("NO_PROXY", "*");

    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = qEnvironmentVariable("ZELVARO_EXTRA_CA");
    if (!extra.isEmpty()) {
        QFile f(extra);
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QSslCertificate> certs = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
            QList<QSslCertificate> roots = conf.caCertificates();
            // Extra PEM roots are added to the existing ones, duplicates skipped. A file that
            // cannot be opened leaves the roots as they were.
            for (const QSslCertificate &c : certs)
                if (!roots.contains(c))
                    roots.append(c);
            conf.setCaCertificates(roots);
        }
    }
    QSslConfiguration::setDefaultConfiguration(conf);
}

void installNetworkDefaults()
{
    static std::once_flag done;
    // Threads that arrive during the first call wait for it to end, so none goes on with half-set
    // defaults.
    std::call_once(done, installOnce);
}

int intervalFromEnv(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    // Unset, "abc", "0" and "-5" all give the fallback; "1500" gives 1500.
    return ok && v > 0 ? v : fallback;
}

int webTimeoutMs()
{
    return intervalFromEnv("ZELVARO_WEB_TIMEOUT_MS", 30000);
}

namespace net {

QByteArray headerValue(const Headers &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

void setHeader(Headers &headers, const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    headers.append({name, value});
}

QString refusal(const QUrl &url, Reach reach)
{
    const QString scheme = url.scheme();
    // This text goes into error messages, so query and user info, which can hold tokens, are left
    // out.
    const QString shown = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("invalid address %1").arg(shown);
    switch (reach) {
    case Reach::HttpsOnly:
        if (scheme != QLatin1String("https"))
            return QStringLiteral("only HTTPS addresses are accepted, not %1").arg(shown);
        break;
    case Reach::NoDowngrade:
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            return QStringLiteral("unsupported address %1").arg(shown);
        break;
    case Reach::Loopback:
        // The host must be the numeric address: "localhost" does not parse as a QHostAddress and
        // is refused, as is ::1.
        if (scheme != QLatin1String("http") || QHostAddress(url.host()) != QHostAddress(QHostAddress::LocalHost))
            return QStringLiteral("only http://127.0.0.1 is accepted, not %1").arg(shown);
        break;
    }
    return {};
}

QString redirectRefusal(const QUrl &from, const QUrl &to, Reach reach)
{
    if (reach == Reach::Loopback)
        return QStringLiteral("redirect from the local service refused");
    // Tested apart from refusal(), since NoDowngrade accepts http as such: http to https passes,
    // https to http stops here.
    if (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"))
        return QStringLiteral("redirect from HTTPS to %1 refused").arg(to.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    return refusal(to, reach);
}

QString tooLargeText(qint64 cap)
{
    return QStringLiteral("answer larger than %1 bytes refused").arg(cap);
}

} // namespace net
