// The splash module: everything of the launcher that needs Qt. ZelvaroAI loads it once the
// client has been started, so that loading Qt runs alongside the client's own start.

#include "Launcher.h"
#include "SplashMain.h"

#include "platform/gui/PlatformGui.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include <type_traits>

static int runSplash(const SplashStart &start)
{
    if (start.startError) {
        platform::systemMessageBox(QString::fromUtf8(start.startError), QStringLiteral("Error"));
        return 0;
    }

    int argc = start.argc;
    QApplication app(argc, start.argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Q_INIT_RESOURCE(zelvaro_launcher_icon);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/launcher/ico")));

    Launcher launcher(QFile::decodeName(start.installDir), start.pauses);
    if (start.clientPid > 0)
        launcher.startWatching(start.clientPid);
    else
        launcher.startAfterOldClient(start.options.waitPid);
    app.exec();
    return 0;
}

extern "C" __attribute__((visibility("default"))) int zelvaro_splash_main(const SplashStart *start)
{
    static_assert(std::is_same_v<decltype(&zelvaro_splash_main), SplashEntry>);
    return runSplash(*start);
}
