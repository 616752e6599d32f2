/*
 * Turns the launcher's arguments and environment into the plain structs that steer its run.
 * Numbers from both go through parseLeadingInt, which has no failure result. Arguments are read
 * leniently, while an environment value must consist of digits alone before it is parsed.
 */
#include "LaunchArgs.h"

#include <climits>
#include <cstdlib>

namespace {

bool isCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// No character outside ASCII folds to a letter of "--relaunch": ASCII folding is all it takes.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace

int parseLeadingInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1; // keep going through the digits, but never overflow
    }
    // The loop's clamp stops at INT_MAX + 1, the magnitude of INT_MIN, so "-2147483648" comes out
    // exact and anything lower gives INT_MIN as well.
    if (negative)
        return value > INT_MAX ? INT_MIN : int(-value);
    return value > INT_MAX ? INT_MAX : int(value);
}

LaunchOptions parseLaunchArgs(const std::vector<std::string> &args)
{
    constexpr std::string_view relaunchFlag = "--relaunch";
    constexpr std::string_view waitPrefix = "--wait-pid=";

    LaunchOptions opts;
    for (const std::string &arg : args) {
        // Only the relaunch flag ignores case; the wait prefix must match exactly.
        // "--wait-pid=12x" gives 12, and a later "--wait-pid=" sets the pid back to 0.
        if (equalsIgnoringCase(arg, relaunchFlag))
            opts.relaunch = true;
        else if (arg.starts_with(waitPrefix))
            opts.waitPid = parseLeadingInt(std::string_view(arg).substr(waitPrefix.size()));
    }
    return opts;
}

LaunchPauses launchPausesFromEnvironment()
{
    auto fromEnv = [](const char *name, int fallback) {
        const char *text = std::getenv(name);
        if (!text || !*text)
            return fallback;
        // parseLeadingInt alone would accept "50ms" as 50 and "-5" as -5; here both keep the
        // fallback. Too large a number becomes INT_MAX.
        for (const char *c = text; *c; ++c) {
            if (*c < '0' || *c > '9')
                return fallback;
        }
        return parseLeadingInt(text);
    };
    LaunchPauses pauses;
    pauses.afterWaitMs = fromEnv("ZELVARO_RELAUNCH_DELAY_MS", pauses.afterWaitMs);
    pauses.splashHideMs = fromEnv("ZELVARO_SPLASH_HIDE_MS", pauses.splashHideMs);
    return pauses;
}
