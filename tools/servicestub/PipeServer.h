#pragma once

#include "platform/Platform.h"
#include "wire/WireJson.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <memory>

// The progress pipe's server end: every client that connects gets every message sent after it
// connected, one JSON object per packet, in order.
class PipeServer
{
public:
    ~PipeServer();
    bool listen(const QString &path, QString *error);
    void send(const JsonValue &message);
    int clientCount();
    void close();

private:
    platform::MessageServer m_server;
    std::unique_ptr<QThread> m_acceptThread;
    QMutex m_mutex;
    QList<std::shared_ptr<platform::MessageSocket>> m_clients;
};
