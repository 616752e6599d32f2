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
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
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
    const QString value = qEnvironmentVariable(var);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return homeDir() + fallback;
}

void initEnvironment()
{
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

QString runtimeDir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir())
        return xdg;
    // A private folder under /tmp; refuse one that someone else owns or others can enter.
    const QByteArray path = "/tmp/zelvaro-" + QByteArray::number(uint(getuid()));
    mkdir(path.constData(), 0700);
    struct stat st {};
    if (lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
        if ((st.st_mode & 0077) != 0)
            chmod(path.constData(), 0700);
        return QString::fromLocal8Bit(path);
    }
    return QDir::tempPath();
}

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString executableDir()
{
    return QFileInfo(executablePath()).absolutePath();
}

} // namespace platform
