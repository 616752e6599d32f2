/*
 * Reports facts about the Linux machine: host name, size and disk serial of the root volume, the
 * distribution as text, and the volumes that can be written to. The answers come from system
 * calls, the udev database, sysfs, /etc/os-release and Qt's storage list, and a source that can't
 * be read yields an empty value or a fallback. Two things are kept for the life of the process:
 * the disk serial once read, and a replaceable volume provider that takes precedence over the real
 * mount list.
 */
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace platform {

QString hostName()
{
    return QSysInfo::machineHostName();
}

std::optional<qint64> systemVolumeTotalBytes()
{
    struct statvfs vfs {};
    if (::statvfs("/", &vfs) != 0)
        return std::nullopt;
    // f_blocks counts units of f_frsize, so 1000 blocks of 4096 bytes give 4096000.
    return qint64(vfs.f_blocks) * qint64(vfs.f_frsize);
}

static QByteArray readTrimmed(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

static QString readSystemDiskSerial()
{
    struct stat st {};
    // Major number 0 marks a file system without a block device of its own, such as tmpfs or
    // overlay, so there is no disk to look up.
    if (::stat("/", &st) != 0 || major(st.st_dev) == 0)
        return {};
    const QString devNode = QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));

    // The udev database knows the serial of the device and of its partitions.
    QFile udev(QStringLiteral("/run/udev/data/b") + devNode);
    if (udev.open(QIODevice::ReadOnly)) {
        QByteArray shortSerial, serial;
        while (!udev.atEnd()) {
            const QByteArray line = udev.readLine().trimmed();
            if (line.startsWith("E:ID_SERIAL_SHORT="))
                shortSerial = line.mid(18);
            else if (line.startsWith("E:ID_SERIAL="))
                serial = line.mid(12);
        }
        // The short serial wins whichever line came first, which is why the loop reads to the end.
        const QByteArray s = shortSerial.isEmpty() ? serial : shortSerial;
        if (!s.trimmed().isEmpty())
            return QString::fromUtf8(s.trimmed());
    }

    // sysfs: resolve the partition to its disk and look for a serial attribute.
    QString sysPath = QFileInfo(QStringLiteral("/sys/dev/block/") + devNode).canonicalFilePath();
    if (sysPath.isEmpty())
        return {};
    // Only a partition's folder has this entry; its parent is the whole disk, so .../sda/sda1
    // becomes .../sda.
    if (QFileInfo::exists(sysPath + QStringLiteral("/partition")))
        sysPath = QFileInfo(sysPath).absolutePath();
    for (const char *attr : {"/device/serial", "/serial", "/device/vpd_pg80"}) {
        const QByteArray s = readTrimmed(sysPath + QLatin1String(attr));
        if (!s.isEmpty())
            return QString::fromUtf8(s).trimmed();
    }
    return {};
}

// The first call does the reading, and an empty result is kept as well.
QString systemDiskSerial()
{
    // Reading the serial can be a request to the disk itself; it stays the same while we run.
    static const QString serial = readSystemDiskSerial();
    return serial;
}

QString osText()
{
    QFile f(QStringLiteral("/etc/os-release"));
    QString id, version;
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            auto value = [&](int prefix) {
                // Drops one character at each end of a quoted value: VERSION_ID="22.04" gives
                // 22.04.
                QString v = line.mid(prefix);
                if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\''))))
                    v = v.mid(1, v.size() - 2);
                return v;
            };
            if (line.startsWith(QLatin1String("ID=")))
                id = value(3);
            else if (line.startsWith(QLatin1String("VERSION_ID=")))
                version = value(11);
        }
    }
    if (id.isEmpty())
        id = QSysInfo::productType();
    QStringList parts{QStringLiteral("Linux"), id};
    if (!version.isEmpty())
        parts << version;
    // For example Linux-ubuntu-22.04, or Linux-arch where no version is given.
    return parts.join(QLatin1Char('-'));
}

static VolumeProvider &provider()
{
    static VolumeProvider p;
    return p;
}

void setVolumeProvider(VolumeProvider p)
{
    provider() = std::move(p);
}

QString homeVolumeRoot()
{
    return QStorageInfo(homeDir()).rootPath();
}

QList<Volume> writableVolumes()
{
    // A provider's list is returned as it is; the filters below don't apply to it.
    if (provider())
        return provider()();
    QList<Volume> volumes;
    const QString home = homeVolumeRoot();
    for (const QStorageInfo &s : QStorageInfo::mountedVolumes()) {
        if (!s.isValid() || !s.isReady() || s.isReadOnly())
            continue;
        const bool blockDevice = s.device().startsWith("/dev/");
        if (!blockDevice && s.rootPath() != home)
            continue;
        // The home volume stays in even when its mount point is not writable: an ordinary user
        // can't write to / itself, yet can write to a home folder on it.
        if (!QFileInfo(s.rootPath()).isWritable() && s.rootPath() != home)
            continue;
        volumes.append({s.rootPath(), s.bytesAvailable()});
    }
    return volumes;
}

} // namespace platform
