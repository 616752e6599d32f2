/*
 * Fetches byte ranges over HTTPS into an open file and turns failed attempts into counted pauses.
 * RangeAttempt::run makes one attempt: streamGet delivers the answer's head, which is checked
 * first, and then the chunks, which are cut to the range, counted and written until the range is
 * full or the job stops. Errors leave as HubError, so a caller can hand the text to failedAttempt
 * and loop. Nothing is remembered here between attempts; the caller works out the next start from
 * file sizes.
 */
#include "hub/HubTransfer.h"

#include "crypto/Sha256.h"
#include "hub/HubError.h"
#include "hub/file_download.h"
#include "net/BlockWriter.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace modelhub {

[[noreturn]] void throwCancelled(const QString &fileName)
{
    throw HubError::cancelled(QStringLiteral("download of %1").arg(fileName));
}

// The wrapper around onHead returns true, so an answer is refused by throwing from onHead. The
// job's stopPoll serves as cancel test because it cannot throw inside the transfer. Error text
// shows the URL without its query.
bool streamGet(const QString &url, const HeaderMap &headers, const JobBinding &job,
               const std::function<void(const net::BulkHead &)> &onHead, const std::function<bool(const char *, qint64)> &onChunk)
{
    net::BulkGet::Request request;
    request.url = QUrl(url);
    request.headers = headers;
    request.reach = net::Reach::HttpsOnly;
    request.timeoutMs = job.policy().timeoutMs;
    const net::BulkGet::Result got = net::BulkGet::get(
        request, [&](const net::BulkHead &head) { onHead(head); return true; }, onChunk, [&job] { return job.stopPoll(); }, kChunkSize);
    if (got.outcome == net::BulkGet::Outcome::Failed)
        throw HubError(HubError::Request, QStringLiteral("GET %1 failed: %2").arg(request.url.toString(QUrl::RemoveQuery), got.error));
    return got.outcome == net::BulkGet::Outcome::Completed;
}


void checkContentRange(const QByteArray &value, qint64 first, qint64 last, qint64 total)
{
    // "bytes first-last/total"
    QByteArray v = value.trimmed();
    bool ok = v.startsWith("bytes ");
    qint64 a = -1, b = -1, t = -1;
    if (ok) {
        v = v.mid(6).trimmed();
        const qsizetype dash = v.indexOf('-'), slash = v.indexOf('/');
        ok = dash > 0 && slash > dash;
        if (ok) {
            bool okA, okB, okT;
            a = v.left(dash).toLongLong(&okA);
            b = v.mid(dash + 1, slash - dash - 1).toLongLong(&okB);
            t = v.mid(slash + 1).toLongLong(&okT);
            ok = okA && okB && okT;
        }
    }
    if (!ok || a != first || b != last || (total >= 0 && t != total))
        throw HubError(HubError::Request, QStringLiteral("the server answered bytes \"%4\" to a request for bytes %1-%2 of %3")
                                              .arg(QString::number(first), QString::number(last), QString::number(total), QString::fromLatin1(value)));
}

// Both ends are inclusive: first 300 and last 999 expect 700 bytes. The object keeps no progress
// of its own, so a new attempt needs a new first.
void RangeAttempt::run()
{
    const qint64 expected = last - first + 1;
    qint64 received = 0;
    bool complete = false;
    bool stopped = false;

    auto write = [&](const char *data, qint64 n) {
        if (writer) {
            // The writer works beside the reads, so a refused push may report an earlier chunk's
            // failure; finish() supplies the text. On this path neither hash nor written is
            // touched here.
            if (!writer->push(QByteArray(data, n)))
                throw HubError(HubError::FileDownload, QStringLiteral("cannot write %1: %2").arg(out->fileName(), writer->finish()));
            return;
        }
        if (out->write(data, n) != n)
            throw HubError(HubError::FileDownload, QStringLiteral("cannot write %1: %2").arg(out->fileName(), out->errorString()));
        if (hash)
            hash->add(data, n);
        if (written)
            written(n);
    };

    const QString shown = QUrl(url).toString(QUrl::RemoveQuery);
    const auto onHead = [&](const net::BulkHead &h) {
        if (h.status >= 400)
            throw HubError(HubError::Request, QStringLiteral("HTTP %1 for %2").arg(h.status).arg(shown));
        if (h.status == 206) {
            checkContentRange(h.header("Content-Range"), first, last, total);
        } else if (h.status == 200 && first == 0) {
            if (rewriteOnWhole && out->size() > 0 && !out->resize(0))
                throw HubError(HubError::FileDownload, QStringLiteral("cannot rewrite %1").arg(out->fileName()));
            // A whole answer starts again at byte 0, so a digest of earlier bytes would no longer
            // match the file.
            if (hash && rewriteOnWhole)
                hash->reset();
        } else {
            throw HubError(HubError::Request, QStringLiteral("the server answered %1 to a request for bytes %2-%3 of %4")
                                                  .arg(h.status).arg(first).arg(last).arg(shown));
        }
    };
    const auto onChunk = [&](const char *data, qint64 n) -> bool {
        // Bytes past the range are cut off, so a 200 answer carrying the whole file cannot spill
        // into the next part.
        n = qMin(n, expected - received);
        if (n <= 0) {
            complete = true; // a whole-file answer for a part: the rest is not needed
            return false;
        }
        // Part transfers store the chunk before a stop can end the attempt, so those bytes count
        // when the part resumes.
        if (writeBeforeStopTest)
            write(data, n);
        job->addDownSize(n);
        if (job->stopRequested()) {
            stopped = true;
            return false;
        }
        if (bar)
            bar->update(n);
        if (!writeBeforeStopTest)
            write(data, n);
        received += n;
        return true;
    };

    streamGet(url, headers, *job, onHead, onChunk);
    // streamGet may also have ended through its own cancel poll, which leaves stopped false. A
    // range that arrived in full is kept even if a stop came in meanwhile.
    if (stopped || (received < expected && job->stopPoll()))
        throwCancelled(fileName);
    if (received < expected && !complete)
        throw HubError(HubError::Request, QStringLiteral("connection closed after %1 of %2 bytes").arg(received).arg(expected));
}

// The order matters: increment throws once the retries are used up, so neither the warning nor the
// pause follows the last failure.
void failedAttempt(RetryCounter &retry, const JobBinding &job, const QString &url, const QString &fileName,
                   const QString &text, bool warn, const QString &what)
{
    const int pause = retry.increment("GET", QUrl(url), text);
    if (warn)
        qCWarning(lcHub, "Downloading: %s failed, reason: %s will retry", qPrintable(what), qPrintable(text));
    if (job.policy().wait(pause, [&job] { return job.stopPoll(); }))
        throwCancelled(fileName);
}

void makeParent(const QString &path)
{
    QString error;
    if (!platform::makeFolders(QFileInfo(path).absolutePath(), &error))
        throw HubError(HubError::FileDownload, QStringLiteral("cannot create the folder of %1: %2").arg(path, error));
}

// A missing file and an empty one both give 0, which callers read as nothing to resume.
qint64 sizeOnDisk(const QString &path)
{
    QFileInfo fi(path);
    return fi.exists() ? fi.size() : 0;
}

} // namespace modelhub
