#pragma once

// Hashes and writes a downloaded body on a thread of its own, so that the connection keeps
// flowing meanwhile. At most kQueued blocks wait; a full queue holds the reader back (and with it
// the connection), so memory stays bounded.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QFile;
class Sha256Stream;

namespace net {

class BlockWriter
{
public:
    static constexpr qsizetype kBlock = 1 << 20;
    static constexpr size_t kQueued = 8;

    // Writes to `out` at its position; `hash` (may be null) receives the same bytes first.
    BlockWriter(QFile *out, Sha256Stream *hash);
    ~BlockWriter(); // finish()
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // Queues a block; false once writing failed.
    bool push(QByteArray block);
    // Waits until every queued block is written; the error text, or empty.
    QString finish();

private:
    void loop();

    QFile *m_out;
    Sha256Stream *m_hash;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<QByteArray> m_queue;
    bool m_closing = false;
    QString m_error;
};

} // namespace net
