#pragma once

#include <QString>

// Console trace of development runs. Release runs silence it for good (block_print).
void trace(const QString &line);
template<typename... Parts>
void trace(const QString &first, const Parts &...rest)
{
    QString line = first;
    ((line += QLatin1Char(' ') + QString(rest)), ...);
    trace(line);
}

// Sends standard output and error to the null device, drops every Qt message and makes trace()
// do nothing for the rest of the run.
void silenceConsole();
bool consoleSilenced();

// The do-nothing console sink of release runs.
inline void block_print(...) {}
