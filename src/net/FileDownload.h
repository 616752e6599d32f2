#pragma once

// A streamed GET into a file: HTTPS only (by default), a time-out without data, resume by Range,
// SHA-256 computed while the bytes arrive (hashing and writing run beside the network reads), and
// progress. Memory stays bounded whatever the size. Serves the service hot update and the
// installer download of an application update.
//
//  - net::FileDownload::run blocks on the calling (worker) thread; its callbacks run there.
//  - net::FileDownloadTask runs it on a thread of its own for a caller on the GUI thread; its
//    signals arrive on the task's thread.

#include "net/NetConfig.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace net {

struct FileDownloadResult
{
    bool ok = false;
    bool cancelled = false;
    int status = 0;      // HTTP status of the final answer; 0 when none arrived
    qint64 bytes = 0;    // size of the file when the run ended
    QString sha256;      // lower-case hex digest of the whole file, when ok
    QString error;       // why not ok, for the user
};

class FileDownload
{
public:
    QUrl url;
    QString path;                     // the file written
    Reach reach = Reach::HttpsOnly;
    int timeoutMs = webTimeoutMs();   // for connecting and for each wait for data
    // Continue a partial file at `path` with a Range request (a server that ignores the range
    // makes the file start over). Without it the file is rewritten from the start.
    bool resume = false;
    // Lower-case or upper-case hex; when given, a file with another digest fails and is removed.
    QString expectedSha256;
    Headers headers;
    int chunkSize = 1024 * 1024;      // largest piece read from the connection at a time
    // Only a 200 answer with a Content-Length is taken (not for a resume): an installer whose
    // length the server does not announce is refused.
    bool exactAnswer = false;

    // (bytes of the file so far, expected size or -1), after each piece.
    std::function<void(qint64 received, qint64 total)> progress;
    // Asked at least every 100 ms while waiting; true stops the run (the file is kept for a resume
    // when `resume` is set, else removed).
    std::function<bool()> cancelled;

    // Without `resume`, a failed or stopped run leaves no file behind.
    FileDownloadResult run() const;
};

class FileDownloadTask : public QObject
{
    Q_OBJECT
public:
    explicit FileDownloadTask(FileDownload download, QObject *parent = nullptr);
    // Cancels a running download and waits for its thread.
    ~FileDownloadTask() override;

    void start();
    void cancel();
    bool isRunning() const;

Q_SIGNALS:
    // Ten times a second while the count changes, and once more before finished.
    void progress(qint64 received, qint64 total);
    void finished(const net::FileDownloadResult &result);

private:
    void report();

    FileDownload m_download;
    std::unique_ptr<QThread> m_thread;
    QTimer *m_tick;
    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_received{-1}, m_total{-1};
    qint64 m_reported = -1;
    FileDownloadResult m_result;
};

} // namespace net

Q_DECLARE_METATYPE(net::FileDownloadResult)
