/*
 * Writes trace lines to stderr as UTF-8, flushing after each, until silenceConsole sets the shared
 * atomic flag. Nothing here clears that flag again, and the same call cuts off Qt's messages and
 * the console output.
 */
#include "log/Trace.h"

#include "platform/Platform.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>

static std::atomic_bool silenced{false};

void trace(const QString &line)
{
    if (silenced.load(std::memory_order_relaxed))
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

static void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

void silenceConsole()
{
    silenced = true;
    qInstallMessageHandler(dropMessage);
    platform::discardConsoleOutput();
}

bool consoleSilenced()
{
    return silenced;
}
