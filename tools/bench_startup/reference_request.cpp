// The reference of the start-up benchmark's main-window road: a minimal Qt Widgets program that
// makes one HTTPS request to the web service at ZELVARO_WEB_HOST (trusting ZELVARO_EXTRA_CA) and
// shows its window when the answer has arrived.

#include <QApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QFile ca(qEnvironmentVariable("ZELVARO_EXTRA_CA"));
    if (ca.open(QIODevice::ReadOnly))
        conf.setCaCertificates(conf.caCertificates() + QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(conf);

    QWidget window;
    window.setWindowTitle(QStringLiteral("reference"));
    window.resize(1280, 800);
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(qEnvironmentVariable("ZELVARO_WEB_HOST") + QStringLiteral("/api/info/getdata")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = nam.post(request, QByteArray("t=0"));
    QObject::connect(reply, &QNetworkReply::finished, &window, [&] {
        reply->readAll();
        window.show();
    });
    return app.exec();
}
