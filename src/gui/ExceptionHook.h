#pragma once

// The handler of failures that nothing else handled. Before the main window has shown, every
// failure is fatal (error log, system box, support text on the clipboard, service processes
// ended, exit code 0); afterwards an in-app box offers to copy the support text and the program
// goes on.

#include "log/Guard.h"

#include <QApplication>
#include <QString>

void global_exception_hook(const QString &exctype, const QString &value, const QString &tb);

// Shows core's messages for the user (app_showmessage) in the system message box. The client
// installs it first thing at start.
void installMessageBoxHook();

// Registers the hook for failures routed through runGuarded/reportUncaught and installs
// std::set_terminate so that an escaped failure also ends in it; installs the message box too.
void installExceptionHook();

// The Qt application of the client: failures that escape an event handler reach the hook.
class ZelvaroApplication : public QApplication
{
public:
    ZelvaroApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
