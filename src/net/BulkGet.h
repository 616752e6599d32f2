#pragma once

// The program's one hand-written HTTP client: a streamed GET of a large body on the calling
// thread, over QSslSocket without an event loop or helper thread, under the rules of
// net/NetConfig.h. Used for the bodies that go to files: net::FileDownload (hot update,
// installer) and the model hub's file transfers.
//
// Why not QNetworkAccessManager: its HTTP back end reads on a thread of its own and hands the body
// over one TLS record (16-22 KiB) per queued event; that thread spends about 2.2 s of CPU per GiB
// and so saturates at about three quarters of the throughput of `curl -o` from the stand-ins
// (docs/DEVELOPING.md, "Requests and downloads"; bench_hub prints both). Reading the socket
// directly in large pieces keeps pace with curl.
//
// Blocks; never call it on the GUI thread.

#include "net/NetConfig.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace net {

// Status and headers of the final (not redirected) answer.
struct BulkHead
{
    int status = 0;
    QUrl url;
    Headers headers;
    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
};

class BulkGet
{
public:
    struct Request
    {
        QUrl url;
        Headers headers;
        Reach reach = Reach::HttpsOnly;
        int timeoutMs = 30000; // for connecting and for each wait for data
    };

    enum class Outcome { Completed, Stopped, Failed };
    enum class Failure { None, Refused, Connect, TimedOut, Closed, Protocol };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        Failure failure = Failure::None;
        BulkHead head;   // status 0 when no answer arrived
        QString error;   // what went wrong (English, technical)
    };

    // onHead sees the final answer's status and headers before any body byte; returning false
    // ends the transfer (Stopped). onChunk receives the body in pieces of at most chunkSize bytes
    // as they arrive (a piece is handed over when full, or when no data came for 100 ms);
    // returning false ends the transfer (Stopped). Both may throw; the exception passes through.
    // `cancelled` is asked at least every 100 ms while waiting; true ends the transfer (Stopped).
    // Redirects (3xx with Location, not 304) are followed as the rules allow; a body framed by
    // Content-Length, chunked transfer coding or the end of the connection is read to its end.
    static Result get(const Request &request, const std::function<bool(const BulkHead &)> &onHead,
                      const std::function<bool(const char *, qint64)> &onChunk,
                      const std::function<bool()> &cancelled = {}, qint64 chunkSize = 1024 * 1024);
};

} // namespace net
