/*
 * Hashes the UTF-8 form of a text to 32 lower-case hex digits.
 */
#include "crypto/Digest.h"

#include <QCryptographicHash>

QString get_md5(const QString &value)
{
    return QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Md5).toHex());
}
