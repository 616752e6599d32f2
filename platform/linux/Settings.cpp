#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <sys/stat.h>

namespace platform {

// One file per value: a type tag byte followed by the data. Names are percent-encoded (dots too),
// so a name never contains '.', and temporary files of QSaveFile (name.XXXXXX) are never read.

static QString encodeName(const QString &name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArray(), "."));
}

SettingsBackend::SettingsBackend(const QString &relativeKey) : m_relativeKey(relativeKey) {}

QString SettingsBackend::folder() const
{
    return configDir() + QLatin1Char('/') + m_relativeKey;
}

static bool ensurePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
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

SettingsBackend::Value SettingsBackend::read(const QString &name) const
{
    QFile f(folder() + QLatin1Char('/') + encodeName(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return decode(f.readAll());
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
    if (!ensurePrivateFolder(dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    QSaveFile f(dir + QLatin1Char('/') + encodeName(name));
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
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
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const Value v = decode(f.readAll());
        if (v.type != Type::None)
            all.append({QUrl::fromPercentEncoding(file.toLatin1()), v});
    }
    return all;
}

} // namespace platform
