#pragma once

// The token stored in the settings, in clear: empty when none is stored, "<undecryptable>" when
// it does not decrypt on this machine.

#include "crypto/AesCrypto.h"
#include "settings/RegSettings.h"

#include <QString>

#include <optional>

inline QString storedToken()
{
    const QVariant v = RegWindowSettings.getValue(QStringLiteral("token"));
    if (!v.isValid())
        return QString();
    const std::optional<QByteArray> plain = _aesCrypto->decryptChecked(v.toByteArray());
    return plain ? QString::fromUtf8(*plain) : QStringLiteral("<undecryptable>");
}
