#pragma once

// Digests as hex text.

#include <QString>

QString get_md5(const QString &value);
