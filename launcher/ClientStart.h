#pragma once

// Starting the client, in plain C++: the launcher does it before Qt is loaded.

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
