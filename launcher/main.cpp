// ZelvaroAI: the program the user starts. Shows the splash and starts the client from drivers/.

#include "Launcher.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    // Read the raw command line before Qt takes its own options out of it.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const LaunchOptions options = parseLaunchArgs(args);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Q_INIT_RESOURCE(zelvaro_launcher_icon);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/launcher/ico")));

    Launcher launcher(platform::executableDir(), options);
    launcher.start();
    app.exec();
    return 0;
}
