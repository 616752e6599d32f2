/*
 * Finds the folders and programs the application works with on Linux, from environment variables,
 * Qt's standard paths and /proc. initEnvironment() has to run before appDataDir(), which reads
 * nothing but the APPDATA variable that it fills in. runtimeDir() is the strict one: it accepts a
 * folder only if it is private to the user and short enough for the socket names, and otherwise
 * explains each refusal.
 */
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString programFileName(const QString &baseName)
{
    QString name = baseName;
    // Case is ignored, so both tool.exe and Tool.EXE lose their last four characters.
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

namespace {
QStringList &programFolders()
{
    static QStringList folders;
    return folders;
}
} // namespace

QString systemProgram(const QString &name)
{
    static const QStringList system{QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/local/bin"),
                                    QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    // Only bare names are looked up; a slash would make it a path and bypass the folder list.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    // Passing the folders explicitly keeps PATH out of the search. An empty override list means
    // the built-in folders.
    return QStandardPaths::findExecutable(name, programFolders().isEmpty() ? system : programFolders());
}

void setSystemProgramFolders(const QStringList &folders)
{
    programFolders() = folders;
}

QString homeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

static QString xdgDir(const char *var, const QString &fallback)
{
    // A relative value counts as unset, so the result doesn't depend on the working directory.
    const QString value = qEnvironmentVariable(var);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return homeDir() + fallback;
}

void initEnvironment()
{
    // A value inherited from the parent process is kept; only an unset or empty one is filled in.
    if (qEnvironmentVariableIsEmpty("APPDATA"))
        qputenv("APPDATA", QFile::encodeName(xdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share"))));
}

QString appDataDir()
{
    return qEnvironmentVariable("APPDATA");
}

QString documentsDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return dir.isEmpty() ? homeDir() + QStringLiteral("/Documents") : dir;
}

QString desktopDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return dir.isEmpty() ? homeDir() + QStringLiteral("/Desktop") : dir;
}

QString configDir()
{
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

// Whether the folder at `path` is this user's alone: owned by the user, with no access for others.
static bool usersAlone(const QString &path, QString *why)
{
    // stat follows links, so it is the folder a link leads to that is judged.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *why = QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(st.st_uid);
        return false;
    }
    // Any permission bit for group or others refuses the folder: 0700 passes, while 0750 leaves
    // 050 and fails.
    if (st.st_mode & 077) {
        *why = QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

static bool socketsFit(const QString &folder, const QStringList &socketNames, QString *why)
{
    for (const QString &name : socketNames)
        if (!socketPathFits(folder + QLatin1Char('/') + name, why))
            return false;
    return true;
}

// Tries XDG_RUNTIME_DIR first, then the fallback. The first must already be private, whereas the
// second is passed to makePrivateFolder(). An empty result means neither would do, and only then
// is why written.
QString runtimeDir(const QString &fallback, const QStringList &socketNames, QString *why)
{
    QStringList passedOver;
    QString reason;
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        if (usersAlone(xdg, &reason) && socketsFit(xdg, socketNames, &reason))
            return xdg;
        passedOver << QStringLiteral("XDG_RUNTIME_DIR: ") + reason;
    }
    if (!fallback.isEmpty() && QDir::isAbsolutePath(fallback)) {
        // The length check comes first, so no folder is made that its sockets could not use.
        if (socketsFit(fallback, socketNames, &reason) && makePrivateFolder(fallback, &reason))
            return fallback;
        passedOver << reason;
    } else {
        passedOver << QStringLiteral("no folder of the user's own for it");
    }
    if (why)
        *why = QStringLiteral("no runtime folder of this user's alone: ") + passedOver.join(QLatin1String("; "));
    return {};
}

QString executablePath()
{
    // The link in /proc leads to the running binary, whatever name or working directory it was
    // started with.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString executableDir()
{
    return QFileInfo(executablePath()).absolutePath();
}

} // namespace platform
