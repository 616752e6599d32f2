#pragma once

#include "LaunchArgs.h"
#include "SplashWindow.h"

#include <QObject>

// The launcher's run once the application object exists: splash, wait for an old client and
// start of the client, and the end of the launcher when the client ends.
class Launcher : public QObject
{
    Q_OBJECT

public:
    // `installDir` is the folder that holds the launcher and drivers/.
    explicit Launcher(const QString &installDir, const LaunchPauses &pauses = {}, QObject *parent = nullptr);

    // Shows the splash, waits until the old client has ended (at once when it cannot be
    // watched), and starts the client 200 ms later (pauses.afterWaitMs).
    void startAfterOldClient(qint64 oldClientPid);
    // Shows the splash and watches a client that was already started.
    void startWatching(qint64 clientPid);

private:
    void showSplash();
    void startClientNow();
    void watch(qint64 clientPid);
    void fail(const QString &text);

    QString m_installDir;
    LaunchPauses m_pauses;
    SplashWindow m_splash;
};
