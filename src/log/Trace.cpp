#include "log/Trace.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
}

bool consoleSilenced()
{
    return silenced;
}
