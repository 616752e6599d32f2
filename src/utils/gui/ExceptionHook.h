#pragma once

// The handler of failures that nothing else handled. Before the main window has shown, every
// failure is fatal (error log, system box, support text on the clipboard, service processes
// ended, exit code 0); afterwards an in-app box offers to copy the support text and the program
// goes on.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

void global_exception_hook(const QString &exctype, const QString &value, const QString &tb);

// Routes a caught failure to the hook on the GUI thread (from any thread).
void reportUncaught(const QString &exctype, const QString &value, const QString &tb = QString());
void reportUncaught(std::exception_ptr failure);

// Installs std::set_terminate so that an escaped failure also ends in the hook.
void installExceptionHook();

// Runs a thread body; a failure that escapes it goes to the hook instead of ending the process.
void runGuarded(const std::function<void()> &body);

// The call trace of the current thread, one frame per line.
QString currentCallTrace();

// The Qt application of the client: failures that escape an event handler reach the hook.
class ZelvaroApplication : public QApplication
{
public:
    ZelvaroApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
