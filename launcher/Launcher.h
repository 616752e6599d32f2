#pragma once

#include "LaunchArgs.h"
#include "SplashWindow.h"

#include <QObject>
#include <QProcess>

// The launcher's run: splash, optional wait for an old client, start of the client from
// drivers/ with our pid, and the end of the launcher when the client ends.
class Launcher : public QObject
{
    Q_OBJECT

public:
    // `installDir` is the folder that holds the launcher and drivers/.
    Launcher(const QString &installDir, const LaunchOptions &options, QObject *parent = nullptr);

    // Shows the splash and schedules the rest; the event loop must run afterwards.
    void start();

private:
    void startClient();
    void fail(const QString &text);

    QString m_installDir;
    LaunchOptions m_options;
    SplashWindow m_splash;
    QProcess m_client;
};
