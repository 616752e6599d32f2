#include "platform/Platform.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using Problem = FolderWay::Problem;

FolderWay problemAt(Problem problem, const QByteArray &at, qint64 owner = -1, int err = 0)
{
    FolderWay way;
    way.problem = problem;
    way.at = QFile::decodeName(at);
    way.owner = owner;
    way.systemError = err;
    return way;
}

bool trusted(uid_t owner)
{
    return owner == ::getuid() || owner == 0;
}

bool openToOthers(mode_t mode)
{
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

QByteArray joined(const QByteArray &holder, const QByteArray &name)
{
    return holder == "/" ? "/" + name : holder + '/' + name;
}

// The way to `path` (absolute and clean), every step looked at before it is taken: each folder
// that holds the next step is trusted and, when others may write into it, sticky; each step is
// trusted; a link is checked along the way to where it leads. Links nest at most `depth` deep. The
// folder at the end is this user's, closed to others; with `asHolder` only trusted, and sticky
// when open to others, as every folder on the way is.
FolderWay checkWay(const QByteArray &path, int depth, bool asHolder = false)
{
    if (depth > 8)
        return problemAt(Problem::Failed, path, -1, ELOOP);
    QByteArray holder = "/";
    for (const QByteArray &name : path.split('/')) {
        if (name.isEmpty())
            continue;
        struct stat hs {};
        if (::stat(holder.constData(), &hs) != 0)
            return problemAt(Problem::Failed, holder, -1, errno);
        if (!trusted(hs.st_uid))
            return problemAt(Problem::Foreign, holder, hs.st_uid);
        if (openToOthers(hs.st_mode) && !(hs.st_mode & S_ISVTX))
            return problemAt(Problem::OpenToOthers, holder);
        const QByteArray step = joined(holder, name);
        struct stat ls {};
        if (::lstat(step.constData(), &ls) != 0)
            return problemAt(errno == ENOENT ? Problem::Missing : errno == ENOTDIR ? Problem::NotFolder : Problem::Failed, step, -1, errno);
        if (!trusted(ls.st_uid))
            return problemAt(S_ISLNK(ls.st_mode) ? Problem::ForeignLink : Problem::Foreign, step, ls.st_uid);
        if (S_ISLNK(ls.st_mode)) {
            char resolved[PATH_MAX];
            if (!::realpath(step.constData(), resolved))
                return problemAt(errno == ENOENT ? Problem::Missing : errno == ENOTDIR ? Problem::NotFolder : Problem::Failed, step, -1, errno);
            if (const FolderWay way = checkWay(QByteArray(resolved), depth + 1, true); !way.ok())
                return way;
        } else if (!S_ISDIR(ls.st_mode)) {
            return problemAt(Problem::NotFolder, step);
        }
        holder = step;
    }
    struct stat st {};
    if (::stat(holder.constData(), &st) != 0)
        return problemAt(Problem::Failed, holder, -1, errno);
    if (!S_ISDIR(st.st_mode))
        return problemAt(Problem::NotFolder, holder);
    if (asHolder ? !trusted(st.st_uid) : st.st_uid != ::getuid())
        return problemAt(Problem::Foreign, holder, st.st_uid);
    if (openToOthers(st.st_mode) && (!asHolder || !(st.st_mode & S_ISVTX)))
        return problemAt(Problem::OpenToOthers, holder);
    return {};
}

QByteArray cleanPath(const QString &folder)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return {};
    return QFile::encodeName(QDir::cleanPath(folder));
}

} // namespace

FolderWay checkOutputFolder(const QString &folder, bool asHolder)
{
    const QByteArray path = cleanPath(folder);
    if (path.isEmpty())
        return problemAt(Problem::Missing, QFile::encodeName(folder));
    return checkWay(path, 0, asHolder);
}

FolderWay makeOutputFolder(const QString &folder, QStringList *made)
{
    const QByteArray path = cleanPath(folder);
    if (path.isEmpty())
        return problemAt(Problem::Missing, QFile::encodeName(folder));
    // The folders not there yet, the nearest to the root last.
    QList<QByteArray> missing;
    QByteArray at = path;
    for (struct stat st {}; at != "/" && ::lstat(at.constData(), &st) != 0 && errno == ENOENT;) {
        missing << at;
        const qsizetype slash = at.lastIndexOf('/');
        at = slash > 0 ? at.left(slash) : QByteArray("/");
    }
    QStringList madeHere;
    const auto undo = [&madeHere] {
        for (const QString &f : std::as_const(madeHere))
            if (::rmdir(QFile::encodeName(f).constData()) != 0)
                break;
    };
    // Each folder is made only in one whose way is checked: nothing is made through a link or in
    // a folder of another account.
    for (auto it = missing.crbegin(); it != missing.crend(); ++it) {
        const qsizetype slash = it->lastIndexOf('/');
        const QByteArray holder = slash > 0 ? it->left(slash) : QByteArray("/");
        // The folder that holds it need not be this user's own, as /tmp is not, only trusted.
        if (const FolderWay way = checkWay(holder, 0, true); !way.ok()) {
            undo();
            return way;
        }
        if (::mkdir(it->constData(), 0755) != 0) {
            if (errno == EEXIST)
                continue; // someone else's made meanwhile: the check below says whose
            const int err = errno;
            undo();
            return problemAt(Problem::Failed, *it, -1, err);
        }
        madeHere.prepend(QFile::decodeName(*it));
    }
    const FolderWay way = checkWay(path, 0);
    if (!way.ok()) {
        undo();
        return way;
    }
    if (made)
        *made = madeHere;
    return way;
}

bool createNewFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(fd);
    return true;
}

bool renameNoReplace(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without it: a new name for the file fails where one is there.
        result = ::link(source.constData(), target.constData());
        if (result == 0)
            ::unlink(source.constData());
    }
    if (result != 0 && error)
        *error = QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return result == 0;
}

} // namespace platform
