// ZelvaroAI: the program the user starts. Shows the splash and starts the client from drivers/.

#include "LaunchArgs.h"
#include "Launcher.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QIcon>

#include <optional>

int main(int argc, char **argv)
{
    // Read the raw command line before Qt takes its own options out of it.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const LaunchOptions options = parseLaunchArgs(args);
    const QString installDir = platform::executableDir();

    // With nothing to wait for, the client starts at once and comes up while the splash does.
    std::optional<ClientStart> early;
    if (!options.waitsForOldClient()) {
        early = startClient(installDir);
        if (early->pid < 0) {
            platform::systemMessageBox(early->error, QStringLiteral("Error"));
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Q_INIT_RESOURCE(zelvaro_launcher_icon);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/launcher/ico")));

    Launcher launcher(installDir);
    if (early)
        launcher.startWatching(early->pid);
    else
        launcher.startAfterOldClient(options.waitPid);
    app.exec();
    return 0;
}
