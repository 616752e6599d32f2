#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace standin {

// Starts a stand-in program for a test or a benchmark, reads the first line it prints to learn its
// address, and talks to its control endpoints. The process is ended when the object goes away.
// HTTPS control requests trust the PEM file named by ZELVARO_EXTRA_CA (verification stays on).
class StandinProcess
{
public:
    StandinProcess() = default;
    ~StandinProcess();
    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    // Adds --exit-on-stdin-eof, so that the stand-in also ends when this process dies, and
    // --test-controls, so that control() reaches it.
    bool start(const QString &program, const QStringList &args, int timeoutMs = 20000);
    void stop();

    QUrl url() const { return m_url; }
    quint16 port() const { return quint16(m_url.port()); }
    QString hostAndPort() const { return QStringLiteral("%1:%2").arg(m_url.host()).arg(m_url.port()); }
    QString errorString() const { return m_error; }
    QByteArray standardError();

    // Blocking control request; returns the JSON answer (null on failure, see errorString()).
    QJsonDocument control(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    bool addFault(const QString &rule);
    bool clearFaults();
    QJsonArray requests();
    bool clearRequests();

    // Path of a program built into build/bin (ZELVARO_BUILD_DIR), for tests.
    static QString toolPath(const QString &name);

private:
    QProcess m_proc;
    QUrl m_url;
    QString m_error;
};

} // namespace standin
