/*
 * Opens the crypto library at run time and fills a table of its function pointers, which callers
 * reach through one accessor. The table is complete or absent: a failed load or an unresolved name
 * throws before it is handed out, so callers need no null checks on its members.
 */
#include "crypto/LibCrypto.h"

#include <QLibrary>

#include <openssl/opensslv.h>

#include <stdexcept>
#include <type_traits>

namespace {

LibCrypto load()
{
    // Kept loaded for the rest of the run: QLibrary unloads only when asked to.
    QLibrary lib(QStringLiteral("crypto"), QStringLiteral(OPENSSL_MSTR(OPENSSL_SHLIB_VERSION)));
    if (!lib.load())
        throw std::runtime_error(lib.errorString().toStdString());
    LibCrypto c{};
    QStringList missing;
    const auto resolve = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(lib.resolve(name));
        if (!function)
            missing << QString::fromLatin1(name);
    };
// Uses the member's name as the symbol's name, so the two cannot drift apart. A member added to
// the struct needs a line here too, or it stays null without being reported.
#define ZELVARO_RESOLVE(name) resolve(c.name, #name)
    ZELVARO_RESOLVE(EVP_CIPHER_CTX_new);
    ZELVARO_RESOLVE(EVP_CIPHER_CTX_free);
    ZELVARO_RESOLVE(EVP_CIPHER_CTX_set_padding);
    ZELVARO_RESOLVE(EVP_CipherInit_ex);
    ZELVARO_RESOLVE(EVP_CipherUpdate);
    ZELVARO_RESOLVE(EVP_CipherFinal_ex);
    ZELVARO_RESOLVE(EVP_aes_256_cbc);
    ZELVARO_RESOLVE(EVP_MD_CTX_new);
    ZELVARO_RESOLVE(EVP_MD_CTX_free);
    ZELVARO_RESOLVE(EVP_DigestInit_ex);
    ZELVARO_RESOLVE(EVP_DigestUpdate);
    ZELVARO_RESOLVE(EVP_DigestFinal_ex);
    ZELVARO_RESOLVE(EVP_sha256);
#undef ZELVARO_RESOLVE
    if (!missing.isEmpty())
        throw std::runtime_error((lib.fileName() + QStringLiteral(" lacks ") + missing.join(QStringLiteral(", ")))
                                     .toStdString());
    return c;
}

} // namespace

const LibCrypto &libcrypto()
{
    // A throw leaves the static uninitialised, so the next call tries the load again.
    static const LibCrypto functions = load();
    return functions;
}
