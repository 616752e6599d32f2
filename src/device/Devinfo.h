#pragma once

// The device record (host name, size of the system volume, disk serial, platform text, in this
// order) and the device id derived from it. Collected afresh at every call.

#include "wire/WireJson.h"

#include <optional>

class getDeviceInfo
{
public:
    // A new record; also sets appglobal.devinfo and appglobal.deviceId. nullopt when the system
    // volume cannot be queried (the shared state is then left unchanged).
    std::optional<JsonValue> getdevinfo() const;
    std::optional<qint64> get_disk_total_space() const;
    QString get_dev_xuliehao() const;

    // 32 lower-case hex digits over the prefix, host name, volume size and disk serial.
    static QString deviceIdOf(const JsonValue &record);
};

extern getDeviceInfo &DeviceInfo;
