// Raises a failure in one of the ways the client meets them, for the error-hook tests.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "gui/ExceptionHook.h"
#include "log/Guard.h"

#include <QThread>
#include <QTimer>

#include <stdexcept>

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? argv[1] : "";
    // Set by hand before any failure, because fatalHook() looks for the error log in logs/ below
    // this folder.
    appglobal.APPDATA = qEnvironmentVariable("APPDATA") + QStringLiteral("/ZelvaroAI");
    installExceptionHook();

    if (mode == "before-app") {
        // No application object exists yet; exit code 3 is reached only if this call returns, and
        // the test expects 0.
        reportUncaught(QStringLiteral("OSError"), QStringLiteral("cannot create the data folder"), currentCallTrace());
        return 3;
    }

    ZelvaroApplication app(argc, argv);
    if (mode == "in-loop") {
        // The zero timer delays the throw until exec() runs, so it leaves an event handler.
        QTimer::singleShot(0, [] { throw std::runtime_error("boom in handler"); });
    } else if (mode == "thread") {
        QThread *worker = QThread::create([] { runGuarded([] { throw std::logic_error("boom on a worker"); }); });
        worker->start();
    } else if (mode == "terminate") {
        QTimer::singleShot(0, [] { std::terminate(); });
    }
    // Ends a run the hook did not, with code 3, inside the test's 15 s wait.
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
