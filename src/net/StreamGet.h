#pragma once

// A streaming HTTPS GET that runs on the calling (worker) thread and hands the body over piece by
// piece, for large downloads: one connection per request, TLS with the process-wide trusted roots
// and host-name check, no proxy, redirects followed while they stay on HTTPS, no content coding.
// Blocks; never call it on the GUI thread.

#include <QString>
#include <QUrl>

#include <functional>

struct StreamGetResult
{
    bool ok = false;
    int status = 0;     // HTTP status of the final answer; 0 when none arrived
    QString error;      // why it failed
};

// Receives each piece of the body; returning false aborts the transfer.
using StreamSink = std::function<bool(const char *data, qint64 size)>;

// Asked now and then while waiting; true ends the transfer.
using StreamCancel = std::function<bool()>;

// `timeoutMs`: for connecting and for each wait for data. Pieces are at most `chunk` bytes. The
// sink sees only bodies of 2xx answers.
StreamGetResult streamGet(const QUrl &url, const StreamSink &sink, int timeoutMs, int chunk = 8192,
                          const StreamCancel &cancelled = {});
