#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// One file per value: a type tag byte followed by the data. Names are percent-encoded (dots too),
// so a name never contains '.', and temporary files of QSaveFile (name.XXXXXX) are never read.

// A value larger than this is not one the program wrote: it is refused like a damaged one.
constexpr qint64 kMaxValueBytes = 1 << 20;

static QString encodeName(const QString &name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArray(), "."));
}

SettingsBackend::SettingsBackend(const QString &relativeKey) : m_relativeKey(relativeKey) {}

QString SettingsBackend::folder() const
{
    return configDir() + QLatin1Char('/') + m_relativeKey;
}

// The store's folders below the configuration folder, each the user's alone and no link
// ("ZelvaroAI", then "ZelvaroAI/WindowSettings"), in a configuration folder of the user's.
static bool ensurePrivateFolder(const QString &relativeKey, QString *error)
{
    QString path = configDir();
    const QByteArray top = QFile::encodeName(path);
    struct stat st {};
    if ((::lstat(top.constData(), &st) == 0 && st.st_uid != ::getuid())
        || (::stat(top.constData(), &st) == 0 && st.st_uid != ::getuid())) {
        *error = QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(st.st_uid);
        return false;
    }
    for (const QString &part : relativeKey.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            *error = QStringLiteral("%1 is a link").arg(path);
            return false;
        }
        if (!makePrivateFolder(path, error))
            return false;
    }
    return true;
}

void keepQtSettingsPrivate()
{
    const QByteArray path = QFile::encodeName(configDir() + QStringLiteral("/QtProject.conf"));
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077))
        ::fchmod(fd, st.st_mode & 07700);
    ::close(fd);
}

bool SettingsBackend::prepare(QString *error)
{
    QString why;
    if (ensurePrivateFolder(m_relativeKey, &why))
        return true;
    if (error)
        *error = why;
    return false;
}

static SettingsBackend::Value decode(const QByteArray &data)
{
    SettingsBackend::Value v;
    if (data.isEmpty())
        return v;
    const QByteArray body = data.mid(1);
    switch (data.at(0)) {
    case 'D':
        if (body.size() == 4) {
            v.type = SettingsBackend::Type::Dword;
            v.dword = quint32(uchar(body[0])) | quint32(uchar(body[1])) << 8
                    | quint32(uchar(body[2])) << 16 | quint32(uchar(body[3])) << 24;
        }
        break;
    case 'S':
        v.type = SettingsBackend::Type::Text;
        v.text = QString::fromUtf8(body);
        break;
    case 'B':
        v.type = SettingsBackend::Type::Binary;
        v.binary = body;
        break;
    default:
        break;
    }
    return v;
}

// The contents of a value's file, or nothing when it is not a regular file of at most
// kMaxValueBytes. The store never makes links, so a link is not followed; nor does opening wait
// for a FIFO's writer or touch a device.
static std::optional<QByteArray> readValueFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxValueBytes) {
        QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized); // one more shows a file that grew
        qsizetype done = 0;
        for (;;) {
            const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0) {
                    data.truncate(done);
                    result = std::move(data);
                }
                break;
            }
            done += n;
            if (done == data.size()) {
                if (done > kMaxValueBytes)
                    break;
                data.resize(qMin<qsizetype>(data.size() * 2, kMaxValueBytes + 1));
            }
        }
    }
    ::close(fd);
    return result;
}

SettingsBackend::Value SettingsBackend::read(const QString &name) const
{
    const std::optional<QByteArray> data = readValueFile(folder() + QLatin1Char('/') + encodeName(name));
    return data ? decode(*data) : Value{};
}

// Whether the file at `path` holds exactly `data`.
static bool holds(const QString &path, const QByteArray &data)
{
    const std::optional<QByteArray> stored = readValueFile(path);
    return stored && *stored == data;
}

// Writes `data` to a new file beside `path` and renames it over `path`, so that a reader sees the
// old value or the new one, never a part. Like the registry it stands for, it leaves flushing to
// the system: waiting for the disk on every value made the start-up wait for several.
static bool replaceFile(const QString &path, const QByteArray &data, QString *error)
{
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (fd < 0)
        return fail("cannot create a file beside");
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.constData());
            errno = saved;
            return fail("cannot write");
        }
        done += n;
    }
    if (::close(fd) != 0 || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        return fail("cannot replace");
    }
    return true;
}

bool SettingsBackend::write(const QString &name, const Value &value, QString *error)
{
    QByteArray data;
    switch (value.type) {
    case Type::Dword:
        data = "D";
        for (int i = 0; i < 4; ++i)
            data.append(char((value.dword >> (8 * i)) & 0xff));
        break;
    case Type::Text:
        data = "S" + value.text.toUtf8();
        break;
    case Type::Binary:
        data = "B" + value.binary;
        break;
    case Type::None:
        return remove(name, error);
    }
    const QString dir = folder();
    QString why;
    if (!ensurePrivateFolder(m_relativeKey, &why)) {
        if (error)
            *error = QStringLiteral("cannot use %1: %2").arg(dir, why);
        return false;
    }
    const QString path = dir + QLatin1Char('/') + encodeName(name);
    // The same value again leaves the file alone: replacing it frees the old file's blocks, which
    // some file systems make the writer wait for (the window stores its size on every resize).
    if (holds(path, data))
        return true;
    return replaceFile(path, data, error);
}

bool SettingsBackend::remove(const QString &name, QString *error)
{
    QFile f(folder() + QLatin1Char('/') + encodeName(name));
    if (!f.exists() || f.remove())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

bool SettingsBackend::removeAll(QString *error)
{
    QDir dir(folder());
    if (!dir.exists() || dir.removeRecursively())
        return true;
    if (error)
        *error = QStringLiteral("cannot remove %1").arg(folder());
    return false;
}

QList<QPair<QString, SettingsBackend::Value>> SettingsBackend::readAll() const
{
    QList<QPair<QString, Value>> all;
    const QDir dir(folder());
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        if (file.contains(QLatin1Char('.')))
            continue;
        const std::optional<QByteArray> data = readValueFile(dir.filePath(file));
        if (!data)
            continue;
        const Value v = decode(*data);
        if (v.type != Type::None)
            all.append({QUrl::fromPercentEncoding(file.toLatin1()), v});
    }
    return all;
}

} // namespace platform
