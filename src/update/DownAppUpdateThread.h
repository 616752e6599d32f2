#pragma once

// The installer of an application update, fetched on a worker thread: HTTPS only, a 200 answer
// with a Content-Length, streamed to `save_path` with its SHA-256 computed on the way and checked
// against the offer's `sha256`; 30 s without data (ZELVARO_WEB_TIMEOUT_MS) ends it. A file already
// at `save_path` is checked instead of fetched. A file that fails the check is removed, so that
// nothing unverified is ever left to be started.
//
// Each run ends with exactly one of finished(save_path) (the file is there and verified) and
// down_error(); progress(percent) comes before it, once per whole percent reached.

#include <QString>
#include <QThread>

class DownloaderExe : public QThread
{
    Q_OBJECT
public:
    // Creates the folder of `save_path`.
    DownloaderExe(const QString &url, const QString &save_path, const QString &sha256, QObject *parent = nullptr);
    ~DownloaderExe() override;

    const QString url;
    const QString save_path;
    const QString sha256; // lower- or upper-case hex; an empty one refuses every file

    // Why the last run failed, for the trace.
    QString failureReason() const { return m_failure; }

Q_SIGNALS:
    void finished(const QString &path);
    void progress(int percent);
    void down_error();

protected:
    void run() override;

private:
    QString m_failure;
};

// The SHA-256 of a file in lower-case hex; empty when it cannot be read.
QString fileSha256(const QString &path);

// Makes the verified installer at `path` executable for its owner and starts it detached with the
// single argument "/SILENT" (no shell, not waited for). False with `error` when it cannot start.
bool startInstaller(const QString &path, QString *error = nullptr);
