#pragma once

// Stand-in of the local service program ZelvaroService (see docs/DEVELOPING.md).

#include "PipeServer.h"
#include "TaskDb.h"
#include "crypto/AesCrypto.h"
#include "standin/HttpServer.h"
#include "wire/WireJson.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>

class ServiceStub
{
public:
    // Switches for tests (comma-separated in ZELVARO_SERVICESTUB_MODE or --mode).
    QSet<QString> modes;
    bool has(const char *mode) const { return modes.contains(QLatin1String(mode)); }

    ServiceStub(const AesCrypto &cipher, const JsonValue &start, standin::HttpServer &server, PipeServer &pipe, TaskDb &db);
    void stopping() { m_stopping = true; }

private:
    struct Request
    {
        bool ok = false;
        QString error;
        JsonValue fields;
    };
    Request decode(const standin::HttpRequest &req) const;
    standin::HttpResponse ping(standin::HttpRequest &req);
    standin::HttpResponse getshort(standin::HttpRequest &req);
    standin::HttpResponse getaudio(standin::HttpRequest &req);
    standin::HttpResponse refuse(const Request &r, bool shortJob) const;
    void hang();

    JsonValue shortJob(const JsonValue &f);
    JsonValue audioJob(const JsonValue &f);

    const AesCrypto &m_cipher;
    JsonValue m_start;
    standin::HttpServer &m_server;
    PipeServer &m_pipe;
    TaskDb &m_db;
    QMutex m_jobMutex;
    std::atomic_int m_pings{0};
    std::atomic_bool m_stopping{false};
};
