/*
 * An accept thread gathers clients into a list that send() writes to on its caller's thread, with
 * m_mutex guarding the list between them.
 */
#include "PipeServer.h"

#include <cstdio>

PipeServer::~PipeServer()
{
    close();
}

bool PipeServer::listen(const QString &path, QString *error)
{
    if (!m_server.listen(path, error))
        return false;
    m_acceptThread.reset(QThread::create([this] {
        for (;;) {
            std::unique_ptr<platform::MessageSocket> client = m_server.accept();
            if (!client)
                return;
            // Only processes of this user may listen to the progress of its jobs.
            if (client->peerUid() != platform::currentUid())
                continue;
            QMutexLocker lock(&m_mutex);
            m_clients.append(std::shared_ptr<platform::MessageSocket>(std::move(client)));
        }
    }));
    m_acceptThread->start();
    return true;
}

void PipeServer::send(const JsonValue &message)
{
    const QByteArray packet = message.dumpUtf8();
    // Held through the whole round, so concurrent calls cannot interleave their messages
    // differently for different clients.
    QMutexLocker lock(&m_mutex);
    // A removal moves the next client into slot i, so i stays: if the client at 1 of 3 fails, the
    // former third is tried at 1.
    for (qsizetype i = 0; i < m_clients.size();) {
        if (m_clients.at(i)->send(packet, 5000)) {
            ++i;
        } else {
            m_clients.removeAt(i); // gone, or stopped reading
        }
    }
}

int PipeServer::clientCount()
{
    QMutexLocker lock(&m_mutex);
    return int(m_clients.size());
}

void PipeServer::close()
{
    // Comes before the wait because the thread leaves its loop only once accept() returns null.
    m_server.shutdown();
    // Null if listen() failed or close() already ran, as when the destructor follows an explicit
    // close().
    if (m_acceptThread) {
        m_acceptThread->wait(2000);
        m_acceptThread.reset();
    }
    m_server.close();
    QMutexLocker lock(&m_mutex);
    m_clients.clear();
}
