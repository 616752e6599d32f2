/*
 * Downloads one file of a model or dataset repository into a cache folder, resuming partial data
 * and checking size and SHA-256 before the file counts as cached. _repo_file_download finds the
 * file in the repository listing and returns the cached copy if there is one; otherwise
 * download_file picks a single stream or parallel parts, verifies the result and hands it to
 * ModelCacheIndex. Progress survives between runs purely as file sizes in the temporary folder, so
 * bytes must reach the disk before anything counts them. Cancellation and a missing job record end
 * the job's transfers at once, while other failures inside an attempt are retried.
 */
#include "hub/file_download.h"

#include "crypto/Sha256.h"
#include "hub/DownProgress.h"
#include "hub/HubApi.h"
#include "hub/HubError.h"
#include "hub/HubTransfer.h"
#include "net/BlockWriter.h"
#include "net/BulkGet.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

namespace modelhub {

// An unset variable and text that is not a whole number, such as "4x", both give the default.
static qint64 envInteger(const char *name, qint64 def)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).trimmed().toLongLong(&ok);
    return ok ? v : def;
}

// Read once, on the first call; later changes to the environment have no effect in this process.
// The part size is kept at 1 or more because PartPlan divides by it, while the worker count is
// bounded later in parallel_download.
const HubSettings &HubSettings::get()
{
    static const HubSettings s{
        envInteger("MODELHUB_PARALLEL_DOWNLOAD_THRESHOLD_MB", 500),
        int(envInteger("MODELHUB_DOWNLOAD_PARALLELS", 4)),
        qMax<qint64>(1, envInteger("MODELHUB_PARALLEL_PART_SIZE", 167772160)),
    };
    return s;
}

// Bytes that the volume holding `folder` could hold at most (its whole size).
static qint64 storableBytes(const QString &folder)
{
    QString existing = folder;
    // The folder may not exist yet, so the search climbs to the nearest existing parent. At the
    // root absolutePath() returns its own input, which is turned into an empty string to end the
    // loop.
    while (!existing.isEmpty() && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath() == existing ? QString() : QFileInfo(existing).absolutePath();
    const QStorageInfo volume(existing.isEmpty() ? QDir::rootPath() : existing);
    const qint64 total = volume.isValid() ? volume.bytesTotal() : 0;
    // When the volume gives no size the limit is 2^53, up to which a double, the type JSON numbers
    // arrive in, holds every whole number exactly.
    return total > 0 ? total : (qint64(1) << 53);
}

void checkStorable(qint64 size, const QString &path, const QString &folder)
{
    const qint64 storable = storableBytes(folder);
    if (size < 0 || size > storable)
        throw HubError(HubError::Value, QStringLiteral("File %1 is listed with %2 bytes, which the disk at %3 cannot hold (%4 bytes)")
                                            .arg(path, QString::number(size), folder, QString::number(storable)));
}

// Turns the listing's JSON number into a byte count. A missing or non-numeric Size is a MissingKey
// error, while a negative, fractional or too large one is a Value error.
qint64 listedSize(const QJsonObject &entry, const QString &folder)
{
    const QJsonValue value = entry.value(QStringLiteral("Size"));
    if (!value.isDouble())
        throw HubError(HubError::MissingKey, QStringLiteral("'Size'"));
    const QString path = entry.value(QStringLiteral("Path")).toString();
    const double d = value.toDouble();
    const qint64 storable = storableBytes(folder);
    // Written as !(d >= 0) so that NaN is refused as well. The upper bound is tested before the
    // cast, since converting an out-of-range double to qint64 is undefined.
    if (!(d >= 0) || d != std::floor(d) || d > double(storable))
        throw HubError(HubError::Value, QStringLiteral("File %1 is listed with %2 bytes, which the disk at %3 cannot hold (%4 bytes)")
                                            .arg(path, QString::number(d, 'g', 17), folder, QString::number(storable)));
    return qint64(d);
}

// Both values are clamped: a negative file size becomes 0 and gives no parts, and a part size
// below 1 becomes 1.
PartPlan::PartPlan(qint64 fileSize, qint64 partSize) : m_fileSize(qMax<qint64>(0, fileSize)), m_partSize(qMax<qint64>(1, partSize)) {}

// Rounds up without first adding to the file size, which could overflow. With 167772160-byte
// parts, 600000000 bytes make 3 full parts and a rest of 96683520, so 4.
qint64 PartPlan::count() const
{
    return m_fileSize / m_partSize + (m_fileSize % m_partSize ? 1 : 0);
}

// The end is inclusive, as in a Range header. In the 600000000-byte example part 3 starts at
// 503316480 and its end is cut to 599999999. The index must lie in 0 to count() - 1.
std::pair<qint64, qint64> PartPlan::part(qint64 index) const
{
    const qint64 start = index * m_partSize;
    return {start, qMin(m_fileSize - 1, start + (m_partSize - 1))};
}

// The bounds are in the name, so markers made with another part size are not mistaken for parts of
// the present plan.
QString partFilePath(const QString &model_file_path, qint64 start, qint64 end)
{
    return model_file_path + QStringLiteral("_%1_%2").arg(start).arg(end);
}

// One data file is shared by all parts, each writing at its own offset; the files from
// partFilePath record how far each part got.
QString partDataPath(const QString &model_file_path)
{
    return model_file_path + QStringLiteral(".download");
}

// Single-stream download that resumes from the length of the target itself. Each attempt measures
// the file, brings the hash to the same length, and asks for the rest. On return the file has been
// written and hash, if given, covers it; comparing the digest is left to the caller.
void http_get_model_file(const QString &url, const QString &local_dir, const QString &file_name, qint64 file_size,
                         const std::optional<CookieList> &cookies, const HeaderMap &headers, Sha256Stream *hash,
                         const JobBinding &job)
{
    HeaderMap h = headers;
    // Set once before the loop, so retries carry the same request id.
    setHeader(h, "X-Request-ID", newRequestId());
    addCookies(h, cookies);
    // The path and the listed size are checked before a folder is created or a request sent.
    const QString target = joinInside(local_dir, file_name);
    checkStorable(file_size, file_name, local_dir);
    makeParent(target);
    qCDebug(lcHub, "66-downloading %s to %s", qPrintable(url), qPrintable(target));
    // A bound job must have its record before anything is sent.
    job.requireRecord();

    RetryCounter retry(job.policy().transferRetries, job.policy().backoffSeconds);
    bool firstAttempt = true;
    for (;;) {
        // Outside the try block, so a stop or a vanished job record leaves the function instead of
        // counting as a failed attempt.
        if (job.stopRequested())
            throwCancelled(file_name);
        QString failure;
        try {
            ConsoleProgress bar(QStringLiteral("99-Downloading [%1]").arg(file_name), file_size > 0 ? file_size : 1);
            // An empty file has no last byte to put in a Range header, so it is created without a
            // request. The single step reported matches the bar's total of 1.
            if (file_size == 0) {
                QFile f(target);
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, platform::privateFilePermissions))
                    throw HubError(HubError::FileDownload, QStringLiteral("cannot create %1").arg(target));
                f.close();
                if (hash)
                    hash->reset();
                bar.update(1);
                bar.close();
                break;
            }
            qint64 have = sizeOnDisk(target);
            if (have > file_size) {
                // Longer than the listing says: not a resume state, fetch it again.
                if (!QFile::remove(target))
                    throw HubError(HubError::FileDownload, QStringLiteral("cannot remove %1").arg(target));
                have = 0;
            }
            bar.update(have);
            // What an earlier run left is held already; a retry's bytes were counted as received.
            if (std::exchange(firstAttempt, false))
                job.addHeldSize(have);
            // The digest must cover exactly the bytes on disk before new ones are added. If an
            // earlier run left 300 bytes and the hash is at 0, those 300 are read first; after a
            // failed attempt the counts may already agree and the reading is skipped.
            if (hash && hash->bytes() != have) {
                hash->reset();
                if (have > 0 && !hash->addFile(target, have))
                    throw HubError(HubError::FileDownload, QStringLiteral("cannot read %1").arg(target));
            }
            // All bytes are there from an earlier attempt or run, so nothing is requested.
            if (have == file_size) {
                bar.close();
                break;
            }
            // With 300 of 1000 bytes present this asks for bytes=300-999.
            setHeader(h, "Range", QStringLiteral("bytes=%1-%2").arg(have).arg(file_size - 1).toLatin1());
            QFile out(target);
            // Append keeps what is already there; WriteOnly alone would truncate it. Unbuffered
            // means no received bytes wait in the QFile, so the size read by the next attempt is
            // the true resume offset.
            if (!out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, platform::privateFilePermissions))
                throw HubError(HubError::FileDownload, QStringLiteral("cannot open %1: %2").arg(target, out.errorString()));
            // Hashing and writing run beside the reads; what was received is on disk before a retry.
            net::BlockWriter writer(&out, hash);
            // The writer is declared after the file and is therefore destroyed before it, also
            // when run() throws, so the file outlives the writer that uses it.
            RangeAttempt a;
            a.url = url;
            a.headers = h;
            a.job = &job;
            a.out = &out;
            a.first = have;
            a.last = file_size - 1;
            a.total = file_size;
            a.fileName = file_name;
            a.bar = &bar;
            a.writer = &writer;
            a.run();
            // A write may still fail after the last chunk was accepted, so the attempt succeeds
            // only when finish() reports no error. The hash is complete from here on too.
            if (const QString error = writer.finish(); !error.isEmpty())
                throw HubError(HubError::FileDownload, QStringLiteral("cannot write %1: %2").arg(target, error));
            out.close();
            bar.close();
            break;
        } catch (const HubError &e) {
            // Trying again cannot help here: the user stopped the job, or its record is gone.
            if (e.kind() == HubError::Cancelled || e.kind() == HubError::MissingKey)
                throw;
            failure = e.message();
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        failedAttempt(retry, job, url, file_name, failure, false, target);
    }
    qCDebug(lcHub, "storing %s in cache at %s", qPrintable(url), qPrintable(local_dir));
}

// For a file whose size is not known beforehand: the length comes from the answer's headers. Data
// goes to a fresh temporary file, which retries continue, and takes the target name only when its
// length matches. Unlike http_get_model_file, a later call does not resume it, and no hash is
// computed.
void http_get_file(const QString &url, const QString &local_dir, const QString &file_name,
                   const std::optional<CookieList> &cookies, const HeaderMap &headers, const JobBinding &job)
{
    HeaderMap h = headers;
    setHeader(h, "X-Request-ID", newRequestId());
    addCookies(h, cookies);
    const QString target = joinInside(local_dir, file_name);
    QTemporaryFile temp(QDir(local_dir).filePath(QStringLiteral(".download-XXXXXX")));
    // The file has to survive closing so that it can be renamed; from here on its removal is up to
    // this function.
    temp.setAutoRemove(false);
    if (!temp.open())
        throw HubError(HubError::FileDownload, QStringLiteral("cannot create a temporary file in %1").arg(local_dir));
    qCDebug(lcHub, "77-downloading %s to %s", qPrintable(url), qPrintable(temp.fileName()));

    RetryCounter retry(job.policy().transferRetries, job.policy().backoffSeconds);
    std::optional<qint64> expected;
    for (;;) {
        QString failure;
        try {
            const qint64 have = temp.size();
            // The end is left open because the total size is not known.
            setHeader(h, "Range", QStringLiteral("bytes=%1-").arg(have).toLatin1());
            std::unique_ptr<ConsoleProgress> bar;
            // The job name is left out, so this transfer neither counts into the registry nor sees
            // a stop; only the retry policy is passed on.
            streamGet(
                url, h, JobBinding{std::nullopt, job.retry},
                [&](const net::BulkHead &head) {
                    if (head.status >= 400)
                        throw HubError(HubError::Request, QStringLiteral("HTTP %1 for %2").arg(head.status).arg(QUrl(url).toString(QUrl::RemoveQuery)));
                    bool ok = false;
                    const qint64 length = head.header("Content-Length").toLongLong(&ok);
                    if (head.status == 206) {
                        const QByteArray cr = head.header("Content-Range");
                        // The answer must continue at the byte asked for, or the data would be
                        // joined at the wrong place. Just the start is compared, since no total is
                        // known to check against.
                        if (!cr.startsWith("bytes " + QByteArray::number(have) + '-'))
                            throw HubError(HubError::Request, QStringLiteral("the server answered bytes \"%1\" to a request from byte %2").arg(QString::fromLatin1(cr), QString::number(have)));
                    } else if (head.status != 200 || have != 0) {
                        // A 200 carries the file from byte 0, so it is accepted only while the
                        // temporary file is empty.
                        throw HubError(HubError::Request, QStringLiteral("the server answered %1 to a request from byte %2").arg(head.status).arg(have));
                    }
                    // The expected length covers the bytes already written too.
                    expected = ok ? std::optional<qint64>(have + length) : std::nullopt;
                    bar = std::make_unique<ConsoleProgress>(QStringLiteral("88-Downloading [%1]").arg(file_name), expected.value_or(0), have);
                },
                [&](const char *data, qint64 n) {
                    // Throwing here ends the attempt and goes through the same retry path as a
                    // network failure.
                    if (temp.write(data, n) != n)
                        throw HubError(HubError::FileDownload, QStringLiteral("cannot write %1").arg(temp.fileName()));
                    if (bar)
                        bar->update(n);
                    return true;
                });
            temp.flush();
            if (bar)
                bar->close();
            break;
        } catch (const HubError &e) {
            if (e.kind() == HubError::Cancelled)
                throw;
            failure = e.message();
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // Bytes still in the file's buffer are written out, so that the size taken by the next
        // attempt counts them.
        temp.flush();
        // Throws once the retries are used up, which is how the loop ends without success.
        const int pause = retry.increment("GET", QUrl(url), failure);
        job.policy().wait(pause, {});
    }
    temp.close();
    qCDebug(lcHub, "storing %s in cache at %s", qPrintable(url), qPrintable(local_dir));
    const qint64 downloaded = QFileInfo(temp.fileName()).size();
    // On a resumed transfer Content-Length covers just the rest: 300 bytes held and a length of
    // 700 make 1000 expected. An answer without a usable Content-Length leaves nothing to compare
    // with and is refused here.
    if (!expected || *expected != downloaded) {
        QFile::remove(temp.fileName());
        const QString msg = QStringLiteral("File %1 download incomplete, content_length: %2 but the                     file downloaded length: %3, please download again")
                                .arg(file_name, expected ? QString::number(*expected) : QStringLiteral("None"))
                                .arg(downloaded);
        qCCritical(lcHub, "%s", qPrintable(msg));
        throw HubError(HubError::FileDownload, msg);
    }
    makeParent(target);
    // QFile::rename does not replace an existing file.
    QFile::remove(target);
    if (!QFile::rename(temp.fileName(), target))
        throw HubError(HubError::FileDownload, QStringLiteral("cannot move the download to %1").arg(target));
}

// Runs on a worker thread and fetches one part into the shared data file. The part's own file is a
// marker: its size says how many bytes of the part are stored, and its content is not read.
// Failures are retried from that offset; when the retries run out the exception reaches the worker
// loop in parallel_download.
void download_part_with_retry(const PartDescriptor &params)
{
    const JobBinding &job = params.job;
    HeaderMap h = params.headers;
    setHeader(h, "X-Request-ID", newRequestId());
    if (params.cookies) {
        CookieList cookies;
        for (auto it = params.cookies->begin(); it != params.cookies->end(); ++it)
            cookies.append(QNetworkCookie(it.key().toUtf8(), it.value().toUtf8()));
        addCookies(h, cookies);
    }
    const QString partPath = partFilePath(params.model_file_path, qint64(params.start), qint64(params.end));
    const QString dataPath = partDataPath(params.model_file_path);
    const qint64 length = qint64(params.end - params.start + 1);
    RetryCounter retry(job.policy().transferRetries, job.policy().backoffSeconds);
    bool firstAttempt = true;
    for (;;) {
        if (job.stopRequested())
            throwCancelled(params.file_name);
        QString failure;
        try {
            // The part file's size is the part's resume offset; its bytes are in the data file.
            qint64 have = sizeOnDisk(partPath);
            // A marker longer than its part cannot be right, so the part starts again from 0.
            if (have > length)
                have = 0;
            // Creates a missing marker, or empties one whose size was just rejected, so that
            // marker and offset agree before the first byte is written.
            if (!QFile::exists(partPath) || have != sizeOnDisk(partPath)) {
                QFile marker(partPath);
                if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate, platform::privateFilePermissions))
                    throw HubError(HubError::FileDownload, QStringLiteral("cannot create %1").arg(partPath));
            }
            // Only the first attempt reports held bytes. On a retry the marker also counts bytes
            // that were reported as they arrived, and they would be counted twice.
            if (firstAttempt && have > 0) {
                job.addHeldSize(have);
                if (params.progress)
                    params.progress->update(have);
            }
            firstAttempt = false;
            // For the part 167772160 to 335544319 with a marker of 1000 bytes, the request starts
            // at 167773160.
            const qint64 firstByte = qint64(params.start) + have;
            // A full marker puts the first byte one past the end, so the part is done without a
            // request.
            if (firstByte > qint64(params.end))
                return;
            setHeader(h, "Range", QStringLiteral("bytes=%1-%2").arg(firstByte).arg(params.end).toLatin1());
            QFile data(dataPath);
            // ReadWrite, because WriteOnly alone would truncate the data file and wipe what other
            // parts stored. The offset may lie past the present end; writing there extends the
            // file.
            if (!data.open(QIODevice::ReadWrite | QIODevice::Unbuffered, platform::privateFilePermissions) || !data.seek(firstByte))
                throw HubError(HubError::FileDownload, QStringLiteral("cannot open %1: %2").arg(dataPath, data.errorString()));
            RangeAttempt a;
            a.url = params.url;
            a.headers = h;
            a.job = &job;
            a.out = &data;
            a.first = firstByte;
            a.last = qint64(params.end);
            a.total = -1; // parts do not know the file size; the hash check covers it
            a.fileName = params.file_name;
            a.bar = params.progress;
            // Otherwise a stop would drop the chunk in hand although it was already counted as
            // downloaded.
            a.writeBeforeStopTest = true;
            // Truncating on a 200 answer would destroy the other parts' bytes in the shared file.
            a.rewriteOnWhole = false;
            // Called after the chunk has been written, and the order matters: if the program ends
            // in between, the marker is too short and the bytes are fetched again. A marker that
            // grew first would leave a gap taken for data.
            a.written = [&](qint64 n) {
                have += n;
                if (!QFile::resize(partPath, have))
                    throw HubError(HubError::FileDownload, QStringLiteral("cannot update %1").arg(partPath));
            };
            a.run();
            return;
        } catch (const HubError &e) {
            if (e.kind() == HubError::Cancelled || e.kind() == HubError::MissingKey)
                throw;
            failure = e.message();
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // A failure text that carries the stop marker is treated as a cancellation, so it is not
        // retried.
        if (failure.contains(QLatin1String(kStopMarker)))
            throwCancelled(params.file_name);
        failedAttempt(retry, job, params.url, params.file_name, failure, true, params.model_file_path);
    }
}

// Part files of `output` ("<file>_<start>_<end>") found in its folder.
static QStringList partFilesOf(const QString &output)
{
    // Matched against what follows the output's name: for "model.bin" the file "model.bin_0_99" is
    // found, "model.bin_0_99.bak" is not. Markers of any part size match, so leftovers from
    // another plan are found as well.
    static const QRegularExpression bounds(QStringLiteral("^_\\d+_\\d+$"));
    const QFileInfo info(output);
    const QString prefix = info.fileName();
    QStringList out;
    for (const QString &name : info.dir().entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(prefix) && bounds.match(name.mid(prefix.size())).hasMatch())
            out << info.dir().filePath(name);
    return out;
}

// All parts are complete: the data file becomes the output and the part files go.
static void joinParts(const QString &output, const PartPlan &plan, qint64 file_size, Sha256Stream *hash)
{
    // Every marker is checked before anything is changed, so a failure here leaves the data file
    // and markers ready for another run.
    for (qint64 i = 0; i < plan.count(); ++i) {
        const auto [start, end] = plan.part(i);
        const QString part = partFilePath(output, start, end);
        if (sizeOnDisk(part) != end - start + 1)
            throw HubError(HubError::FileDownload, QStringLiteral("part %1 is incomplete").arg(part));
    }
    const QString data = partDataPath(output);
    // Full markers alone do not prove that the data file has the right length, so it is measured
    // too.
    if (sizeOnDisk(data) != file_size)
        throw HubError(HubError::FileDownload, QStringLiteral("%1 holds %2 bytes, not %3").arg(data, QString::number(sizeOnDisk(data)), QString::number(file_size)));
    QFile::remove(output);
    if (!QFile::rename(data, output))
        throw HubError(HubError::FileDownload, QStringLiteral("cannot create %1").arg(output));
    // Markers go after the rename. If the program ends in between, the next parallel_download
    // finds no data file and clears them itself.
    for (const QString &part : partFilesOf(output))
        QFile::remove(part);
    // The parts arrived out of order, so the digest can only be computed by reading the joined
    // file from the start.
    if (hash) {
        hash->reset();
        if (!hash->addFile(output))
            throw HubError(HubError::FileDownload, QStringLiteral("cannot read %1").arg(output));
    }
}

// Splits the file into ranges that a few threads take in turn, waits for them all, then joins the
// parts. When a part fails, the data file and markers stay in place and a later call with the same
// part size resumes each part.
void parallel_download(const QString &url, const QString &local_dir, const QString &file_name,
                       const std::optional<QMap<QString, QString>> &cookies, const HeaderMap &headers,
                       qint64 file_size, Sha256Stream *hash, const JobBinding &job)
{
    const QString output = joinInside(local_dir, file_name);
    checkStorable(file_size, file_name, local_dir);
    ConsoleProgress bar(QStringLiteral("55-Downloading [%1]").arg(file_name), file_size);
    makeParent(output);
    job.requireRecord();

    // Parts are planned as they are handed out: the plan holds no list.
    const PartPlan plan(file_size, HubSettings::get().partSize);
    if (plan.count() == 0) {
        // An empty file has no part: it is simply created.
        QFile f(output);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, platform::privateFilePermissions))
            throw HubError(HubError::FileDownload, QStringLiteral("cannot create %1").arg(output));
        if (hash)
            hash->reset();
        bar.close();
        return;
    }
    // Part files without their data file hold nothing to resume from; a data file longer than the
    // file is not a resume state either.
    if (sizeOnDisk(partDataPath(output)) > file_size)
        QFile::remove(partDataPath(output));
    // This test follows the removal above on purpose: when an oversized data file was just
    // deleted, its markers must go as well, or their sizes would claim bytes that no longer exist.
    if (!QFile::exists(partDataPath(output)))
        for (const QString &part : partFilesOf(output))
            QFile::remove(part);
    // Called on the worker threads. It only reads the captured values, which stay unchanged while
    // workers run, and each part gets its own descriptor; the progress bar is the one object they
    // share through it.
    auto descriptor = [&](qint64 index) {
        const auto [start, end] = plan.part(index);
        PartDescriptor d;
        d.model_file_path = output;
        d.progress = &bar;
        d.start = quint64(start);
        d.end = quint64(end);
        d.url = url;
        d.file_name = file_name;
        d.cookies = cookies;
        d.headers = headers;
        d.job = job;
        return d;
    };

    // At least one worker, and no more than the setting, the number of parts or
    // kMaxParallelWorkers. Four parts with a setting of 8 start at most four threads.
    const int workers = int(qBound<qint64>(1, qMin<qint64>(HubSettings::get().parallels, plan.count()), qint64(kMaxParallelWorkers)));
    std::map<qint64, std::exception_ptr> errors; // by part index
    std::mutex errorsMutex;
    // fetch_add gives each index to one worker, so no two threads write the same range or marker.
    std::atomic<qint64> next{0};
    std::atomic<bool> halt{false};
    auto work = [&] {
        for (;;) {
            // After a failure the workers take no new part, but parts already running are carried
            // to their end, which keeps their progress for a later resume.
            const qint64 i = halt.load() ? plan.count() : next.fetch_add(1);
            if (i >= plan.count()) {
                // The parent reads the results under this lock after the threads ended, which
                // also makes the end of the worker visible to thread checkers.
                std::lock_guard lock(errorsMutex);
                return;
            }
            try {
                // A stopped job starts no further part.
                if (job.stopRequested())
                    throwCancelled(file_name);
                download_part_with_retry(descriptor(i));
            } catch (...) {
                // An exception must not leave the thread function, so it is stored for the calling
                // thread to rethrow.
                std::lock_guard lock(errorsMutex);
                errors[i] = std::current_exception();
                halt.store(true);
            }
        }
    };
    std::vector<QThread *> threads;
    for (int w = 0; w < workers; ++w) {
        QThread *t = QThread::create(work);
        t->setObjectName(QStringLiteral("download_%1").arg(w));
        t->start();
        threads.push_back(t);
    }
    // The worker function refers to local variables of this function, so all threads must have
    // ended before it returns or throws.
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }

    // A stop wins over failures; otherwise the first failed part in plan order is reported.
    std::exception_ptr first;
    std::lock_guard lock(errorsMutex);
    // The map is ordered by part index, not by time of failure. Rethrowing is the way to look at a
    // stored exception's type; a cancellation leaves from here at once, and other errors are kept
    // until the loop has seen them all.
    for (const auto &[index, e] : errors) {
        try {
            std::rethrow_exception(e);
        } catch (const HubError &he) {
            if (he.isCancelled())
                throw;
        } catch (...) {
        }
        if (!first)
            first = e;
    }
    // Joining is reached only when no worker stored an error.
    if (first)
        std::rethrow_exception(first);
    bar.close();
    joinParts(output, plan, file_size, hash);
}

QString get_file_download_url(const QString &model_id, const QString &file_path, const QString &revision)
{
    splitRepoId(model_id); // refuses ids that could leave the cache folder
    // The "/" between owner and name stays readable in the path, while formEncode turns "a/b c"
    // into "a%2Fb+c" in the query. Both values go into one arg() call because a chained second
    // call would take the "%2" of an encoded "/" in the revision for its placeholder.
    return HubApi::endpoint() + QStringLiteral("/api/v1/models/") + QString::fromUtf8(QUrl::toPercentEncoding(model_id, "/"))
           + QStringLiteral("/repo?Revision=%1&FilePath=%2").arg(formEncode(revision), formEncode(file_path));
}

// MODELHUB_CACHE replaces the base folder only; the "datasets" or "hub" subfolder is added in
// either case.
static QString defaultCacheRoot(const QString &repo_type)
{
    QString base = qEnvironmentVariable("MODELHUB_CACHE");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".cache/modelhub"));
    return QDir(base).filePath(repo_type == QLatin1String("dataset") ? QStringLiteral("datasets") : QStringLiteral("hub"));
}

// Chooses where partial data goes and which folder the index describes. A local_dir wins over
// cache_dir, and the default root is used when both are missing or empty. The temporary folder is
// kept if it exists, so partial files from an earlier run are found again. It lies under the same
// root as the final folder.
std::pair<QString, std::shared_ptr<ModelCacheIndex>>
create_temporary_directory_and_cache(const QString &model_id, const std::optional<QString> &local_dir,
                                     const std::optional<QString> &cache_dir, const QString &repo_type)
{
    const auto [owner, name] = splitRepoId(model_id);
    QString temporary;
    std::shared_ptr<ModelCacheIndex> cache;
    if (local_dir && !local_dir->isEmpty()) {
        temporary = QDir(*local_dir).filePath(QLatin1String(kTemporaryFolder));
        cache = std::make_shared<ModelCacheIndex>(*local_dir);
    } else {
        const QString root = cache_dir && !cache_dir->isEmpty() ? *cache_dir : defaultCacheRoot(repo_type);
        temporary = QDir(root).filePath(QLatin1String(kTemporaryFolder) + QLatin1Char('/') + owner + QLatin1Char('/') + name);
        QString name2 = name;
        // Only the cache folder's name is changed: "owner/Model-1.5" is cached under
        // "owner/Model-1___5", while its temporary folder keeps the dot.
        name2.replace(QLatin1Char('.'), QLatin1String("___"));
        cache = std::make_shared<ModelCacheIndex>(QDir(root).filePath(owner + QLatin1Char('/') + name2));
    }
    QString error;
    if (!platform::makeFolders(temporary, &error))
        throw HubError(HubError::FileDownload, QStringLiteral("cannot create %1: %2").arg(temporary, error));
    return {temporary, cache};
}

// Fetches one listed file to the temporary folder, verifies it and moves it into the cache; the
// returned path is the cached one. The checks come in order of cost: path, listed size and
// presence of a hash before any request, then length, then digest.
QString download_file(const QString &url, const QJsonObject &file_meta, const QString &temporary_cache_dir,
                      ModelCacheIndex &cache, const HeaderMap &headers, const std::optional<CookieList> &cookies,
                      const JobBinding &job)
{
    const QString path = file_meta.value(QStringLiteral("Path")).toString();
    const QString temporary = joinInside(temporary_cache_dir, path); // refuses absolute and ".." paths
    // Refused before anything is planned or fetched: a size no disk here could hold.
    const qint64 size = listedSize(file_meta, temporary_cache_dir);
    // Files that are installed or run are verified: without a listed hash nothing is fetched.
    const QString expected = file_meta.value(QStringLiteral("Sha256")).toString();
    if (expected.isEmpty())
        throw HubError(HubError::Integrity, QStringLiteral("File %1 has no sha256 signature in the listing and is refused.").arg(path));

    Sha256Stream hash;
    const HubSettings &s = HubSettings::get();
    // The threshold counts decimal megabytes and must be exceeded: with the default 500, a file of
    // exactly 500000000 bytes still uses the single stream. Fewer than two workers also means a
    // single stream.
    if (s.parallelThresholdMB * 1000 * 1000 < size && s.parallels > 1) {
        // The part workers take cookies as a map from name to value, so of several cookies with
        // one name the last is kept.
        std::optional<QMap<QString, QString>> jar;
        if (cookies) {
            jar = QMap<QString, QString>();
            for (const QNetworkCookie &c : *cookies)
                jar->insert(QString::fromUtf8(c.name()), QString::fromUtf8(c.value()));
        }
        parallel_download(url, temporary_cache_dir, path, jar, headers, size, &hash, job);
    } else {
        http_get_model_file(url, temporary_cache_dir, path, size, cookies, headers, &hash, job);
    }

    const qint64 onDisk = sizeOnDisk(temporary);
    if (onDisk != size) {
        // A file that is too short is kept so that the next call can resume it; one that is too
        // long is no resume state.
        if (onDisk > size)
            QFile::remove(temporary);
        throw HubError(HubError::FileDownload, QStringLiteral("File %1 download incomplete, expected %2 bytes but the file holds %3, please download again")
                                                   .arg(path, QString::number(size), QString::number(onDisk)));
    }
    // The running digest is used if it covered the full size; otherwise the file is read again.
    const QString actual = hash.bytes() == size ? hash.hexDigest() : sha256File(temporary);
    // The two are compared as text, so upper and lower case count as different.
    if (actual != expected) {
        // The file has its full length, so if it stayed, the single stream would take it as
        // complete next time and fail the same check again.
        QFile::remove(temporary);
        const QString msg = QStringLiteral("File %1 integrity check failed, expected sha256 signature is %2, actual is %3, the download may be incomplete, please try again.")
                                .arg(temporary, expected, actual);
        qCCritical(lcHub, "%s", qPrintable(msg));
        throw HubError(HubError::Integrity, msg);
    }
    return cache.put_file(file_meta, temporary);
}

static bool supportedType(const QString &t)
{
    return t == QLatin1String("model") || t == QLatin1String("dataset");
}

// Resolves the revision, searches the listing for file_path and returns the cached file or
// downloads it. An empty repo_type means model.
QString _repo_file_download(const QString &repo_id, const QString &file_path, const QString &repo_type,
                            const FileDownloadOptions &options)
{
    const QString type = repo_type.isEmpty() ? QStringLiteral("model") : repo_type;
    if (!supportedType(type))
        throw HubError(HubError::InvalidParameter, QStringLiteral("Invalid repo type: %1, only support: ['model', 'dataset']").arg(type));

    // Named, not a structured binding: the lambda below uses the cache, and clang 14 (the sanitizer
    // tree's compiler) cannot capture a binding.
    const auto made = create_temporary_directory_and_cache(repo_id, options.local_dir, options.cache_dir, type);
    const QString &temporary = made.first;
    const std::shared_ptr<ModelCacheIndex> &cache = made.second;

    // Answered from the index before any request is prepared. The revision is not compared, hence
    // the warning.
    if (options.local_files_only) {
        if (auto cached = cache->get_file_by_path(file_path)) {
            qCWarning(lcHub, "File exists in local cache, but we're not sure it's up to date");
            return *cached;
        }
        throw HubError(HubError::Value, QStringLiteral("Cannot find the requested files in the cached path and outgoing traffic has been disabled. To enable look-ups and downloads online, set 'local_files_only' to False."));
    }

    const JobBinding job{options.job_name, options.retry ? options.retry : &RetryPolicy::standard()};
    HeaderMap headers;
    setHeader(headers, "user-agent", HubApi::userAgent(options.user_agent).toUtf8());
    const std::optional<CookieList> cookies = options.cookies ? options.cookies : HubApi::storedCookies();
    // The poll refers to job, which is declared earlier and so outlives api.
    HubApi api([&job] { return job.stopPoll(); }, job.policy());

    std::optional<QJsonObject> chosen;
    std::optional<QString> cachedPath;
    auto &index = cache; // a structured binding cannot be captured before clang 16
    // Looks through one batch of listing entries and returns true at the first file with the
    // wanted path. It then sets either cachedPath or chosen; folders, listed as "tree", are
    // skipped.
    auto walk = [&](const QJsonArray &files) {
        for (const QJsonValue &v : files) {
            const QJsonObject entry = v.toObject();
            if (entry.value(QStringLiteral("Type")).toString() == QLatin1String("tree"))
                continue;
            if (entry.value(QStringLiteral("Path")).toString() != file_path)
                continue;
            // exists() drops a record whose file has been deleted, so such an entry falls through
            // to a fresh download.
            if (index->exists(entry)) {
                qCDebug(lcHub, "File %s already in cache, skip downloading!", qPrintable(entry.value(QStringLiteral("Name")).toString()));
                cachedPath = index->get_file_by_info(entry);
            } else {
                chosen = entry;
            }
            return true;
        }
        return false;
    };

    QString revision;
    QString owner, name;
    if (type == QLatin1String("model")) {
        // The resolved revision is used for both the listing and the download URL, so the two
        // refer to the same state.
        revision = api.get_valid_revision_detail(repo_id, options.revision, cookies).value(QStringLiteral("Revision")).toString();
        walk(api.get_model_files(repo_id, revision, true, cookies));
    } else {
        std::tie(owner, name) = splitRepoId(repo_id);
        revision = options.revision && !options.revision->isEmpty() ? *options.revision : QStringLiteral("master");
        constexpr int kPageSize = 100;
        for (int page = 1;; ++page) {
            const QJsonObject answer = api.list_repo_tree(name, owner, revision, QStringLiteral("/"), true, page, kPageSize, cookies);
            const QJsonArray files = answer.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Files")).toArray();
            // Stops when the file is found or a page is not full: 250 entries are read as pages of
            // 100, 100 and 50. If the count is an exact multiple of 100, one more, empty page ends
            // the search.
            if (walk(files) || files.size() < kPageSize)
                break;
        }
    }
    if (cachedPath)
        return *cachedPath;
    if (!chosen)
        throw HubError(HubError::NotExist, QStringLiteral("The file path: %1 not exist in: %2").arg(file_path, repo_id));

    QString url;
    if (type == QLatin1String("model")) {
        url = get_file_download_url(repo_id, file_path, revision);
    } else {
        url = api.get_dataset_file_url(chosen->value(QStringLiteral("Path")).toString(), name, owner, revision);
        // Checked before it is published as the job's total, so a size the disk cannot hold never
        // reaches the registry.
        const qint64 size = listedSize(*chosen, temporary);
        job.setAllSize(size);
        qCInfo(lcHub, "打印单文件总大小：DownProgress::%s file_to_download_meta:%lld", qPrintable(DownProgress.downList.toString()), size);
    }
    return download_file(url, *chosen, temporary, *cache, headers, cookies, job);
}

QString dataset_file_download(const QString &dataset_id, const QString &file_path, const FileDownloadOptions &options)
{
    qCInfo(lcHub, "%s %s", qPrintable(JobBinding{options.job_name}.text()), qPrintable(DownProgress.downList.toString()));
    FileDownloadOptions o = options;
    // Fills in a revision that is not set; one that is set but empty becomes "master" later, in
    // _repo_file_download.
    if (!o.revision)
        o.revision = QStringLiteral("master");
    return _repo_file_download(dataset_id, file_path, QStringLiteral("dataset"), o);
}

// An unset revision is passed on as it is, and get_valid_revision_detail settles which one is
// used.
QString model_file_download(const QString &model_id, const QString &file_path, const FileDownloadOptions &options)
{
    return _repo_file_download(model_id, file_path, QStringLiteral("model"), options);
}

} // namespace modelhub
