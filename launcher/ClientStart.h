#pragma once

// Starting the client, in plain C++: the launcher does it before Qt is loaded.

#include "LaunchArgs.h"

#include <string>

// Result of starting the client: its pid, or the text of the error box (UTF-8).
struct ClientStart
{
    long long pid = -1;
    std::string error;
};

// Starts drivers/ZelvaroApp below `installDir`, detached, with our pid as its only argument and
// drivers/ as its working folder.
ClientStart startClient(const std::string &installDir);

// The launcher's run when its splash module cannot be used (`problem` says why): still the wait
// for an old client and the start of the client, then the message box, which the client program
// shows for the launcher (it has Qt; the launcher has not). The text is the client's start error
// when it could not be started, else `problem`. Exit code 0 once the box was shown, 1 when it
// could not be (the text then goes to standard error only).
int runWithoutSplash(const std::string &installDir, const LaunchOptions &options, const LaunchPauses &pauses,
                     ClientStart client, const std::string &problem);
