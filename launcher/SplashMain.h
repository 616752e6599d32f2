#pragma once

// Between the program ZelvaroAI and its splash module: the module's one entry, and what the
// program hands over to it once the client is started (or could not be).

#include "LaunchArgs.h"

struct SplashStart
{
    int argc = 0;
    char **argv = nullptr;
    const char *installDir = nullptr; // the folder of the program and of drivers/
    LaunchOptions options;
    LaunchPauses pauses;
    long long clientPid = -1;          // the client started at once; -1 when none was
    const char *startError = nullptr;  // UTF-8 text of the error box when that start failed
};

// int zelvaro_splash_main(const SplashStart *): runs to the launcher's end, returns its exit code.
using SplashEntry = int (*)(const SplashStart *);
inline constexpr char kSplashEntryName[] = "zelvaro_splash_main";
