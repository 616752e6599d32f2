#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Streaming SHA-256 (libcrypto), fed as data arrives.
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    void reset();
    void add(const char *data, qint64 len);
    qint64 bytes() const { return m_bytes; }
    // Lower-case hex digest; the stream is reset afterwards.
    QString hexDigest();
    // Feeds the first `length` bytes of a file (all when negative); false on a read error.
    bool addFile(const QString &path, qint64 length = -1, const std::function<bool()> &cancelled = {});

private:
    void *m_ctx;
    qint64 m_bytes = 0;
};

// Lower-case hex SHA-256 of a whole file; empty on a read error.
QString sha256File(const QString &path);
