#pragma once

// Stand-in of the local service program ZelvaroService (see docs/DEVELOPING.md).

#include "PipeServer.h"
#include "TaskDb.h"
#include "crypto/AesCrypto.h"
#include "standin/HttpServer.h"
#include "wire/WireJson.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>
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
        QByteArray plain;   // the decrypted payload as sent
    };
    Request decode(const standin::HttpRequest &req) const;
    standin::HttpResponse ping(standin::HttpRequest &req);
    standin::HttpResponse getshort(standin::HttpRequest &req);
    standin::HttpResponse getaudio(standin::HttpRequest &req);
    standin::HttpResponse refuse(const Request &r, bool shortJob) const;
    void hang();

    // `dieAfterRecord`: end the program once the creation record is written.
    JsonValue shortJob(const JsonValue &f, bool dieAfterRecord = false);
    JsonValue audioJob(const JsonValue &f);

    // ---- test control (/_stub/...): the job log and the next answers
    struct Override
    {
        bool hold = false;   // wait for POST /_stub/release
        bool die = false;    // end the program in the middle of the job
        bool dieInJob = false; // end it after the short job wrote its creation record
        bool canned = false; // answer `status` and `body` instead of doing the job
        int status = 200;
        QByteArray body;
        QString make; // a folder made before the canned answer, as a job makes its own
        QList<JsonValue> progress; // pipe messages sent the moment a job request arrives
        int progressPauseMs = 0;   // pause between two of them
    };
    void installControl();
    // Logs the job and applies the override; an answer when the override gives one.
    std::optional<standin::HttpResponse> control(const QString &path, const Request &request, bool *dieInJob = nullptr);
    QList<JsonValue> m_jobs;
    Override m_override;
    quint64 m_releases = 0;
    QMutex m_controlMutex;
    QWaitCondition m_released;

    const AesCrypto &m_cipher;
    JsonValue m_start;
    standin::HttpServer &m_server;
    PipeServer &m_pipe;
    TaskDb &m_db;
    QMutex m_jobMutex;
    std::atomic_int m_pings{0};
    std::atomic_bool m_stopping{false};
};
