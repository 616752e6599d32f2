/*
 * Takes blocks from one thread and hashes and writes them in order on another, with a bounded
 * queue between them. push waits for room, loop empties the queue, and finish lets it run dry
 * before joining.
 */
#include "net/BlockWriter.h"

#include "crypto/Sha256.h"

#include <QFile>

namespace net {

BlockWriter::BlockWriter(QFile *out, Sha256Stream *hash) : m_out(out), m_hash(hash)
{
    // Started in the body, once the mutex and conditions declared after m_thread exist.
    m_thread = std::thread([this] { loop(); });
}

BlockWriter::~BlockWriter()
{
    finish();
}

bool BlockWriter::push(QByteArray block)
{
    std::unique_lock lock(m_mutex);
    m_space.wait(lock, [this] { return m_queue.size() < kQueued || !m_error.isEmpty(); });
    if (!m_error.isEmpty())
        return false;
    m_queue.push_back(std::move(block));
    m_ready.notify_one();
    return true;
}

QString BlockWriter::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_ready.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    // Read without the lock because the writing thread has ended.
    return m_error;
}

void BlockWriter::loop()
{
    for (;;) {
        QByteArray block;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            // Closing counts only once the queue is empty, so queued blocks still get written.
            if (m_queue.empty())
                return;
            block = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_space.notify_one();
        if (m_hash)
            m_hash->add(block.constData(), block.size());
        if (m_out->write(block) != block.size()) {
            std::lock_guard lock(m_mutex);
            m_error = m_out->errorString();
            m_queue.clear();
            // Wakes a push that waits on a full queue, so it can return false.
            m_space.notify_all();
            return;
        }
    }
}

} // namespace net
