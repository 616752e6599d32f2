// The device ciphers and the Base64 decoding of web answers and stored values: any text is
// decoded or refused without a fault, and what is encoded comes back unchanged.

#include "FuzzCheck.h"
#include "crypto/AesCrypto.h"
#include "wire/WireJson.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key("0123456789abcdef0123456789abcdef");
    static const QByteArray iv("fedcba9876543210");
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    // Received or stored text.
    const std::optional<QByteArray> decoded = wire::base64DecodeLenient(input);
    const std::optional<QByteArray> plain = devicecipher::decrypt(key, iv, input);
    const std::optional<QByteArray> checked = devicecipher::decryptChecked(key, iv, input);
    if (checked)
        FUZZ_CHECK(plain && *plain == *checked);
    if (plain)
        FUZZ_CHECK(decoded && !decoded->isEmpty() && decoded->size() % 16 == 0);
    AesCryptoPhp(key, iv).decrypt(input);

    // The same bytes sent or stored.
    const std::optional<QByteArray> base64 = wire::base64DecodeLenient(input.toBase64());
    FUZZ_CHECK(base64 && *base64 == input);
    const QByteArray sealed = devicecipher::encrypt(key, iv, input);
    const std::optional<QByteArray> opened = devicecipher::decryptChecked(key, iv, sealed);
    FUZZ_CHECK(opened && *opened == input);
    return 0;
}
