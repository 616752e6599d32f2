#pragma once

// The two worker threads of the first-use install, owned by the model download dialog.
//  - DownloadThread fetches one item of the download list per run through the model-hub client,
//    under the dialog's job name in the download registry (byte counts one way, the stop flag the
//    other); a clean download empties the service core folder once, before the first item.
//  - DownMoveFileThread unpacks the archives of the "dates" items into the service core folder,
//    from the paths the downloads returned, then removes the temporary download folder.
// Both report by signals emitted at the end of their run; the owner waits for a run to return
// before it starts the same object again and before it destroys it.

#include "hub/HubCommon.h"
#include "install/DownloadList.h"

#include <QThread>

#include <atomic>

class DownloadThread : public QThread
{
    Q_OBJECT
public:
    explicit DownloadThread(const QString &name, QObject *parent = nullptr);
    ~DownloadThread() override;

    // GUI thread, before each start: the clean-download choice, the item's folder and the item.
    // Creates the job's fresh record in the download registry.
    void set_downItem(bool ischunjing, const QString &cache_dir, const DownloadItem &downitem);
    // Later runs return at once without a signal; a run in progress goes on (the registry's stop
    // flag ends a transfer).
    void stop();

    // After a run has returned: the path the hub client returned for the item.
    QString downloadedPath() const { return m_localPath; }
    // The service core folder a clean download empties; set before the first start.
    QString servicecore;
    // The hub client's retry policy (null: the standard one).
    const modelhub::RetryPolicy *retry = nullptr;

Q_SIGNALS:
    // The end of one item: true with "done" when the hub call returned, false with its error.
    void downfinished(bool status, const QString &message);

protected:
    void run() override;

private:
    DownloadItem m_item;
    QString m_cacheDir;
    const QString m_name;
    std::atomic<bool> m_stopRequested{false};
    bool m_ischunjing = false;
    bool m_isdownChunjing = false;
    QString m_localPath;
};

class DownMoveFileThread : public QThread
{
    Q_OBJECT
public:
    explicit DownMoveFileThread(QObject *parent = nullptr);
    ~DownMoveFileThread() override;

    // Set before the start, on the GUI thread.
    QList<DownloadItem> downlist;
    QString target; // the service core folder
    void set_data(const QList<DownloadItem> &list) { downlist = list; }
    // Ends a running unpack (7zz is stopped); the run then reports failure.
    void cancel() { m_cancel = true; }

    QString lastError() const { return m_error; }

Q_SIGNALS:
    void movefinished(bool state);

protected:
    void run() override;

private:
    std::atomic<bool> m_cancel{false};
    QString m_error;
};
