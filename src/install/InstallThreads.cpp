/*
 * Runs the slow half of an install off the GUI thread: one object downloads an item per run, the
 * other unpacks the archives among the finished items. For a download, set_downItem fills the
 * members, then run picks the hub call by the item's type and turns an exception into the text of
 * downfinished. The members are read without a lock, so they may be written only between runs; the
 * stop and cancel flags are atomic because another thread sets them during a run.
 */
#include "install/InstallThreads.h"

#include "files/Paths.h"
#include "hub/DownProgress.h"
#include "hub/HubError.h"
#include "hub/file_download.h"
#include "hub/snapshot_download.h"
#include "install/ArchiveUnpack.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>

DownloadThread::DownloadThread(const QString &name, QObject *parent) : QThread(parent), m_name(name) {}

DownloadThread::~DownloadThread()
{
    // The owner waits first; this only guards a run that was left going.
    m_stopRequested = true;
    if (DownJobPtr job = DownProgress.downList.value(m_name))
        job->stop = 1;
    wait();
}

void DownloadThread::set_downItem(bool ischunjing, const QString &cache_dir, const DownloadItem &downitem)
{
    m_ischunjing = ischunjing;
    m_cacheDir = cache_dir;
    DownProgress.downList.create(m_name)->downstatus = 1;
    m_item = downitem;
    // Cleared so that a failed run cannot leave the previous item's path readable through
    // downloadedPath.
    m_localPath.clear();
}

void DownloadThread::stop()
{
    m_stopRequested = true;
    quit();
}

void DownloadThread::run()
{
    if (m_stopRequested)
        return;
    bool ok = false;
    QString message;
    try {
        // The flag lives as long as the object: with three items, the first run empties the folder
        // and the next two add to it. The cache folder is made after this step, so one lying
        // inside the service core is not swept away.
        if (!m_isdownChunjing && m_ischunjing) {
            delete_dir(servicecore);
            m_isdownChunjing = true;
            if (!platform::makeFolders(servicecore))
                throw modelhub::HubError(modelhub::HubError::FileDownload, QStringLiteral("cannot create %1").arg(servicecore));
        }
        QString folderError;
        if (!platform::makePrivateFolder(m_cacheDir, &folderError))
            throw modelhub::HubError(modelhub::HubError::FileDownload, QStringLiteral("cannot use %1: %2").arg(m_cacheDir, folderError));
        if (m_item.isModel()) {
            modelhub::SnapshotOptions options;
            options.cache_dir = m_cacheDir;
            options.job_name = m_name;
            options.retry = retry;
            m_localPath = modelhub::snapshot_download(m_item.id, options);
        } else {
            modelhub::FileDownloadOptions options;
            options.cache_dir = m_cacheDir;
            options.job_name = m_name;
            options.retry = retry;
            m_localPath = modelhub::dataset_file_download(m_item.id, m_item.filename, options);
        }
        ok = true;
        message = QStringLiteral("done");
    } catch (const std::exception &e) {
        message = modelhub::errorText(e);
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    trace(QStringLiteral("下载结束"), m_item.id, message);
    Q_EMIT downfinished(ok, message);
}

DownMoveFileThread::DownMoveFileThread(QObject *parent) : QThread(parent) {}

DownMoveFileThread::~DownMoveFileThread()
{
    m_cancel = true;
    wait();
}

void DownMoveFileThread::run()
{
    // ok turns true only at the end of the body. An early return, or an exception caught by
    // runGuarded, leaves it false, and movefinished is emitted either way.
    bool ok = false;
    runGuarded([&] {
        QString temporary;
        for (const DownloadItem &item : downlist) {
            if (!item.isArchive())
                continue;
            if (temporary.isEmpty())
                temporary = item.cache_dir;
            const archive::Result r = archive::unpack(item.localPath, item.password, target, [this] { return m_cancel.load(); });
            if (!r.ok()) {
                m_error = QStringLiteral("%1: %2").arg(QFileInfo(item.localPath).fileName(), r.error);
                trace(QStringLiteral("解压失败"), m_error);
                return;
            }
        }
        // Reached only after each archive has unpacked, so a failed or cancelled run keeps the
        // downloads. With no archive in the list, temporary stays empty and nothing is deleted.
        if (!temporary.isEmpty() && QFileInfo::exists(temporary))
            delete_dir(temporary);
        ok = true;
    });
    Q_EMIT movefinished(ok);
}
