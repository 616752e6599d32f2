/*
 * Gathers the facts that identify the machine into a JSON record and hashes three of them into a
 * device id. Collecting also publishes both in `appglobal`, which then holds the result of the
 * latest successful call.
 */
#include "device/Devinfo.h"

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "platform/Platform.h"

#include <QCryptographicHash>

std::optional<qint64> getDeviceInfo::get_disk_total_space() const
{
    return platform::systemVolumeTotalBytes();
}

QString getDeviceInfo::get_dev_xuliehao() const
{
    return platform::systemDiskSerial().trimmed();
}

// The platform text is left out of the hash, so a change of `Platform` alone keeps the id.
// Changing the prefix, the separator or the order of the parts gives the same machine a different
// id.
QString getDeviceInfo::deviceIdOf(const JsonValue &record)
{
    const AppConstants &c = appConstants();
    const QString text = c.deviceIdPrefix + record[QStringLiteral("PlatformName")].toString()
                       + c.deviceIdSeparator + QString::number(record[QStringLiteral("DevSpace")].toInt())
                       + c.deviceIdSeparator + record[QStringLiteral("DevXulie")].toString();
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

std::optional<JsonValue> getDeviceInfo::getdevinfo() const
{
    const QString name = platform::hostName();
    const std::optional<qint64> space = get_disk_total_space();
    if (!space)
        return std::nullopt;
    const JsonValue record = JsonValue::object({{QStringLiteral("PlatformName"), name},
                                                {QStringLiteral("DevSpace"), *space},
                                                {QStringLiteral("DevXulie"), get_dev_xuliehao()},
                                                {QStringLiteral("Platform"), platform::osText()}});
    appglobal.devinfo = record;
    appglobal.deviceId = deviceIdOf(record);
    return record;
}

// Never deleted, so the object outlives the destruction of static objects at exit.
getDeviceInfo &DeviceInfo = *new getDeviceInfo;
