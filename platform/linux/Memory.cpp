#include "platform/Platform.h"

#include <QFile>

#include <algorithm>

#include <malloc.h>

namespace platform {

void limitMemoryArenas()
{
    // Short-lived helper threads would each keep an allocator arena of their own; they share one.
    mallopt(M_ARENA_MAX, 2);
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

MemorySize memorySize()
{
    MemorySize size;
    QFile info(QStringLiteral("/proc/meminfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() < 2)
                continue;
            const qint64 bytes = words.at(1).toLongLong() * 1024;
            if (words.first() == "MemTotal:")
                size.total = bytes;
            else if (words.first() == "MemAvailable:")
                size.available = bytes;
        }
    }
    // A container's limit ("max" where there is none), less what its programs use already.
    QFile limit(QStringLiteral("/sys/fs/cgroup/memory.max")), used(QStringLiteral("/sys/fs/cgroup/memory.current"));
    bool ok = false;
    const qint64 max = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toLongLong(&ok) : 0;
    if (ok && max > 0) {
        size.total = size.total > 0 ? std::min(size.total, max) : max;
        const qint64 current = used.open(QIODevice::ReadOnly) ? used.readAll().trimmed().toLongLong() : 0;
        size.available = std::min(size.available > 0 ? size.available : max, std::max<qint64>(0, max - current));
    }
    return size;
}

} // namespace platform
