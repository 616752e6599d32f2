#pragma once

// The service hot update: the files that the start-up data's `upService` record lists are fetched
// over HTTPS into a fresh folder <APPDATA>/temp/upservice/upservice_<t>, each checked against the
// entry's `sha256`; only when every file arrived and matched are they put into the service folder
// (appglobal.servicedir) and `servicecode` stored in the settings. Any failure leaves the service
// folder and the stored code as they were and is reported through update_failed, which the main
// window shows to the user. Names from the server stay inside the service folder: absolute
// paths, "..", and symbolic links on the way are refused.
//
// The main window waits for QThread::finished, which follows every run. requestInterruption()
// ends a run within a quarter of a second, with nothing changed and nothing reported.

#include "startup/StartupData.h"

#include <QString>
#include <QThread>

class DownUpservice : public QThread
{
    Q_OBJECT
public:
    explicit DownUpservice(const UpService &upService, QObject *parent = nullptr);

    const UpService upService;
    const QString dirname;
    const QString dest_dir;
    const int _chunk_size = 8192;

    // After the run: whether the new files are in place and the code stored, and why not.
    bool succeeded() const { return m_ok; }
    QString failureReason() const { return m_failure; }

    // A server-chosen relative file name made safe, with "/" separators; empty when refused.
    static QString safeRelativePath(const QString &filename);

Q_SIGNALS:
    void down_error(const QString &text);
    // The text for the user; the old service stays in place.
    void update_failed(const QString &message);

protected:
    void run() override;

private:
    struct Staged
    {
        QString relative;
        QString file;
    };
    bool download(const QString &url, const QString &target, const QByteArray &sha256, QString *error);
    bool install(const QList<Staged> &files, QString *error);
    void fail(const QString &reason);
    void execute();

    bool m_ok = false;
    QString m_failure;
};
