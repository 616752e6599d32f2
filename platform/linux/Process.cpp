#include "platform/Platform.h"
#include "platform/Posix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace platform {

qint64 currentPid()
{
    return qint64(::getpid());
}

qint64 startDetached(const QString &program, const QStringList &args, const QString &workingDir,
                     QString *error)
{
    std::vector<std::string> arguments;
    arguments.reserve(size_t(args.size()));
    for (const QString &arg : args)
        arguments.push_back(QFile::encodeName(arg).toStdString());
    std::string reason;
    const long long pid = posix::startDetached(QFile::encodeName(program).toStdString(), arguments,
                                               QFile::encodeName(workingDir).toStdString(), &reason);
    if (pid < 0 && error)
        *error = QString::fromLocal8Bit(reason.c_str());
    return pid;
}

static QString readLink(const QString &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
}

static char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

bool isProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const char state = processState(pid);
    return state != 'Z' && state != 'X';
}

bool waitForPidExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return false;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    return rc > 0;
}

QString processExecutable(qint64 pid)
{
    QString target = readLink(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    return target;
}

static uid_t ownerOf(qint64 pid)
{
    struct stat st {};
    if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &st) != 0)
        return uid_t(-1);
    return st.st_uid;
}

static QList<qint64> allPids()
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

QList<qint64> findProcessesByName(const QString &fileName, const QString &underFolder)
{
    QList<qint64> found;
    QString root;
    if (!underFolder.isEmpty()) {
        root = QFileInfo(underFolder).canonicalFilePath();
        if (root.isEmpty())
            return found;
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
    }
    const uid_t me = ::getuid();
    const qint64 self = currentPid();
    for (qint64 pid : allPids()) {
        if (pid == self || ownerOf(pid) != me)
            continue;
        const QString exe = processExecutable(pid);
        if (exe.isEmpty() || QFileInfo(exe).fileName() != fileName)
            continue;
        if (!root.isEmpty() && !exe.startsWith(root))
            continue;
        if (isProcessAlive(pid))
            found.append(pid);
    }
    return found;
}

void killPid(qint64 pid)
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
}

void terminatePid(qint64 pid)
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
}

// The fields of /proc/<pid>/stat after the command's name: state, ppid, pgrp, session, …
static QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 2).trimmed().split(' ');
}

static qint64 parentOf(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

void leadNewProcessGroup()
{
    ::setpgid(0, 0);
}

QList<qint64> processGroupMembers(qint64 pgid)
{
    QList<qint64> members;
    if (pgid <= 1)
        return members;
    const uid_t me = ::getuid();
    const qint64 self = currentPid();
    for (qint64 pid : allPids()) {
        if (pid == self || ownerOf(pid) != me)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 2 && fields.at(2).toLongLong() == pgid)
            members.append(pid);
    }
    return members;
}

void killProcessGroup(qint64 pgid)
{
    if (pgid > 1 && pid_t(pgid) != ::getpgrp())
        ::killpg(pid_t(pgid), SIGKILL);
}

quint64 processStartTime(qint64 pid)
{
    if (pid <= 0)
        return 0;
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool isDescendantOf(qint64 pid, qint64 ancestor)
{
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == ancestor)
            return true;
        pid = parentOf(pid);
    }
    return pid == ancestor && ancestor > 0;
}

// The sockets that a connection to 127.0.0.1:`port` reaches: those listening on that address or
// on every address, as /proc/net/tcp{,6} write them (each 32-bit word in the host's byte order).
// One on another address (127.0.0.2, a network card) is not the one a client of 127.0.0.1 talks
// to, whoever holds it.
static QList<quint64> listeningInodes(quint16 port)
{
    static const QList<QByteArray> reaching{"0100007F", "00000000", "00000000000000000000000000000000",
                                            "0000000000000000FFFF00000100007F"};
    QList<quint64> inodes;
    for (const char *file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine(); // header
        while (!f.atEnd()) {
            const QList<QByteArray> cols = f.readLine().simplified().split(' ');
            if (cols.size() < 10 || cols.at(3) != "0A")
                continue;
            const QByteArray local = cols.at(1);
            const int colon = local.lastIndexOf(':');
            bool ok = false;
            if (colon < 0 || local.mid(colon + 1).toUInt(&ok, 16) != port || !ok || !reaching.contains(local.left(colon).toUpper()))
                continue;
            inodes.append(cols.at(9).toULongLong());
        }
    }
    return inodes;
}

qint64 listeningPid(quint16 port)
{
    const QList<quint64> inodes = listeningInodes(port);
    if (inodes.isEmpty())
        return -1;
    QStringList wanted;
    for (quint64 inode : inodes)
        wanted << QStringLiteral("socket:[%1]").arg(inode);
    const uid_t me = ::getuid();
    for (qint64 pid : allPids()) {
        if (ownerOf(pid) != me)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds)
            if (wanted.contains(readLink(fdDir + QLatin1Char('/') + fd)))
                return pid;
    }
    return -1;
}

void exitNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

} // namespace platform
