/*
 * Turns typed values into the bytes of a form body and decodes Base64 text. encodeForm gets each
 * field's text from formValueText, drops the absent ones and joins the rest, escaping names and
 * values with formEncode. The three public escapers share one byte loop and differ only in its two
 * flags.
 */
#include "wire/WireJson.h"

namespace wire {

QString formValueText(const QVariant &value, bool *present)
{
    // Set up front, so only the two null exits clear it; it tells an absent value from an empty
    // text.
    if (present)
        *present = true;
    if (!value.isValid() || value.isNull()) {
        if (present)
            *present = false;
        return {};
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return json::floatText(value.toDouble());
    default:
        break;
    }
    // A wrapped JSON scalar follows the same text rules as a plain variant; an array or object
    // goes out as its dump() text.
    if (value.canConvert<JsonValue>()) {
        const JsonValue j = value.value<JsonValue>();
        if (j.isNull()) {
            if (present)
                *present = false;
            return {};
        }
        if (j.isBool())
            return j.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        if (j.isString())
            return j.toString();
        if (j.isInt())
            return QString::number(j.toInt());
        if (j.isDouble())
            return json::floatText(j.toDouble());
        return j.dump();
    }
    return value.toString();
}

QByteArray encodeForm(const Form &fields)
{
    QByteArray body;
    for (const FormField &f : fields) {
        bool present = false;
        const QString text = formValueText(f.value, &present);
        if (!present)
            continue;
        // Tests the body, not the position, so a skipped first field leaves no leading "&".
        if (!body.isEmpty())
            body += '&';
        body += formEncode(f.name.toUtf8()) + '=' + formEncode(text.toUtf8());
    }
    return body;
}

static QByteArray percentEncode(const QByteArray &in, bool keepSlash, bool spaceAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(in.size() * 3);
    for (char ch : in) {
        // Unsigned, since a negative char would give a negative index into hex. Byte 0xC3 gives 12
        // and 3: "%C3".
        const uchar c = uchar(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                             || c == '_' || c == '.' || c == '-' || c == '~';
        if (unreserved || (keepSlash && c == '/')) {
            out += char(c);
        } else if (spaceAsPlus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

QByteArray percentEncodeKeepSlash(const QByteArray &utf8)
{
    return percentEncode(utf8, true, false);
}

QByteArray percentEncodeStrict(const QByteArray &utf8)
{
    return percentEncode(utf8, false, false);
}

QByteArray formEncode(const QByteArray &utf8)
{
    return percentEncode(utf8, false, true);
}

std::optional<QByteArray> base64DecodeLenient(const QByteArray &text)
{
    auto value = [](uchar c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // A pass of its own, so that a non-ASCII byte after the padding is refused too, although
    // decoding stops before it.
    for (char ch : text)
        if (uchar(ch) >= 0x80)
            return std::nullopt;
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    int quad = 0, pads = 0;
    uint left = 0;
    for (char ch : text) {
        const uchar c = uchar(ch);
        if (c == '=') {
            // Padding counts only from a group's second character on: two "=" after two
            // characters, one after three. Earlier ones are skipped.
            if (quad >= 2 && quad + ++pads >= 4)
                return out;
            continue;
        }
        const int v = value(c);
        if (v < 0)
            continue;
        pads = 0;
        // left carries the bits not yet written. "QUI=" has values 16, 20, 8: 16<<2|1 is 65, then
        // 4<<4|2 is 66, giving "AB".
        switch (quad) {
        case 0: quad = 1; left = uint(v); break;
        case 1: quad = 2; out += char((left << 2) | (uint(v) >> 4)); left = uint(v) & 0x0f; break;
        case 2: quad = 3; out += char((left << 4) | (uint(v) >> 2)); left = uint(v) & 0x03; break;
        case 3: quad = 0; out += char((left << 6) | uint(v)); left = 0; break;
        }
    }
    // The text ended inside a group, as "QUI" without its "=" does; empty input passes and gives
    // an empty array.
    if (quad != 0)
        return std::nullopt;
    return out;
}

} // namespace wire
