#include "net/NetConfig.h"

#include <QFile>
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
    std::call_once(done, installOnce);
}

QString webServiceHost()
{
    const QString env = qEnvironmentVariable("ZELVARO_WEB_HOST");
    QString host = env.isEmpty() ? QStringLiteral(ZELVARO_DEFAULT_WEB_HOST) : env;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}
