#pragma once

// Another user of the machine: "nobody", reached through runuser, which only root may use (the
// suite runs as root here), and the modes that say what it may do. Cases that need the user skip,
// saying why, where there is none.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace otheruser {

struct Account
{
    uid_t uid = 0;
    gid_t gid = 0;
};

// The other user, or nothing with `why`.
inline std::optional<Account> account(QString *why)
{
    if (::getuid() != 0) {
        *why = QStringLiteral("only root can act as another user here");
        return std::nullopt;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()) {
        *why = QStringLiteral("runuser is not installed");
        return std::nullopt;
    }
    const passwd *pw = ::getpwnam("nobody");
    if (!pw || pw->pw_uid == 0) {
        *why = QStringLiteral("the system has no user nobody");
        return std::nullopt;
    }
    return Account{pw->pw_uid, pw->pw_gid};
}

// The access and special bits of what is at `path` (a link itself, not followed); -1 for nothing.
inline int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Gives `path` (not following a link) to the other user.
inline bool give(const QString &path, const Account &to)
{
    return ::lchown(QFile::encodeName(path).constData(), to.uid, to.gid) == 0;
}

// Runs `program` with `args` as the other user; its exit code, -1 when it did not run to its end.
inline int run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

// Whether the other user can read the file at `path` (a byte of it), or list the folder there.
inline bool canRead(const QString &path)
{
    return run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("if [ -d \"$1\" ]; then ls -- \"$1\"; else head -c 1 -- \"$1\"; fi"),
                                      QStringLiteral("sh"), path})
           == 0;
}

// Has `p` start its program as the other user itself, so that what kills `p` kills that program: a
// program under runuser, which waits for it in a process of its own, outlives runuser's kill.
inline void startsAs(QProcess &p, const Account &as)
{
    const uid_t uid = as.uid;
    const gid_t gid = as.gid;
    p.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(127);
    });
}

} // namespace otheruser
