/*
 * Turns a JsonValue tree into JSON text, compact or indented. write() walks the tree depth first
 * and appends to one QString, with floatText() and quoteString() supplying reals and strings. The
 * sign of indent picks the form and is passed down unchanged, while the level grows with each
 * container and sets the padding.
 */
#include "json/JsonValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// indent < 0: the compact form, ASCII only; otherwise the indented form, non-ASCII as itself.
void write(const JsonValue &v, QString &out, int indent, int level)
{
    switch (v.type()) {
    case JsonValue::Type::Null:
        out += QLatin1String("null");
        return;
    case JsonValue::Type::Bool:
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case JsonValue::Type::Int:
        out += QString::number(v.toInt());
        return;
    case JsonValue::Type::Double:
        out += json::floatText(v.toDouble());
        return;
    case JsonValue::Type::String:
        out += json::quoteString(v.toString(), indent < 0);
        return;
    case JsonValue::Type::Array:
    case JsonValue::Type::Object:
        break;
    }
    const bool isObject = v.isObject();
    const QLatin1Char open(isObject ? '{' : '[');
    const QLatin1Char close(isObject ? '}' : ']');
    // Comes before the first line break, so an empty container stays on one line in both forms.
    if (v.size() == 0) {
        out += open;
        out += close;
        return;
    }
    // Items sit one level deeper than their brackets: with indent 4 at level 1 they get 8 spaces
    // and the closing bracket 4. The opening bracket gets none, as it follows a name or padding
    // already written by the caller.
    const QString pad = indent < 0 ? QString() : QString(indent * (level + 1), QLatin1Char(' '));
    const QLatin1String separator(indent < 0 ? ", " : ",\n");
    out += open;
    if (indent >= 0)
        out += QLatin1Char('\n');
    for (int i = 0; i < v.size(); ++i) {
        if (i > 0)
            out += separator;
        out += pad;
        if (isObject) {
            const JsonValue::Member &m = v.members().at(i);
            out += json::quoteString(m.first, indent < 0);
            out += QLatin1String(": ");
            write(m.second, out, indent, level + 1);
        } else {
            write(v.items().at(i), out, indent, level + 1);
        }
    }
    if (indent >= 0) {
        out += QLatin1Char('\n');
        out += QString(indent * level, QLatin1Char(' '));
    }
    out += close;
}

} // namespace

QString JsonValue::dump() const
{
    QString out;
    write(*this, out, -1, 0);
    return out;
}

QString JsonValue::dumpIndented(int indent) const
{
    QString out;
    // A negative indent would mean the compact form to write(), so it is raised to 0: one item per
    // line without leading spaces.
    write(*this, out, qMax(indent, 0), 0);
    return out;
}

namespace json {

// Takes the digits from to_chars and places the point itself. 123.45 arrives as 1.2345e+02, that
// is digits 12345 and exponent 2, so three digits go before the point.
QString floatText(double d)
{
    // NaN and the infinities must leave before to_chars: their text has no exponent, and stoi
    // would throw on it.
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");

    // Shortest round-trip digits in scientific form, e.g. "1.2345e+02".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    std::string out;
    if (exponent < -4 || exponent >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        // Exponent -4 with digits 12 gives three zeros after the point: 0.00012.
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        const size_t intLen = size_t(exponent) + 1;
        // Fills up with zeros, so 3e+01 becomes 30.0. The point also makes JsonReader read the
        // number back as a Double and not as an Int.
        if (digits.size() <= intLen)
            out = digits + std::string(intLen - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
    // The sign was taken off the mantissa as text, so minus zero keeps it and gives -0.0.
    return QString::fromLatin1((negative ? "-" : "") + out);
}

QString quoteString(const QString &s, bool asciiOnly)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s.at(i);
        const char16_t c = ch.unicode();
        // A surrogate outside a pair has no UTF-8 form: written as itself, it would be lost.
        const bool paired = ch.isHighSurrogate() ? i + 1 < s.size() && s.at(i + 1).isLowSurrogate()
                          : ch.isLowSurrogate()  ? i > 0 && s.at(i - 1).isHighSurrogate()
                                                 : true;
        switch (c) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            // DEL is ASCII and written as itself.
            if (c < 0x20 || (asciiOnly && c > 0x7f) || !paired) {
                out += QLatin1String("\\u");
                out += QLatin1Char(hex[(c >> 12) & 0xf]);
                out += QLatin1Char(hex[(c >> 8) & 0xf]);
                out += QLatin1Char(hex[(c >> 4) & 0xf]);
                out += QLatin1Char(hex[c & 0xf]);
            } else {
                out += ch;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace json
