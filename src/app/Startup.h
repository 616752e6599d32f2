#pragma once

#include <QString>

#include <optional>

// The client's start-up, from process set-up to the end of the event loop; returns the exit code.
int runZelvaroApp(int argc, char **argv);

// The launcher's process id from the first argument: a decimal integer with an optional sign and
// surrounding white space; nullopt for anything else.
std::optional<qint64> parseLauncherPid(const QString &argument);
