/*
 * Turns raw values of the settings store into typed settings and back. A read passes through one
 * of the small converters at the top, which look at the type the store hands back and answer
 * "none" for a kind they do not take; the accessor then applies its range or default. Nothing is
 * cached, so two reads in a row may differ. The secrets go through decryptSecret() and
 * storeSecret(), which need `_aesCrypto` to exist: before that a stored token reads as Unreadable
 * and saving a secret fails.
 */
#include "settings/AppSettings.h"

#include "crypto/AesCrypto.h"
#include "settings/RegSettings.h"

#include <QDir>
#include <QVariant>

#include <limits>

namespace appsettings {

namespace {

// The value names of the store: shared with the local service (`servicecore`) and earlier
// versions of the program, so they never change.
const QString kToken = QStringLiteral("token");
const QString kServicePath = QStringLiteral("servicepath");
const QString kServiceCore = QStringLiteral("servicecore");
const QString kServiceCode = QStringLiteral("servicecode");
const QString kGpuInfo = QStringLiteral("gpuinfo");
const QString kGpuSize = QStringLiteral("gpusize");
const QString kTheme = QStringLiteral("theme");
const QString kWindowWidth = QStringLiteral("windowWidth");
const QString kWindowHeight = QStringLiteral("windowHeight");
const QString kDeepseek = QStringLiteral("deepseekapi");
const QString kOutputs = QStringLiteral("outputs");
const QString kVideoCache = QStringLiteral("videoCache");
const QString kDeepCache = QStringLiteral("deepCache");
const QString kVideoBatch = QStringLiteral("videoBatch");
const QString kVideoTips = QStringLiteral("videotips");
const QString kCurTabsKey = QStringLiteral("curtabskey");
const QString kLastPath = QStringLiteral("last_path");

// An absent value comes back as an invalid QVariant, whose type matches none of the type tests in
// the converters below.
QVariant read(const QString &key)
{
    return RegWindowSettings.getValue(key);
}

// A text value; null for any other kind.
QString textOnly(const QString &key)
{
    const QVariant v = read(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// A folder: an absolute path stored as text; null for anything else (a damaged value).
QString folder(const QString &key)
{
    const QString path = textOnly(key);
    return QDir::isAbsolutePath(path) ? path : QString();
}

// A text value, or the text form of a number; null when absent or binary.
QString text(const QString &key)
{
    const QVariant v = read(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // The store hands every integer back as qint64, whatever integer type was written, so this is
    // the one number type to test for.
    if (v.typeId() == QMetaType::LongLong)
        return QString::number(v.toLongLong());
    return QString();
}

// A number, or a text holding one; nullopt otherwise.
std::optional<qint64> number(const QString &key)
{
    const QVariant v = read(key);
    bool ok = false;
    qint64 n = 0;
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    // The text " 42 " reads as 42; "4.5" or an empty text leaves `ok` false and reads as none.
    if (v.typeId() == QMetaType::QString)
        n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Bytes of a binary value, or the UTF-8 of a text one; empty otherwise.
QByteArray bytes(const QString &key)
{
    const QVariant v = read(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return QByteArray();
}

// A missing cipher, an empty ciphertext and a failed decryption all give nullopt. A caller that
// must tell "nothing stored" from "unreadable" has to test for emptiness first, as token() does.
std::optional<QString> decryptSecret(const QByteArray &sealed)
{
    if (!_aesCrypto || sealed.isEmpty())
        return std::nullopt;
    return _aesCrypto->decryptText(sealed);
}

bool storeSecret(const QString &key, const QString &plain, QString *error)
{
    // Returning before the write keeps whatever is stored under the key; a secret is not stored in
    // clear as a fallback.
    if (!_aesCrypto) {
        if (error)
            *error = QStringLiteral("the device cipher is not ready");
        return false;
    }
    return RegWindowSettings.setValue(key, _aesCrypto->encrypt(plain), error);
}

} // namespace

// The order of the tests decides the state: a blank value is Absent before any decryption is
// tried, a decryption that fails (or has no cipher yet) is Unreadable, and a ciphertext of the
// empty string is Absent again.
StoredToken token()
{
    const QVariant v = read(kToken);
    QByteArray sealed;
    if (v.typeId() == QMetaType::QByteArray)
        sealed = v.toByteArray();
    else if (v.typeId() == QMetaType::QString)
        sealed = v.toString().toUtf8();
    // An empty value is no token at all: the user signs in.
    if (sealed.trimmed().isEmpty())
        return {};
    const std::optional<QString> plain = decryptSecret(sealed);
    if (!plain)
        return {StoredToken::State::Unreadable, QString()};
    if (plain->isEmpty())
        return {};
    return {StoredToken::State::Usable, *plain};
}

bool setToken(const QString &token, QString *error)
{
    return storeSecret(kToken, token, error);
}

bool removeToken(QString *error)
{
    return RegWindowSettings.removeValue(kToken, error);
}

// A stored relative path reads as empty too, and up_service_path() then chooses a root itself.
QString servicePath()
{
    return folder(kServicePath);
}

bool setServicePath(const QString &root, QString *error)
{
    return RegWindowSettings.setValue(kServicePath, root, error);
}

// Called by up_service_path() after a failure, so that its next call chooses a root again and does
// not take the failed one from the store.
void removeServicePath()
{
    RegWindowSettings.removeValue(kServicePath);
}

quint16 servicePort()
{
    const std::optional<qint64> n = number(kServiceCore);
    // The range is tested before the cast because quint16 wraps: 65537 would turn into port 1.
    return n && *n > 0 && *n <= 65535 ? quint16(*n) : 0;
}

// Writing 0 makes servicePort() answer "no port" until another value is written, so a port left by
// an earlier run is not taken for the current one.
void setServicePort(quint16 port)
{
    RegWindowSettings.setValue(kServiceCore, int(port));
}

qint64 serviceCode()
{
    return number(kServiceCode).value_or(0);
}

// The parameter is wider than what the store holds: a code below 0 or above 4294967295 is refused.
bool setServiceCode(qint64 code, QString *error)
{
    return RegWindowSettings.setValue(kServiceCode, code, error);
}

QByteArray gpuInfo()
{
    return bytes(kGpuInfo);
}

void setGpuInfo(const QByteArray &record)
{
    RegWindowSettings.setValue(kGpuInfo, record);
}

qint64 gpuSize()
{
    return number(kGpuSize).value_or(0);
}

void setGpuSize(qint64 gigabytes)
{
    RegWindowSettings.setValue(kGpuSize, gigabytes);
}

// Only an absent value gives nullopt. A number gives its decimal text, and a binary value gives an
// optional that is set but holds a null string.
std::optional<QString> theme()
{
    const QVariant v = read(kTheme);
    if (!v.isValid())
        return std::nullopt;
    return v.typeId() == QMetaType::QString ? v.toString() : text(kTheme);
}

void setTheme(const QString &name)
{
    RegWindowSettings.setValue(kTheme, name);
}

QSize windowSize(const QSize &fallback)
{
    // toolRegSetting::setValue() writes the text "None" for an invalid QVariant. Without this test
    // such a width would take its fallback alone and be paired with the stored height.
    if (read(kWindowWidth) == QVariant(QStringLiteral("None")))
        return fallback;
    // Each side falls back by itself: a stored 1200 and "abc" with a fallback of 1000 x 700 give
    // 1200 x 700. The int limits matter because the store can hold numbers up to 4294967295.
    const auto side = [](const QString &key, int otherwise) {
        const std::optional<qint64> n = number(key);
        return n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max() ? int(*n)
                                                                                                    : otherwise;
    };
    return QSize(side(kWindowWidth, fallback.width()), side(kWindowHeight, fallback.height()));
}

// The sides are two separate writes. A side of -1, as in an invalid QSize, is refused by the store
// and leaves that side's earlier value.
void setWindowSize(const QSize &size)
{
    RegWindowSettings.setValue(kWindowWidth, size.width());
    RegWindowSettings.setValue(kWindowHeight, size.height());
}

QString outputs()
{
    return folder(kOutputs);
}

// The path is not checked here: a relative one is stored, but outputs() reads it back as none.
void setOutputs(const QString &folder)
{
    RegWindowSettings.setValue(kOutputs, folder);
}

// The stored type tells the two forms apart: text is a key in clear, binary is ciphertext.
QString deepseekKey()
{
    const QVariant v = read(kDeepseek);
    if (v.typeId() == QMetaType::QString) {
        // Written in clear by an earlier version: taken as it is, and kept encrypted from now on.
        const QString plain = v.toString();
        // The result is ignored on purpose of the return below: if the key cannot be encrypted
        // now, the clear text stays stored and the next call tries again.
        storeSecret(kDeepseek, plain, nullptr);
        return plain;
    }
    if (v.typeId() != QMetaType::QByteArray)
        return QString();
    return decryptSecret(v.toByteArray()).value_or(QString());
}

bool setDeepseekKey(const QString &key, QString *error)
{
    return storeSecret(kDeepseek, key, error);
}

bool videoCache(bool fallback)
{
    const std::optional<qint64> n = number(kVideoCache);
    // Only 1 means on; a stored 2 is off. The fallback applies when no number can be read, not
    // when the number is unexpected.
    return n ? *n == 1 : fallback;
}

void setVideoCache(bool on)
{
    RegWindowSettings.setValue(kVideoCache, on ? 1 : 0);
}

bool deepCache(bool fallback)
{
    const std::optional<qint64> n = number(kDeepCache);
    return n ? *n == 1 : fallback;
}

void setDeepCache(bool on)
{
    RegWindowSettings.setValue(kDeepCache, on ? 1 : 0);
}

int videoBatch()
{
    const qint64 n = number(kVideoBatch).value_or(0);
    // Only the int range is checked. Whether the index fits the list of levels is for the caller
    // to test.
    return n >= 0 && n <= std::numeric_limits<int>::max() ? int(n) : 0;
}

void setVideoBatch(int index)
{
    RegWindowSettings.setValue(kVideoBatch, index);
}

bool videoTipsDismissed()
{
    return number(kVideoTips).value_or(0) != 0;
}

void setVideoTipsDismissed()
{
    RegWindowSettings.setValue(kVideoTips, 1);
}

QString curTabsKey(const QString &fallback)
{
    const QString key = text(kCurTabsKey);
    // isNull() and not isEmpty(): a stored key that is empty but not null is returned as it is,
    // while an absent or binary value gives the fallback.
    return key.isNull() ? fallback : key;
}

void setCurTabsKey(const QString &key)
{
    RegWindowSettings.setValue(kCurTabsKey, key);
}

QString lastPath()
{
    return folder(kLastPath);
}

void setLastPath(const QString &folder)
{
    RegWindowSettings.setValue(kLastPath, folder);
}

} // namespace appsettings
