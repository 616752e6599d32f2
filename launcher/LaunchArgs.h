#pragma once

// The launcher's command line, in plain C++: read before Qt is loaded.

#include <string>
#include <string_view>
#include <vector>

// What the launcher's command line asks for.
struct LaunchOptions
{
    bool relaunch = false; // "--relaunch", in any letter case
    int waitPid = 0;       // "--wait-pid=<n>"; the last one wins

    // The old client is waited for only on a relaunch that names a process.
    bool waitsForOldClient() const { return relaunch && waitPid != 0; }
};

// The launcher's pauses, in milliseconds. Tests shorten them through the environment:
// ZELVARO_RELAUNCH_DELAY_MS and ZELVARO_SPLASH_HIDE_MS (a number of at least 0; anything else
// keeps the default).
struct LaunchPauses
{
    int afterWaitMs = 200;    // from the old client's end to the new client's start
    int splashHideMs = 20000; // from the splash's showing to its hiding
};
LaunchPauses launchPausesFromEnvironment();

// `args` without the program's own name. Anything not recognised is ignored.
LaunchOptions parseLaunchArgs(const std::vector<std::string> &args);

// Reads a decimal integer the way C's atoi does: leading white space, an optional sign, then
// digits up to the first non-digit; no digits give 0. Values beyond the int range are clamped.
int parseLeadingInt(std::string_view text);
