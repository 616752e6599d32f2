#pragma once

// The few system calls the launcher makes before Qt is loaded: plain C++ and POSIX, no Qt, so
// that a program linking only this starts without mapping any Qt library. The Linux
// implementation is platform/linux/Posix.cpp.

#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

// File name of one of our programs on this system ("ZelvaroApp.exe" → "ZelvaroApp").
std::string programFileName(std::string_view baseName);

// `name` inside the folder `dir`.
std::string childPath(std::string_view dir, std::string_view name);

// Absolute path of the running program as the system knows it (/proc/self/exe), not argv[0];
// empty when it cannot be read.
std::string executablePath();
// The folder of executablePath(); empty when unknown.
std::string executableDir();

long long currentPid();

// Whether `path` is a folder we may enter (symbolic links followed).
bool isEnterableDir(const std::string &path);
// Whether anything exists at `path` (symbolic links followed).
bool exists(const std::string &path);

// Starts `program` (never through a shell) with argv = [program, args...], in `workingDir`,
// stdin from /dev/null, stdout and stderr shared with us. Detached: the program runs in a
// session of its own and is never our child. Returns its pid once it has been executed, or -1
// with `error` set when it could not be (the exec failure included).
long long startDetached(const std::string &program, const std::vector<std::string> &args,
                        const std::string &workingDir, std::string *error = nullptr);

// Runs `program` (never through a shell) with argv = [program, args...] in `workingDir` as our
// child and waits for it to end. Its exit code, or -1 with `error` set when it could not be
// started or did not exit by itself.
int runAndWait(const std::string &program, const std::vector<std::string> &args,
               const std::string &workingDir, std::string *error = nullptr);

// Waits until the process `pid` (any process, not only a child of ours) has ended; returns at
// once when there is no such process or `pid` is not positive.
void waitForExit(long long pid);

void sleepMs(int ms);

// Loads the shared module at `path` (its symbols kept to itself) and returns its handle, or null
// with `error` set.
void *loadModule(const std::string &path, std::string *error = nullptr);
// The address of `name` in a loaded module, or null with `error` set.
void *moduleSymbol(void *module, const char *name, std::string *error = nullptr);

} // namespace platform::posix
