#include "Launcher.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kSplashHideMs = 20000;
constexpr int kAfterWaitMs = 200;

} // namespace

Launcher::Launcher(const QString &installDir, const LaunchOptions &options, QObject *parent)
    : QObject(parent)
    , m_installDir(installDir)
    , m_options(options)
    , m_splash(QDir(installDir).filePath(QStringLiteral("drivers/assets/logo.png")))
{
}

void Launcher::start()
{
    // A missing picture leaves nothing to see; the run goes on.
    if (m_splash.hasPicture()) {
        m_splash.show();
        QTimer::singleShot(kSplashHideMs, &m_splash, &QWidget::hide);
    }

    if (!m_options.waitsForOldClient()) {
        QTimer::singleShot(0, this, &Launcher::startClient);
        return;
    }
    // The old client is waited for off the GUI thread so that the splash keeps painting.
    const qint64 pid = m_options.waitPid;
    QThread *waiter = QThread::create([pid] {
        if (pid > 0)
            platform::waitForPidExit(pid);
    });
    connect(waiter, &QThread::finished, this, [this, waiter] {
        waiter->deleteLater();
        // Also when the process was already gone.
        QTimer::singleShot(kAfterWaitMs, this, &Launcher::startClient);
    });
    waiter->start();
}

void Launcher::startClient()
{
    const QString drivers = QDir(m_installDir).filePath(QStringLiteral("drivers"));
    const QFileInfo driversInfo(drivers);
    if (!driversInfo.isDir() || !driversInfo.isExecutable()) {
        fail(QStringLiteral("Failed to change directory to drivers, application will now exit."));
        return;
    }
    const QString client = QDir(drivers).filePath(platform::programFileName(QStringLiteral("ZelvaroApp")));
    if (!QFileInfo::exists(client)) {
        fail(QStringLiteral("在运行目录中找不到ZelvaroApp.exe，请检查是否被杀毒误报拦截。"));
        return;
    }

    m_client.setProgram(client);
    m_client.setArguments({QString::number(platform::currentPid())});
    m_client.setWorkingDirectory(drivers);
    m_client.setProcessChannelMode(QProcess::ForwardedChannels);
    m_client.setStandardInputFile(QProcess::nullDevice());
    // The watcher: when the client ends, so does the launcher.
    connect(&m_client, &QProcess::finished, this, [this] {
        m_splash.close();
        QCoreApplication::exit(0);
    });
    m_client.start();
    if (!m_client.waitForStarted(-1)) {
        fail(QStringLiteral("启动 ZelvaroApp.exe 失败。"));
        return;
    }
}

void Launcher::fail(const QString &text)
{
    m_splash.hide();
    platform::systemMessageBox(text, QStringLiteral("Error"));
    QCoreApplication::exit(0);
}
