/*
 * Verifies an update installer against its SHA-256, fetching it first when no file is there, and
 * starts it detached. run() works on a worker thread: the guarded block settles one result, `ok`
 * and m_failure, and the code after it turns that into one closing signal. startInstaller checks
 * no hash itself, so give it a path that finished() has reported.
 */
#include "update/DownAppUpdateThread.h"

#include "crypto/Sha256.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/FileDownload.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString fileSha256(const QString &path)
{
    Sha256Stream hash;
    if (!hash.addFile(path, QFileInfo(path).size()))
        return QString();
    return hash.hexDigest();
}

DownloaderExe::DownloaderExe(const QString &url, const QString &save_path, const QString &sha256, QObject *parent)
    : QThread(parent), url(url), save_path(save_path), sha256(sha256.trimmed().toLower())
{
    platform::makeFolders(QFileInfo(save_path).absolutePath());
}

DownloaderExe::~DownloaderExe()
{
    // Destroying a QThread that is still running is fatal, so this blocks until run() has
    // returned.
    wait();
}

void DownloaderExe::run()
{
    bool ok = false;
    runGuarded([&] {
        if (sha256.isEmpty()) {
            m_failure = QStringLiteral("the offer has no sha256");
            return;
        }
        if (QFileInfo::exists(save_path)) {
            const QString actual = fileSha256(save_path);
            // An unreadable file gives an empty digest, which cannot match because an empty
            // `sha256` was refused above.
            ok = actual == sha256;
            if (!ok) {
                m_failure = QStringLiteral("the file at hand does not match the offer's sha256");
                // With the file gone, a later run fetches it again instead of failing on the same
                // copy.
                QFile::remove(save_path);
            }
            return;
        }
        int last = -1;
        net::FileDownload d;
        d.url = QUrl(url);
        d.path = save_path;
        d.reach = net::Reach::HttpsOnly;
        d.exactAnswer = true;
        d.expectedSha256 = sha256;
        d.progress = [&](qint64 received, qint64 total) {
            if (total <= 0)
                return;
            // 512 of 2048 bytes gives 25; `last` starts at -1 so that 0 is reported too.
            const int percent = int(100 * received / total);
            if (percent != last) {
                last = percent;
                Q_EMIT progress(percent);
            }
        };
        const net::FileDownloadResult r = d.run();
        ok = r.ok;
        if (!ok)
            m_failure = r.error;
    });
    if (ok) {
        // This is the class's own finished(path), which hides QThread::finished.
        Q_EMIT finished(save_path);
    } else {
        trace(QStringLiteral("更新程序下载失败"), m_failure);
        Q_EMIT down_error();
    }
}

bool startInstaller(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString dir = QFileInfo(path).absolutePath();
    return platform::startDetached(QFileInfo(path).absoluteFilePath(), {QStringLiteral("/SILENT")}, dir, error) > 0;
}
