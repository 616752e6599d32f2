#include "platform/Platform.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

// An flock()ed file: the kernel drops the lock when the holder dies, so stale locks are taken over.
struct InstanceLock::Impl
{
    QString path;
    int fd = -1;
    QString error;
};

InstanceLock::InstanceLock(const QString &name, const QString &folder) : d(new Impl)
{
    d->path = folder + QLatin1Char('/')
            + QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArray(), "."))
            + QStringLiteral(".lock");
}

InstanceLock::~InstanceLock()
{
    // The lock is meant to live until the process ends; closing releases it.
    if (d->fd >= 0)
        ::close(d->fd);
    delete d;
}

InstanceLock::Result InstanceLock::create()
{
    if (d->fd >= 0)
        return Result::Created;
    const QByteArray path = QFile::encodeName(d->path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        d->error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Result::AlreadyExists;
        d->error = QString::fromLocal8Bit(std::strerror(err));
        return Result::Failed;
    }
    d->fd = fd;
    return Result::Created;
}

QString InstanceLock::errorString() const
{
    return d->error;
}

} // namespace platform
