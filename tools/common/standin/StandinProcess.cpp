#include "standin/StandinProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace standin {

StandinProcess::~StandinProcess()
{
    stop();
}

bool StandinProcess::start(const QString &program, const QStringList &args, int timeoutMs)
{
    stop();
    m_error.clear();
    m_proc.setProgram(program);
    m_proc.setArguments(QStringList(args) << QStringLiteral("--exit-on-stdin-eof") << QStringLiteral("--test-controls"));
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.start();
    if (!m_proc.waitForStarted(timeoutMs)) {
        m_error = m_proc.errorString();
        return false;
    }
    // The wait for the ready line has its own full timeout, apart from the one for launching, so
    // with 20000 ms a start can take up to about 40 s.
    QDeadlineTimer deadline(timeoutMs);
    while (!m_proc.canReadLine()) {
        // The 100 ms slices below let this check notice a child that exits early, without sitting
        // out the whole deadline.
        if (deadline.hasExpired() || m_proc.state() != QProcess::Running) {
            m_error = QStringLiteral("no ready line from %1: %2").arg(program, QString::fromLocal8Bit(m_proc.readAllStandardError()));
            stop();
            return false;
        }
        m_proc.waitForReadyRead(100);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(m_proc.readLine());
    m_url = QUrl(doc.object().value(QStringLiteral("url")).toString());
    if (!m_url.isValid() || m_url.port() <= 0) {
        m_error = QStringLiteral("bad ready line");
        stop();
        return false;
    }
    return true;
}

void StandinProcess::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // Closing the child's input triggers --exit-on-stdin-eof, which start() always passes;
    // terminate() asks a second way. kill() follows only if the child is still there after 5 s.
    m_proc.closeWriteChannel();
    m_proc.terminate();
    if (!m_proc.waitForFinished(5000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

QByteArray StandinProcess::standardError()
{
    return m_proc.readAllStandardError();
}

QJsonDocument StandinProcess::control(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager nam;
    // The child is reached directly, whatever proxy the application or system has set.
    nam.setProxy(QNetworkProxy::NoProxy);
    QUrl u = m_url;
    u.setPath(path);
    QNetworkRequest req(u);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const QString extra = qEnvironmentVariable("ZELVARO_EXTRA_CA");
    if (!extra.isEmpty()) {
        QFile f(extra);
        if (f.open(QIODevice::ReadOnly)) {
            // The extra certificates are added to the default roots, not put in their place.
            QList<QSslCertificate> roots = conf.caCertificates();
            roots += QSslCertificate::fromData(f.readAll(), QSsl::Pem);
            conf.setCaCertificates(roots);
        }
    }
    req.setSslConfiguration(conf);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray data = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = nam.sendCustomRequest(req, method, data);
    QEventLoop loop;
    // The loop is the timer's context, so a timeout still pending when this method returns is
    // dropped with it.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QJsonDocument doc;
    // Both the timer and the reply quit the loop; this tells which one did.
    if (!reply->isFinished()) {
        m_error = QStringLiteral("control request timed out");
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        m_error = reply->errorString();
    } else {
        doc = QJsonDocument::fromJson(reply->readAll());
    }
    delete reply;
    return doc;
}

bool StandinProcess::addFault(const QString &rule)
{
    // A failed request gives a null document, whose object is empty, so it counts as false just
    // like an answer without an id.
    return control("POST", QStringLiteral("/_control/faults"), QJsonObject{{QStringLiteral("rule"), rule}})
        .object()
        .contains(QStringLiteral("id"));
}

bool StandinProcess::clearFaults()
{
    // An answer with no JSON body counts as failure too, since it parses to a null document.
    return !control("DELETE", QStringLiteral("/_control/faults")).isNull();
}

QJsonArray StandinProcess::requests()
{
    // An empty array can mean an empty log or a failed request.
    return control("GET", QStringLiteral("/_control/requests")).array();
}

bool StandinProcess::clearRequests()
{
    return !control("DELETE", QStringLiteral("/_control/requests")).isNull();
}

// With ZELVARO_BUILD_DIR set to /b, the name hubstub gives /b/bin/hubstub; unset or empty, the
// current folder takes the place of /b.
QString StandinProcess::toolPath(const QString &name)
{
    QString build = qEnvironmentVariable("ZELVARO_BUILD_DIR");
    if (build.isEmpty())
        build = QDir::currentPath();
    return QDir(build).filePath(QStringLiteral("bin/") + name);
}

} // namespace standin
