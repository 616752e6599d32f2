#include "Launcher.h"

#include "ClientStart.h"

#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

Launcher::Launcher(const QString &installDir, const LaunchPauses &pauses, QObject *parent)
    : QObject(parent)
    , m_installDir(installDir)
    , m_pauses(pauses)
    , m_splash(QDir(installDir).filePath(QStringLiteral("drivers/assets/logo.png")))
{
}

void Launcher::startAfterOldClient(qint64 oldClientPid)
{
    showSplash();
    // The old client is waited for off the GUI thread so that the splash keeps painting.
    const qint64 pid = oldClientPid;
    QThread *waiter = QThread::create([pid] {
        if (pid > 0)
            platform::waitForPidExit(pid);
    });
    connect(waiter, &QThread::finished, this, [this, waiter] {
        waiter->wait(); // gone for good, not only done with its work
        waiter->deleteLater();
        // Also when the process was already gone.
        QTimer::singleShot(m_pauses.afterWaitMs, this, &Launcher::startClientNow);
    });
    waiter->start();
}

void Launcher::startWatching(qint64 clientPid)
{
    showSplash();
    watch(clientPid);
}

void Launcher::showSplash()
{
    // A missing picture leaves nothing to see; the run goes on.
    if (!m_splash.hasPicture())
        return;
    m_splash.show();
    QTimer::singleShot(m_pauses.splashHideMs, Qt::PreciseTimer, &m_splash, &QWidget::hide);
}

void Launcher::startClientNow()
{
    const ClientStart started = startClient(QFile::encodeName(m_installDir).toStdString());
    if (started.pid < 0)
        fail(QString::fromUtf8(started.error));
    else
        watch(started.pid);
}

void Launcher::watch(qint64 clientPid)
{
    // When the client ends, so does the launcher. A client that is already gone cannot be
    // watched: that ends the launcher too.
    QThread *watcher = QThread::create([clientPid] { platform::waitForPidExit(clientPid); });
    connect(watcher, &QThread::finished, this, [this, watcher] {
        watcher->wait(); // no thread of ours is left when the launcher ends
        watcher->deleteLater();
        m_splash.close();
        QCoreApplication::exit(0);
    });
    watcher->start();
}

void Launcher::fail(const QString &text)
{
    m_splash.hide();
    platform::systemMessageBox(text, QStringLiteral("Error"));
    QCoreApplication::exit(0);
}
