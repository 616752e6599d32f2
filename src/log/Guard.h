#pragma once

// Routing of failures that nothing else handled. Thread bodies and callbacks run inside runGuarded;
// an escaped failure is handed to the registered handler on the GUI thread (the client registers
// its error hook at start-up; without one the failure is traced).

#include <QString>

#include <exception>
#include <functional>

using UncaughtHandler = std::function<void(const QString &kind, const QString &message, const QString &trace)>;
void setUncaughtHandler(UncaughtHandler handler);

void reportUncaught(const QString &kind, const QString &message, const QString &trace = QString());
void reportUncaught(std::exception_ptr failure);
void runGuarded(const std::function<void()> &body);

// The call trace of the current thread, one frame per line.
QString currentCallTrace();
// The failure's kind (type name) and message.
QString describeFailure(std::exception_ptr failure, QString *kind);
