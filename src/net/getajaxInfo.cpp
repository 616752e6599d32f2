/*
 * Unwraps and judges the answers of the web service. get_ajax_data peels the layers off `data` one
 * by one (cipher, Base64, UTF-8, JSON) and encrypt_ajax_data puts them on in reverse, so a change
 * to one needs the same change in the other. answerOutcome then reads the envelope by means of
 * isSetValue.
 */
#include "net/getajaxInfo.h"

#include "crypto/AesCrypto.h"
#include "log/Trace.h"

#include <QStringDecoder>

// The common exit of get_ajax_data: the trace keeps the reason, the caller sees only an empty
// object, which isSetValue counts as not set.
static JsonValue failed(const QString &why)
{
    trace(QStringLiteral("解密接口数据失败"), why);
    return JsonValue::object();
}

JsonValue get_ajax_data(const JsonValue &res)
{
    if (!res.isObject())
        return failed(QStringLiteral("answer is not an object"));
    const JsonValue &data = res[QStringLiteral("data")];
    if (!data.isString())
        return failed(QStringLiteral("data is not encrypted text"));
    if (!_aesCryptophp)
        return failed(QStringLiteral("no device cipher"));
    const std::optional<QString> inner = _aesCryptophp->decrypt(data.toString().toUtf8());
    if (!inner)
        return failed(QStringLiteral("data does not decrypt"));
    const std::optional<QByteArray> json = wire::base64DecodeLenient(inner->toUtf8());
    if (!json)
        return failed(QStringLiteral("inner text is not Base64"));
    // Stateless makes a sequence cut off at the end of the input an error, instead of being held
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*json);
    if (utf8.hasError())
        return failed(QStringLiteral("payload is not UTF-8"));
    QString error;
    const std::optional<JsonValue> value = JsonValue::parse(text.toUtf8(), &error);
    if (!value)
        return failed(QStringLiteral("payload is not JSON: ") + error);
    return *value;
}

QString encrypt_ajax_data(const JsonValue &payload, const QByteArray &key, const QByteArray &iv)
{
    return QString::fromLatin1(devicecipher::encrypt(key, iv, payload.dumpUtf8().toBase64()));
}

bool isSetValue(const JsonValue &v)
{
    switch (v.type()) {
    case JsonValue::Type::Null: return false;
    case JsonValue::Type::Bool: return v.toBool();
    case JsonValue::Type::Int: return v.toInt() != 0;
    case JsonValue::Type::Double: return v.toDouble() != 0;
    // Only the empty string is unset; the text "0" counts as set.
    case JsonValue::Type::String: return !v.toString().isEmpty();
    case JsonValue::Type::Array: return v.size() > 0;
    case JsonValue::Type::Object: return !v.members().isEmpty();
    }
    return false;
}

AnswerOutcome answerOutcome(const JsonValue &envelope, AnswerPayload payload)
{
    // The order matters: without a set code the answer is Failed whatever `data` holds. Code 1
    // with `data` {} is Refused when a payload is expected and Accepted when none is.
    const JsonValue &code = envelope[QStringLiteral("code")];
    if (!isSetValue(code))
        return AnswerOutcome::Failed;
    // Compared as a real, so 1003 and 1003.0 both match; the text "1003" does not.
    if (code.isNumber() && code.toDouble() == 1003)
        return AnswerOutcome::Refused;
    if (payload == AnswerPayload::Expected && !isSetValue(envelope[QStringLiteral("data")]))
        return AnswerOutcome::Refused;
    return AnswerOutcome::Accepted;
}
