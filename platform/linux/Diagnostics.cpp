/*
 * Helpers for diagnostics: silencing the console streams, listing the call stack and turning type
 * names into readable ones.
 */
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

void discardConsoleOutput()
{
    // Text still buffered must reach the old destination before the descriptors are redirected.
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
}

QStringList callStack(int skip)
{
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, n);
    QStringList lines;
    // Frame 0 is this function.
    for (int i = 1 + skip; symbols && i < n; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    // The strings lie in the same block as the array, so one free releases them all.
    std::free(symbols);
    return lines;
}

QString typeName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // A name that can't be demangled is returned in its raw form.
    const QString text = QString::fromLatin1(status == 0 && name ? name : type.name());
    std::free(name);
    return text;
}

} // namespace platform
