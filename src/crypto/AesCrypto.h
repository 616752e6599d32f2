#pragma once

// Device-bound ciphers: AES-256-CBC with PKCS#7 padding and Base64 text, key and IV derived from
// the device record. `_aesCrypto` is shared with the local service (requests, start argument and
// the stored secrets); `_aesCryptophp` decrypts the web service's answers.

#include "wire/WireJson.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace devicecipher {
// The device string: key, joiner and value of every record entry, in record order.
QString deviceString(const JsonValue &record);
QByteArray deriveKey(const QString &tag, const QString &deviceString); // 32 ASCII bytes
QByteArray deriveIv(const QString &tag, const QString &deviceString);  // 16 ASCII bytes
QByteArray encrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
// Decrypts Base64 text. Only the last padding byte is read; nullopt for bad Base64 or a
// ciphertext that is empty or not a multiple of 16 bytes.
std::optional<QByteArray> decrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &base64);
// As decrypt, but also nullopt when any padding byte is wrong (a key of another machine).
std::optional<QByteArray> decryptChecked(const QByteArray &key, const QByteArray &iv, const QByteArray &base64);
// The bytes as UTF-8 text; nullopt when they are not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes);
}

class AesCrypto
{
public:
    AesCrypto(const QByteArray &key, const QByteArray &iv) : key(key), iv(iv) {}
    // Derives key and IV from the device record, collected afresh; nullopt when it cannot be.
    static std::optional<AesCrypto> create();

    const QByteArray key;
    const QByteArray iv;

    QByteArray encrypt(const QByteArray &data) const;             // Base64 text as bytes
    QByteArray encrypt(const QString &text) const { return encrypt(text.toUtf8()); }
    std::optional<QByteArray> decrypt(const QByteArray &data) const;
    std::optional<QByteArray> decryptChecked(const QByteArray &data) const;
    // decryptChecked as UTF-8 text (the stored secrets); nullopt when that fails too.
    std::optional<QString> decryptText(const QByteArray &data) const;
};

class AesCryptoPhp
{
public:
    AesCryptoPhp(const QByteArray &key, const QByteArray &iv) : key(key), iv(iv) {}
    static std::optional<AesCryptoPhp> create();

    const QByteArray key;
    const QByteArray iv;

    QString encrypt(const QByteArray &data) const;
    QString encrypt(const QString &text) const { return encrypt(text.toUtf8()); }
    // nullopt also when the plaintext is not valid UTF-8.
    std::optional<QString> decrypt(const QByteArray &data) const;
};

// Collects the record and derives both ciphers (four collections, key then IV of each).
QString get_devinfostr();
QByteArray get_key(const QString &tag);
QByteArray get_iv(const QString &tag);

// Creates `_aesCrypto` and `_aesCryptophp`; false when the device record cannot be collected.
bool initDeviceCiphers();

extern const AesCrypto *_aesCrypto;
extern const AesCryptoPhp *_aesCryptophp;
