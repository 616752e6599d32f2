/*
 * Serves the hub tests with one server in one of two forms, picked at build time: a child process
 * by default, or a thread inside the test when HUB_IN_PROCESS is defined. Both read the same JSON
 * repository description, which start() writes into the temporary folder before launching, and
 * both publish their address through MODELHUB_DOMAIN. So start() has to succeed before a test
 * downloads anything. After that a test sets faults, runs the client and inspects the recorded
 * requests. File content comes from a seed and an offset, so the expected bytes and hashes can be
 * computed here without keeping the data.
 */
#pragma once

// Starts the hub stand-in over TLS with a repository set written by the test, and points the
// download client at it.
#include "standin/Generated.h"
#include "standin/StandinProcess.h"
#ifdef HUB_IN_PROCESS
#include "HubStub.h"
#include "standin/ServerThread.h"
#endif
#include "crypto/Sha256.h"
#include "net/NetConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class HubFixture
{
public:
    // The CA path is put into the environment before installNetworkDefaults() runs, while
    // MODELHUB_DOMAIN can only be set last, because host and port come from the running server.
    // Returns false if the config cannot be written or the server does not start; the second case
    // also logs the reason.
    bool start(const QJsonObject &config)
    {
        const QString buildDir = qEnvironmentVariable("ZELVARO_BUILD_DIR");
        const QString ca = buildDir + QStringLiteral("/testca/ca.pem");
        qputenv("ZELVARO_EXTRA_CA", ca.toLocal8Bit());
        installNetworkDefaults();
        const QString configFile = dir.filePath(QStringLiteral("hub.json"));
        QFile f(configFile);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QJsonDocument(config).toJson());
        // Flushes the buffered JSON to disk, as the server opens the file by name right after
        // this.
        f.close();
#ifdef HUB_IN_PROCESS
        // In this process: no fork, so that ThreadSanitizer keeps watching.
        QString error;
        if (!repos.loadConfig(configFile, &error)
            || !server.start([this](standin::HttpServer &s) { installHubRoutes(s, &repos); }, buildDir + QStringLiteral("/testca"), &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        qputenv("MODELHUB_DOMAIN", server.hostAndPort().toLatin1());
        return true;
#endif
        if (!hub.start(standin::StandinProcess::toolPath(QStringLiteral("hubstub")),
                       {QStringLiteral("--tls-dir"), buildDir + QStringLiteral("/testca"), QStringLiteral("--config"), configFile})) {
            qWarning("%s", qPrintable(hub.errorString()));
            return false;
        }
        qputenv("MODELHUB_DOMAIN", hub.hostAndPort().toLatin1());
        return true;
    }

    bool addFault(const QString &rule)
    {
#ifdef HUB_IN_PROCESS
        return server.faults().add(rule, nullptr);
#else
        return hub.addFault(rule);
#endif
    }
    void clearFaults()
    {
#ifdef HUB_IN_PROCESS
        server.faults().clear();
#else
        hub.clearFaults();
#endif
    }

    QString cacheRoot() const { return dir.filePath(QStringLiteral("cache")); }

    // Requests whose path starts with the prefix, in arrival order.
    QList<QJsonObject> requests(const QString &pathPrefix)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : hub.requests()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("path")).toString().startsWith(pathPrefix))
                out << o;
        }
        return out;
    }
    static QString header(const QJsonObject &request, const char *name)
    {
        // Looks the name up in lower case, so callers may write "X-Request-ID" or "user-agent"
        // alike. An absent header gives an empty string, which tests use to check that it was not
        // sent.
        return request.value(QStringLiteral("headers")).toObject().value(QLatin1String(name).toString().toLower()).toString();
    }
    // Every file below the test folder but outside the cache root (the stand-in's own files aside).
    QStringList filesOutsideCache() const
    {
        QStringList out;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            // The added slash keeps a sibling such as "cache2" from passing as part of the cache.
            if (!f.startsWith(cacheRoot() + QLatin1Char('/')) && !f.endsWith(QLatin1String("/hub.json")))
                out << f;
        }
        return out;
    }
    static QString generatedSha256(quint64 seed, qint64 size)
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // Hashes in blocks of 1 MiB so that memory use does not grow with the file. For 4718592
        // bytes that makes four full blocks and a last one of 524288.
        for (qint64 off = 0; off < size; off += block.size()) {
            const qint64 n = qMin<qint64>(block.size(), size - off);
            standin::fillGenerated(seed, off, block.data(), n);
            h.addData(QByteArrayView(block.constData(), n));
        }
        return QString::fromLatin1(h.result().toHex());
    }
    static QByteArray generated(quint64 seed, qint64 offset, qint64 len)
    {
        QByteArray b(len, Qt::Uninitialized);
        standin::fillGenerated(seed, offset, b.data(), len);
        return b;
    }
    static QJsonObject genFile(const QString &path, qint64 size, quint64 seed)
    {
        // JSON numbers are passed as double, which is exact for integers up to 2^53; size and seed
        // have to stay within that.
        return QJsonObject{{QStringLiteral("Path"), path},
                           {QStringLiteral("generate"), QJsonObject{{QStringLiteral("size"), double(size)}, {QStringLiteral("seed"), double(seed)}}}};
    }
    static QJsonObject textFile(const QString &path, const QString &text)
    {
        return QJsonObject{{QStringLiteral("Path"), path}, {QStringLiteral("content"), text}};
    }

    // Declared before the server members and so destroyed after them: the folder is removed only
    // once they are gone.
    QTemporaryDir dir;
    standin::StandinProcess hub;
#ifdef HUB_IN_PROCESS
    HubRepos repos;
    standin::ServerThread server;
#endif
};
