// The launcher's command line: any arguments are read without a fault, and a process id is read
// as C's strtol reads it, clamped to the int range.

#include "FuzzCheck.h"
#include "LaunchArgs.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);

    // Arguments are separated by NUL bytes, as in the process's own argument block.
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end; (end = input.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(input.substr(start, end - start));
    args.push_back(input.substr(start));
    const LaunchOptions options = parseLaunchArgs(args);
    FUZZ_CHECK(!options.waitsForOldClient() || options.relaunch);

    const std::string text = input.substr(0, input.find('\0'));
    errno = 0;
    long long expected = std::strtoll(text.c_str(), nullptr, 10);
    if (expected > INT_MAX)
        expected = INT_MAX;
    if (expected < INT_MIN)
        expected = INT_MIN;
    FUZZ_CHECK(parseLeadingInt(text) == expected);
    return 0;
}
