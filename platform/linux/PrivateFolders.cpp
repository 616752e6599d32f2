#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString foreignOwner(const QString &path, uid_t owner)
{
    return QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(owner);
}

// Takes group's and others' access from this user's entries below the open folder `fd` (a folder
// on device `dev`), the folders keeping the owner's rwx. Entries of other users are set aside:
// neither changed nor entered. Returns false when a folder could not be listed.
bool putRight(int fd, dev_t dev, const QString &path, QString *error)
{
    DIR *d = ::fdopendir(fd);
    if (!d) {
        *error = QStringLiteral("cannot list %1: %2").arg(path, systemError(errno));
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *e = ::readdir(d)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const QString entry = path + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st {};
        if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (st.st_uid != ::getuid())
            continue; // set aside (a log a run under sudo left)
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != dev)
                continue; // a file system mounted here is not ours to change
            const int child = ::openat(::dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            const mode_t mode = (st.st_mode & 07700) | S_IRWXU;
            if ((st.st_mode & 07777) != mode)
                ::fchmod(child, mode);
            ok = putRight(child, dev, entry, error) && ok;
        } else if (S_ISREG(st.st_mode) && (st.st_mode & 077)) {
            ::fchmodat(::dirfd(d), name, st.st_mode & 07700, 0);
        }
    }
    ::closedir(d);
    return ok;
}

// Whether the folder at `path`, which exists, is one of this user's alone; one open to others is
// put right with what lies below it.
bool checkExisting(const QByteArray &path, const QString &shown, QString *error, int *code)
{
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0) {
        *code = errno;
        *error = QStringLiteral("cannot look at %1: %2").arg(shown, systemError(errno));
        return false;
    }
    if (link.st_uid != ::getuid()) {
        *error = foreignOwner(shown, link.st_uid);
        return false;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *code = errno;
        *error = errno == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(shown)
                                  : QStringLiteral("cannot open %1: %2").arg(shown, systemError(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        *code = ENOTDIR;
        *error = QStringLiteral("%1 is not a folder").arg(shown);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        ::close(fd);
        *error = foreignOwner(shown, st.st_uid);
        return false;
    }
    if ((st.st_mode & 077) == 0) {
        ::close(fd);
        return true;
    }
    // Made before its folders were private, or by another program: first what lies below it.
    // Another user's entries below it are no reason to refuse it, as they are none in a folder
    // that is private already.
    const int below = ::dup(fd);
    QString listError;
    if (below < 0 || !putRight(below, st.st_dev, shown, &listError)) {
        ::close(fd);
        *error = listError.isEmpty() ? QStringLiteral("cannot list %1").arg(shown) : listError;
        *code = EACCES;
        return false;
    }
    ::fchmod(fd, (st.st_mode & 07700) | S_IRWXU);
    ::close(fd);
    return true;
}

} // namespace

namespace {

// Makes the folders missing on the way to `clean`, each 0700. `existed`: `clean` was there, or
// another process made it meanwhile.
bool makeMissing(const QString &clean, bool *existed, QString *why, int *code)
{
    QStringList missing; // the deepest last
    QString existing = clean;
    for (;;) {
        struct stat st {};
        if (::lstat(QFile::encodeName(existing).constData(), &st) == 0)
            break;
        if (errno != ENOENT) {
            *code = errno;
            *why = QStringLiteral("cannot look at %1: %2").arg(existing, systemError(errno));
            return false;
        }
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    *existed = missing.isEmpty();
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) == 0)
            continue;
        if (errno != EEXIST) {
            *code = errno;
            *why = QStringLiteral("cannot create %1: %2").arg(folder, systemError(errno));
            return false;
        }
        if (folder == clean)
            *existed = true;
    }
    return true;
}

} // namespace

bool makePrivateFolder(const QString &path, QString *error, int *systemError)
{
    QString ignoredText;
    int ignoredCode = 0;
    QString &why = error ? *error : ignoredText;
    int &code = systemError ? *systemError : ignoredCode;
    code = 0;
    if (path.isEmpty()) {
        why = QStringLiteral("no folder given");
        code = ENOENT;
        return false;
    }
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    bool existed = false;
    if (!makeMissing(clean, &existed, &why, &code))
        return false;
    return !existed || checkExisting(QFile::encodeName(clean), clean, &why, &code);
}

bool makeFolders(const QString &path, QString *error)
{
    QString ignored;
    int code = 0;
    bool existed = false;
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no folder given");
        return false;
    }
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!makeMissing(clean, &existed, error ? error : &ignored, &code))
        return false;
    if (existed && !QFileInfo(clean).isDir()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(clean);
        return false;
    }
    return true;
}

} // namespace platform
