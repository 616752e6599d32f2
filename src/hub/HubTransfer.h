#pragma once

// The transfer steps the hub's file downloads share: one GET through the HTTP layer's streaming
// client under a job (its stop flag as the cancel test), one attempt at a byte range written to
// a file as it arrives, and a failed attempt's count and pause. Failures throw HubError.

#include "hub/HubCommon.h"
#include "hub/JobBinding.h"
#include "net/BulkGet.h"

#include <QFile>
#include <QString>

#include <functional>

class Sha256Stream;

namespace net {
class BlockWriter;
}

namespace modelhub {

[[noreturn]] void throwCancelled(const QString &fileName);

// True when the body was read to its end, false when stopped; failures throw HubError(Request).
bool streamGet(const QString &url, const HeaderMap &headers, const JobBinding &job,
               const std::function<void(const net::BulkHead &)> &onHead, const std::function<bool(const char *, qint64)> &onChunk);

// One attempt at bytes [first, last] of a file of `total` bytes, written to `out` as they arrive.
// Only a 206 answer with the matching Content-Range is taken, or a 200 when first is 0 (the
// target is then rewritten from the start).
struct RangeAttempt
{
    QString url;
    HeaderMap headers;
    const JobBinding *job = nullptr;
    QFile *out = nullptr;
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = 0;
    QString fileName;
    ConsoleProgress *bar = nullptr;
    Sha256Stream *hash = nullptr;
    net::BlockWriter *writer = nullptr; // when set, chunks go to `out` (and the hash) through it
    bool writeBeforeStopTest = false; // part transfers write the chunk in hand first
    bool rewriteOnWhole = true;       // a 200 answer truncates `out` first (single stream)
    std::function<void(qint64)> written; // after each chunk reached `out`

    void run();
};

// "bytes first-last/total", or HubError(Request).
void checkContentRange(const QByteArray &value, qint64 first, qint64 last, qint64 total);

// Counts a failed attempt and takes its pause; throws when the attempts are used up or on a stop.
void failedAttempt(RetryCounter &retry, const JobBinding &job, const QString &url, const QString &fileName,
                   const QString &text, bool warn, const QString &what);

void makeParent(const QString &path);
qint64 sizeOnDisk(const QString &path);

} // namespace modelhub
