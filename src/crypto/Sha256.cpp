/*
 * Computes SHA-256 digests piece by piece through the library functions loaded at run time. A
 * stream takes data from its construction on, and taking the digest makes it ready for the next
 * one. The byte count covers the data added since the last reset.
 */
#include "crypto/Sha256.h"

#include "crypto/LibCrypto.h"

#include <QFile>

static constexpr qint64 kReadBlock = 4 * 1024 * 1024;

Sha256Stream::Sha256Stream() : m_ctx(libcrypto().EVP_MD_CTX_new())
{
    reset();
}

Sha256Stream::~Sha256Stream()
{
    libcrypto().EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_ctx));
}

void Sha256Stream::reset()
{
    const LibCrypto &crypto = libcrypto();
    crypto.EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_ctx), crypto.EVP_sha256(), nullptr);
    m_bytes = 0;
}

void Sha256Stream::add(const char *data, qint64 len)
{
    // A negative length would turn into a huge size_t below.
    if (len <= 0)
        return;
    libcrypto().EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_ctx), data, size_t(len));
    m_bytes += len;
}

QString Sha256Stream::hexDigest()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    libcrypto().EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_ctx), md, &n);
    reset();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(n)).toHex());
}

// Adds to whatever the stream already holds. On cancellation, or when the file ends before
// `length` bytes, it returns false with the blocks read so far still in the digest, so call
// `reset` before using the stream again.
bool Sha256Stream::addFile(const QString &path, qint64 length, const std::function<bool()> &cancelled)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QByteArray block(kReadBlock, Qt::Uninitialized);
    qint64 left = length < 0 ? f.size() : length;
    while (left > 0) {
        if (cancelled && cancelled())
            return false;
        const qint64 n = f.read(block.data(), qMin(left, kReadBlock));
        if (n <= 0)
            return false;
        add(block.constData(), n);
        left -= n;
    }
    return true;
}

QString sha256File(const QString &path)
{
    Sha256Stream s;
    if (!s.addFile(path))
        return {};
    return s.hexDigest();
}
