/*
 * Downloads a URL into a file, continuing a partial one if asked, and checks length and digest.
 * FileDownload::run passes callbacks to BulkGet::get: onHead decides whether the answer fits the
 * file's state, and onChunk gathers bytes into blocks for a BlockWriter. Once the writer has
 * finished, run works out the one outcome and removes a file that must not stay. FileDownloadTask
 * does this on its own thread, sharing the counts through atomics that a timer reads.
 */
#include "net/FileDownload.h"

#include "crypto/Sha256.h"
#include "log/Guard.h"
#include "net/BlockWriter.h"
#include "net/BulkGet.h"
#include "platform/Platform.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace net {

namespace {

QString failureText(const BulkGet::Result &got, int timeoutMs)
{
    switch (got.failure) {
    case BulkGet::Failure::Refused:
        return QStringLiteral("下载地址被拒绝（%1）").arg(got.error);
    case BulkGet::Failure::Connect:
        return QStringLiteral("无法连接服务器（%1）").arg(got.error);
    case BulkGet::Failure::TimedOut:
        // Divided as a double: 30000 shows as 30 and 1500 as 1.5.
        return QStringLiteral("%1 秒内没有收到数据").arg(timeoutMs / 1000.0);
    case BulkGet::Failure::Closed:
        return QStringLiteral("连接在传输中断开");
    default:
        return QStringLiteral("应答无效（%1）").arg(got.error);
    }
}

// "bytes first-last/total": the total, or -1 for "*"; nullopt when it does not start at `first`.
std::optional<qint64> rangeTotal(const QByteArray &contentRange, qint64 first)
{
    const QByteArray v = contentRange.trimmed();
    if (!v.startsWith("bytes " + QByteArray::number(first) + '-'))
        return std::nullopt;
    bool ok = false;
    const qint64 total = v.mid(v.indexOf('/') + 1).toLongLong(&ok);
    return ok ? total : -1;
}

} // namespace

FileDownloadResult FileDownload::run() const
{
    FileDownloadResult r;
    QFile out(path);
    // A missing or empty file gives 0, so the run then starts afresh without a Range. ReadWrite is
    // used for a resume because WriteOnly alone would truncate the file.
    qint64 have = resume && QFileInfo(path).isFile() ? QFileInfo(path).size() : 0;
    // What is downloaded lands in the program's own folders: the user's alone.
    if (!out.open(have > 0 ? QIODevice::ReadWrite | QIODevice::Unbuffered
                           : QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                  platform::privateFilePermissions)
        || !out.seek(have)) {
        r.error = out.errorString();
        return r;
    }
    Sha256Stream hash;
    // The digest covers the whole file, so the bytes already there go in before new ones arrive.
    if (have > 0 && !hash.addFile(path, have)) {
        r.error = QStringLiteral("无法读取已下载的部分");
        return r;
    }

    BulkGet::Request request;
    request.url = url;
    request.headers = headers;
    request.reach = reach;
    request.timeoutMs = timeoutMs;
    // A server that refuses the range (416) makes one more request for the whole file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (have > 0)
            setHeader(request.headers, "Range", "bytes=" + QByteArray::number(have) + '-');
        qint64 total = -1;
        qint64 received = have;
        bool startOver = false;
        QString refused;
        // Once a block is queued, out and hash belong to the writer's thread until finish returns.
        // onHead may still change them, as it runs before the first block.
        BlockWriter writer(&out, &hash);
        QByteArray block;
        bool writeFailed = false;
        const auto onHead = [&](const BulkHead &head) {
            r.status = head.status;
            bool ok = false;
            const qint64 length = head.header("Content-Length").toLongLong(&ok);
            if (head.status == 206 && have > 0) {
                const std::optional<qint64> t = rangeTotal(head.header("Content-Range"), have);
                if (!t) {
                    refused = QStringLiteral("服务器返回的分段与请求不符");
                    return false;
                }
                // Without a total in Content-Range, the length of the rest is added to what is
                // there: 1000 bytes plus a Content-Length of 4000 gives 5000.
                total = *t >= 0 ? *t : (ok ? have + length : -1);
                return true;
            }
            if (head.status == 416 && have > 0) {
                // Happens for instance when the file is already complete: for 5000 bytes the
                // request asks for "bytes=5000-", which lies past the end.
                startOver = true;
                return false;
            }
            if (head.status < 200 || head.status >= 300 || (exactAnswer && head.status != 200)) {
                refused = QStringLiteral("HTTP %1").arg(head.status);
                return false;
            }
            if (exactAnswer && !ok) {
                refused = QStringLiteral("应答没有 Content-Length");
                return false;
            }
            if (have > 0) { // the whole file instead of the rest: start over (nothing is queued yet)
                if (!out.resize(0) || !out.seek(0)) {
                    refused = out.errorString();
                    return false;
                }
                hash.reset();
                have = received = 0;
            }
            total = ok ? length : -1;
            return true;
        };
        const auto onChunk = [&](const char *data, qint64 n) {
            block.append(data, n);
            // Counts bytes as they arrive, so progress can run ahead of what is on disk.
            received += n;
            // The exchange leaves an empty block behind for the next bytes. A refused push means
            // that writing failed, so the transfer is stopped.
            if (block.size() >= BlockWriter::kBlock && !writer.push(std::exchange(block, QByteArray()))) {
                writeFailed = true;
                return false;
            }
            if (progress)
                progress(received, total);
            return true;
        };
        const BulkGet::Result got = BulkGet::get(request, onHead, onChunk, cancelled, chunkSize);
        // What arrived goes to the file, also before a failure: a resume continues after it.
        if (!writeFailed && !block.isEmpty() && !writer.push(std::move(block)))
            writeFailed = true;
        // Joins the writer, so the size, the digest and any rewind below see its finished work.
        const QString written = writer.finish();
        r.bytes = out.size();
        if (startOver) {
            if (!out.resize(0) || !out.seek(0)) {
                r.error = out.errorString();
                break;
            }
            hash.reset();
            // With have at 0, the second attempt sends no Range and cannot ask to start over
            // again.
            have = 0;
            request.headers.removeIf([](const auto &h) { return h.first.compare("Range", Qt::CaseInsensitive) == 0; });
            continue;
        }
        // The order matters: a failed write and a refused answer also end the transfer as Stopped,
        // and would be reported as cancelled if tested later. The last block can fail after push
        // accepted it, so the text from finish counts as well.
        if (writeFailed || !written.isEmpty()) {
            r.error = written.isEmpty() ? QStringLiteral("写入失败") : written;
        } else if (!refused.isEmpty()) {
            r.error = refused;
        } else if (got.outcome == BulkGet::Outcome::Failed) {
            r.error = failureText(got, timeoutMs);
        } else if (got.outcome == BulkGet::Outcome::Stopped) {
            r.cancelled = true;
            r.error = QStringLiteral("已取消");
        } else if (total >= 0 && r.bytes != total) {
            r.error = QStringLiteral("文件不完整：%1 / %2 字节").arg(r.bytes).arg(total);
        } else {
            // Set only here, so a digest together with a result that is not ok means a mismatch;
            // the clean-up below relies on that.
            r.sha256 = hash.hexDigest();
            if (!expectedSha256.isEmpty() && r.sha256 != expectedSha256.toLower())
                r.error = QStringLiteral("SHA-256 校验不符");
            else
                r.ok = true;
        }
        // Reports the real size as the total, also when the server announced none.
        if (progress && r.ok)
            progress(r.bytes, r.bytes);
        break;
    }
    out.close();
    // A failed check never leaves a file that looks finished; without resume nothing is left.
    if (!r.ok && (!resume || !r.sha256.isEmpty())) {
        // After a cut or a cancel, a resume can build on the bytes kept. After a mismatch it would
        // build on wrong ones, so that file goes even when resume is set.
        QFile::remove(path);
        r.bytes = 0;
    }
    return r;
}

FileDownloadTask::FileDownloadTask(FileDownload download, QObject *parent)
    : QObject(parent), m_download(std::move(download)), m_tick(new QTimer(this))
{
    qRegisterMetaType<net::FileDownloadResult>();
    m_tick->setInterval(100);
    connect(m_tick, &QTimer::timeout, this, &FileDownloadTask::report);
}

FileDownloadTask::~FileDownloadTask()
{
    // The thread uses this object's members, so it must end before they are destroyed.
    cancel();
    if (m_thread)
        m_thread->wait();
}

void FileDownloadTask::start()
{
    if (isRunning())
        return;
    // Cleared before the thread starts, so an earlier cancel does not stop the new run; a cancel
    // counts only after start.
    m_cancel = false;
    m_received = -1;
    m_reported = -1;
    m_thread.reset(QThread::create([this] {
        FileDownloadResult result;
        runGuarded([&] {
            // Works on a copy whose two callbacks are replaced, so those the caller set on the
            // download are not called.
            FileDownload d = m_download;
            d.cancelled = [this] { return m_cancel.load(); };
            d.progress = [this](qint64 received, qint64 total) {
                // Stored before the count, while report loads the count first, so a new count is
                // not paired with an older total.
                m_total = total;
                m_received = received;
            };
            result = d.run();
        });
        // A result left at its defaults has no error text, so it gets one here and finished
        // carries a reason.
        if (!result.ok && result.error.isEmpty())
            result.error = QStringLiteral("内部错误");
        m_result = result; // read on the task's thread once this thread has finished
    }));
    m_thread->setObjectName(QStringLiteral("net-download"));
    connect(m_thread.get(), &QThread::finished, this, [this] {
        m_tick->stop();
        // Sends the last count, which the timer may not have seen yet, ahead of finished.
        report();
        Q_EMIT finished(m_result);
    });
    m_tick->start();
    m_thread->start();
}

void FileDownloadTask::report()
{
    const qint64 received = m_received.load();
    // -1 means that no piece has arrived in this run, and an unchanged count is not sent twice.
    if (received >= 0 && received != m_reported) {
        m_reported = received;
        Q_EMIT progress(received, m_total.load());
    }
}

void FileDownloadTask::cancel()
{
    // Only sets the flag: the run sees it at its next check, and its end still arrives through
    // finished.
    m_cancel = true;
}

bool FileDownloadTask::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

} // namespace net
