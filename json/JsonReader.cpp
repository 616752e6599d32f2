/*
 * Turns UTF-8 JSON text into a JsonValue tree by recursive descent. One cursor, p, moves through
 * the caller's bytes: value() looks at the byte under it and hands over to object(), array(),
 * string() or number(), and the first two call value() again for what they hold. A failure is
 * recorded once with its place, and the empty optional then passes up through the callers to
 * document(), which builds the error text from the record.
 */
#include "json/JsonValue.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <QStringDecoder>

namespace {

// QString::fromUtf8 drops a byte order mark at the start of what it decodes; inside a JSON string
// U+FEFF is text and is kept.
QString utf8Text(const char *s, qsizetype n)
{
    if (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(s, n));
    }
    return QString::fromUtf8(s, n);
}

} // namespace

// Reads UTF-8 JSON text byte by byte. Failures carry Python's wording and the byte offset.
class JsonReader
{
public:
    // Borrows the bytes, so they must outlive the reader. The end is a pointer and not a
    // terminator, hence the tests against e before p is read.
    JsonReader(const char *begin, const char *end) : b(begin), p(begin), e(end) {}

    std::optional<JsonValue> document(QString *error)
    {
        // Reading goes on after this and value() fails too, but fail() keeps the first message, so
        // the mark is what gets reported, at char 0.
        if (e - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            fail("Unexpected UTF-8 BOM");
        skipSpace();
        std::optional<JsonValue> v = value(0);
        if (v) {
            skipSpace();
            // A complete value may still be followed by text: "1 2" stops here at char 2.
            if (p != e)
                fail("Extra data");
        }
        // The record decides and not v, which holds a value even when extra data follows it.
        if (!m_error)
            return v;
        if (error)
            *error = QStringLiteral("%1: char %2").arg(QLatin1String(m_error)).arg(m_at - b);
        return std::nullopt;
    }

private:
    const char *const b;
    const char *p;
    const char *const e;
    const char *m_error = nullptr;
    const char *m_at = nullptr;

    // Records the failure at p, so a caller moves p to the place to report before calling. The
    // nullopt_t result converts to any optional, so string() and the JsonValue readers can all
    // return it directly.
    std::nullopt_t fail(const char *what)
    {
        if (!m_error) {
            m_error = what;
            m_at = p;
        }
        return std::nullopt;
    }

    void skipSpace()
    {
        while (p < e && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // Moves p only on a full match. What follows the word is not looked at: nullx yields null
    // here, and document() then reports extra data at char 4.
    bool take(const char *word)
    {
        const size_t n = std::strlen(word);
        if (size_t(e - p) < n || std::memcmp(p, word, n) != 0)
            return false;
        p += n;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::optional<JsonValue> value(int depth)
    {
        // Bounds the recursion and with it the stack. The outermost value has depth 0, so 513
        // nested brackets are read and one more level fails.
        if (depth > 512)
            return fail("Nesting too deep");
        if (p >= e)
            return fail("Expecting value");
        switch (*p) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"': {
            std::optional<QString> s = string();
            if (!s)
                return std::nullopt;
            return JsonValue(std::move(*s));
        }
        default:
            break;
        }
        if (take("null"))
            return JsonValue();
        if (take("true"))
            return JsonValue(true);
        if (take("false"))
            return JsonValue(false);
        if (take("NaN"))
            return JsonValue(std::numeric_limits<double>::quiet_NaN());
        if (take("Infinity"))
            return JsonValue(std::numeric_limits<double>::infinity());
        // Has to come before number(), which would take the minus sign, find no digit and fail.
        if (take("-Infinity"))
            return JsonValue(-std::numeric_limits<double>::infinity());
        return number();
    }

    // Finds the extent of the number by the grammar first and converts afterwards. 12 becomes an
    // Int, 12.0 and 12e0 become Doubles.
    std::optional<JsonValue> number()
    {
        const char *start = p;
        if (p < e && *p == '-')
            ++p;
        const char *digits = p;
        while (p < e && isDigit(*p))
            ++p;
        // No digits, or a leading zero followed by more digits.
        if (p == digits || (*digits == '0' && p - digits > 1)) {
            // Back to the start, so that -x and 01 are both reported where they begin.
            p = start;
            return fail("Expecting value");
        }
        bool isReal = false;
        if (p < e && *p == '.') {
            isReal = true;
            const char *frac = ++p;
            while (p < e && isDigit(*p))
                ++p;
            if (p == frac)
                return fail("Expecting digits after the point");
        }
        if (p < e && (*p == 'e' || *p == 'E')) {
            isReal = true;
            ++p;
            if (p < e && (*p == '+' || *p == '-'))
                ++p;
            const char *exp = p;
            while (p < e && isDigit(*p))
                ++p;
            if (p == exp)
                return fail("Expecting digits of the exponent");
        }
        if (!isReal) {
            qint64 i = 0;
            // On overflow the text goes on to the real conversion: 9223372036854775807 stays an
            // Int, 9223372036854775808 becomes a Double.
            const auto r = std::from_chars(start, p, i);
            if (r.ec == std::errc() && r.ptr == p)
                return JsonValue(i);
        }
        // Integers beyond 64 bits are read as reals. A leading '+' never reaches here.
        double d = 0;
        // from_chars leaves d untouched when the result is out of range, so strtod supplies it:
        // 1e400 gives infinity. It needs a terminated string, hence the copy.
        if (std::from_chars(start, p, d).ec == std::errc::result_out_of_range)
            d = std::strtod(std::string(start, p).c_str(), nullptr); // infinity or zero
        return JsonValue(d);
    }

    // Returns the value of four hex digits, or -1 with p unmoved if they are not all there. 00e9
    // builds up as 0, 0, 14, then 14 * 16 + 9 = 233.
    int hex4()
    {
        if (e - p < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = p[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return -1;
            v = v * 16 + d;
        }
        p += 4;
        return v;
    }

    // Reads from the opening quote, which the callers have checked, through the closing one. At
    // the first backslash the text before it goes into out and the slower loop takes over.
    std::optional<QString> string()
    {
        ++p; // opening quote
        // The common case: no escape, decoded in one piece.
        const char *run = p;
        bool ascii = true;
        while (p < e && *p != '"' && *p != '\\') {
            const uchar c = uchar(*p);
            if (c < 0x20)
                return fail("Invalid control character");
            ascii = ascii && c < 0x80;
            ++p;
        }
        if (p >= e)
            return fail("Unterminated string");
        if (*p == '"') {
            ++p;
            const qsizetype n = p - 1 - run;
            return ascii ? QString::fromLatin1(run, n) : utf8Text(run, n);
        }
        QString out = utf8Text(run, p - run);
        while (p < e) {
            const char c = *p;
            if (c == '"') {
                ++p;
                return out;
            }
            if (uchar(c) < 0x20)
                return fail("Invalid control character");
            if (c != '\\') {
                // The stretch ends only at an ASCII byte or the end of the text. ASCII bytes never
                // occur inside a multi-byte UTF-8 sequence, so no character is split between two
                // decodings.
                run = p;
                while (p < e && *p != '"' && *p != '\\' && uchar(*p) >= 0x20)
                    ++p;
                out += utf8Text(run, p - run);
                continue;
            }
            if (++p >= e)
                break;
            switch (*p++) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                const int u = hex4();
                if (u < 0)
                    return fail("Invalid \\uXXXX escape");
                out += QChar(char16_t(u));
                break;
            }
            default:
                // Steps back so that the offset names the character after the backslash.
                --p;
                return fail("Invalid \\escape");
            }
        }
        return fail("Unterminated string");
    }

    std::optional<JsonValue> array(int depth)
    {
        ++p;
        JsonValue a = JsonValue::array();
        // The container was just made and has no other owner, so items go straight into it without
        // detachContainer().
        QList<JsonValue> &items = *a.m_items;
        skipSpace();
        if (p < e && *p == ']') {
            ++p;
            return a;
        }
        for (;;) {
            skipSpace();
            // After a comma a value must follow, so [1,] fails at the closing bracket.
            std::optional<JsonValue> v = value(depth + 1);
            if (!v)
                return std::nullopt;
            items.append(std::move(*v));
            skipSpace();
            if (p < e && *p == ',') {
                ++p;
                continue;
            }
            if (p < e && *p == ']') {
                ++p;
                return a;
            }
            return fail("Expecting ',' delimiter");
        }
    }

    std::optional<JsonValue> object(int depth)
    {
        ++p;
        JsonValue o = JsonValue::object();
        JsonValue::ObjectData &data = *o.m_object;
        skipSpace();
        if (p < e && *p == '}') {
            ++p;
            return o;
        }
        data.members.reserve(4); // most objects are small: skips the first few regrowths
        for (;;) {
            skipSpace();
            if (p >= e || *p != '"')
                return fail("Expecting property name enclosed in double quotes");
            std::optional<QString> key = string();
            if (!key)
                return std::nullopt;
            skipSpace();
            if (p >= e || *p != ':')
                return fail("Expecting ':' delimiter");
            ++p;
            skipSpace();
            std::optional<JsonValue> v = value(depth + 1);
            if (!v)
                return std::nullopt;
            // put() keeps names unique: {"a": 1, "b": 2, "a": 3} ends as a = 3, b = 2, in that
            // order.
            data.put(std::move(*key), std::move(*v));
            skipSpace();
            if (p < e && *p == ',') {
                ++p;
                continue;
            }
            if (p < e && *p == '}') {
                ++p;
                return o;
            }
            return fail("Expecting ',' delimiter");
        }
    }
};

std::optional<JsonValue> JsonValue::parse(const QByteArray &text, QString *error)
{
    return JsonReader(text.constData(), text.constData() + text.size()).document(error);
}
