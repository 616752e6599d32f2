/*
 * Encrypts and decrypts with AES-256-CBC under a key and IV derived from the device record. The
 * record is flattened to one string, combined with a tag and hashed, so a change in the record,
 * its member order or the constants makes earlier data unreadable. AesCrypto and AesCryptoPhp
 * share these steps and differ in the tag and in how they return text. initDeviceCiphers() has to
 * succeed before the two global pointers are used; until then they are null.
 */
#include "crypto/AesCrypto.h"

#include "config/AppConstants.h"
#include "crypto/Digest.h"
#include "crypto/LibCrypto.h"
#include "device/Devinfo.h"

#include <QStringDecoder>

#include <memory>

const AesCrypto *_aesCrypto = nullptr;
const AesCryptoPhp *_aesCryptophp = nullptr;

namespace devicecipher {

// Members follow each other in record order with nothing between them; strings go in bare, other
// values as JSON text. With the joiner "=", {"a":"x","b":5} gives a=xb=5.
QString deviceString(const JsonValue &record)
{
    const QString joiner = appConstants().deviceStringJoiner;
    QString s;
    for (const JsonValue::Member &m : record.members()) {
        const JsonValue &v = m.second;
        s += m.first + joiner + (v.isString() ? v.toString() : v.dump());
    }
    return s;
}

static QString derivationInput(const QString &prefix, const QString &tag, const QString &devstr)
{
    const AppConstants &c = appConstants();
    return prefix + tag + c.derivationSeparator + devstr + c.derivationSuffix;
}

// The key is the digest's text, not its 16 raw bytes: 32 hex characters make the 32 bytes AES-256
// needs.
QByteArray deriveKey(const QString &tag, const QString &devstr)
{
    return get_md5(derivationInput(appConstants().keyPrefix, tag, devstr)).toLatin1();
}

// Takes 16 of the 32 hex characters, skipping the first two.
QByteArray deriveIv(const QString &tag, const QString &devstr)
{
    return get_md5(derivationInput(appConstants().ivPrefix, tag, devstr)).toLatin1().mid(2, 16);
}

// Runs one pass in either direction and returns an empty array on any failure. OpenSSL's own
// padding is switched off because the callers add and remove it, so the input must be whole
// 16-byte blocks.
static QByteArray runCipher(bool enc, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    const LibCrypto &crypto = libcrypto();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(crypto.EVP_CIPHER_CTX_free)> ctx(crypto.EVP_CIPHER_CTX_new(),
                                                                               crypto.EVP_CIPHER_CTX_free);
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int len = 0, tail = 0;
    if (!ctx || key.size() != 32 || iv.size() != 16
        || crypto.EVP_CipherInit_ex(ctx.get(), crypto.EVP_aes_256_cbc(), nullptr,
                                    reinterpret_cast<const uchar *>(key.constData()),
                                    reinterpret_cast<const uchar *>(iv.constData()), enc ? 1 : 0) != 1
        || crypto.EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || crypto.EVP_CipherUpdate(ctx.get(), reinterpret_cast<uchar *>(out.data()), &len,
                                   reinterpret_cast<const uchar *>(in.constData()), int(in.size())) != 1
        || crypto.EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<uchar *>(out.data()) + len, &tail) != 1)
        return {};
    out.resize(len + tail);
    return out;
}

// Pads with n bytes of value n: 5 bytes get eleven bytes of 11, and 16 bytes get a whole block of
// 16, so there is always padding to remove. Valid output has at least 24 characters; an empty
// result means the cipher failed.
QByteArray encrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    const int n = 16 - int(plain.size() % 16);
    const QByteArray padded = plain + QByteArray(n, char(n));
    return runCipher(true, key, iv, padded).toBase64();
}

static std::optional<QByteArray> decryptBlocks(const QByteArray &key, const QByteArray &iv,
                                               const QByteArray &base64)
{
    const std::optional<QByteArray> cipher = wire::base64DecodeLenient(base64);
    // Text that does not decode, no data at all and a partial block are turned down before the
    // cipher runs.
    if (!cipher || cipher->isEmpty() || cipher->size() % 16 != 0)
        return std::nullopt;
    return runCipher(false, key, iv, *cipher);
}

// Reads only the last byte as the padding length. A length of 0 or beyond the data gives an empty
// array, not nullopt, while 20 at the end of 32 bytes is accepted and leaves 12. decryptChecked()
// refuses both.
std::optional<QByteArray> decrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &base64)
{
    std::optional<QByteArray> plain = decryptBlocks(key, iv, base64);
    if (!plain)
        return std::nullopt;
    // Through uchar, because a plain char may be signed and would turn values from 128 up
    // negative.
    const int n = uchar(plain->back());
    if (n == 0 || n > plain->size())
        return QByteArray();
    plain->chop(n);
    return plain;
}

std::optional<QByteArray> decryptChecked(const QByteArray &key, const QByteArray &iv, const QByteArray &base64)
{
    std::optional<QByteArray> plain = decryptBlocks(key, iv, base64);
    if (!plain)
        return std::nullopt;
    const int n = uchar(plain->back());
    if (n < 1 || n > 16 || n > plain->size())
        return std::nullopt;
    // Every one of the last n bytes must hold n, so an ending of 1, 2, 3 is refused where 3, 3, 3
    // passes.
    for (qsizetype i = plain->size() - n; i < plain->size(); ++i)
        if (uchar(plain->at(i)) != n)
            return std::nullopt;
    plain->chop(n);
    return plain;
}

} // namespace devicecipher

QString get_devinfostr()
{
    const std::optional<JsonValue> record = DeviceInfo.getdevinfo();
    return record ? devicecipher::deviceString(*record) : QString();
}

// Empty without a device record; the create() functions test for that and return nullopt.
QByteArray get_key(const QString &tag)
{
    const std::optional<JsonValue> record = DeviceInfo.getdevinfo();
    return record ? devicecipher::deriveKey(tag, devicecipher::deviceString(*record)) : QByteArray();
}

QByteArray get_iv(const QString &tag)
{
    const std::optional<JsonValue> record = DeviceInfo.getdevinfo();
    return record ? devicecipher::deriveIv(tag, devicecipher::deviceString(*record)) : QByteArray();
}

std::optional<AesCrypto> AesCrypto::create()
{
    const QByteArray key = get_key(appConstants().localTag);
    const QByteArray iv = get_iv(appConstants().localTag);
    if (key.isEmpty() || iv.isEmpty())
        return std::nullopt;
    return AesCrypto(key, iv);
}

QByteArray AesCrypto::encrypt(const QByteArray &data) const
{
    return devicecipher::encrypt(key, iv, data);
}

std::optional<QByteArray> AesCrypto::decrypt(const QByteArray &data) const
{
    return devicecipher::decrypt(key, iv, data);
}

std::optional<QByteArray> AesCrypto::decryptChecked(const QByteArray &data) const
{
    return devicecipher::decryptChecked(key, iv, data);
}

std::optional<AesCryptoPhp> AesCryptoPhp::create()
{
    const QByteArray key = get_key(appConstants().webTag);
    const QByteArray iv = get_iv(appConstants().webTag);
    if (key.isEmpty() || iv.isEmpty())
        return std::nullopt;
    return AesCryptoPhp(key, iv);
}

QString AesCryptoPhp::encrypt(const QByteArray &data) const
{
    return QString::fromLatin1(devicecipher::encrypt(key, iv, data));
}

// nullopt covers both data that cannot be decrypted and bytes that are not valid UTF-8.
std::optional<QString> AesCryptoPhp::decrypt(const QByteArray &data) const
{
    const std::optional<QByteArray> plain = devicecipher::decrypt(key, iv, data);
    return plain ? devicecipher::utf8Text(*plain) : std::nullopt;
}

std::optional<QString> AesCrypto::decryptText(const QByteArray &data) const
{
    const std::optional<QByteArray> plain = decryptChecked(data);
    return plain ? devicecipher::utf8Text(*plain) : std::nullopt;
}

std::optional<QString> devicecipher::utf8Text(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

bool initDeviceCiphers()
{
    // Both ciphers are made before either is stored, so a failure leaves an earlier pair in use.
    std::optional<AesCrypto> local = AesCrypto::create();
    if (!local)
        return false;
    std::optional<AesCryptoPhp> web = AesCryptoPhp::create();
    if (!web)
        return false;
    // Kept for the process' life; a second call (tests) replaces the pair.
    static std::optional<AesCrypto> localHeld;
    static std::optional<AesCryptoPhp> webHeld;
    // The static holders are refilled in place, so the global pointers keep their addresses over a
    // second call.
    localHeld.emplace(*local);
    webHeld.emplace(*web);
    _aesCrypto = &*localHeld;
    _aesCryptophp = &*webHeld;
    return true;
}
