#include "wire/WireJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstring>

// ---- JsonValue ------------------------------------------------------------------------------

static const JsonValue &nullValue()
{
    static const JsonValue v;
    return v;
}

JsonValue JsonValue::array(const QList<JsonValue> &items)
{
    JsonValue v;
    v.m_type = Type::Array;
    v.m_items = std::make_shared<QList<JsonValue>>(items);
    return v;
}

JsonValue JsonValue::object(std::initializer_list<Member> members)
{
    JsonValue v;
    v.m_type = Type::Object;
    v.m_members = std::make_shared<QList<Member>>();
    for (const Member &m : members)
        v.insert(m.first, m.second);
    return v;
}

void JsonValue::detachContainer()
{
    if (m_items && m_items.use_count() > 1)
        m_items = std::make_shared<QList<JsonValue>>(*m_items);
    if (m_members && m_members.use_count() > 1)
        m_members = std::make_shared<QList<Member>>(*m_members);
}

qint64 JsonValue::toInt(qint64 fallback) const
{
    switch (m_type) {
    case Type::Int:
    case Type::Bool:
        return m_int;
    case Type::Double:
        return qint64(m_double);
    default:
        return fallback;
    }
}

double JsonValue::toDouble(double fallback) const
{
    switch (m_type) {
    case Type::Int:
    case Type::Bool:
        return double(m_int);
    case Type::Double:
        return m_double;
    default:
        return fallback;
    }
}

int JsonValue::size() const
{
    if (m_items)
        return int(m_items->size());
    if (m_members)
        return int(m_members->size());
    return 0;
}

const JsonValue &JsonValue::at(int i) const
{
    if (!m_items || i < 0 || i >= m_items->size())
        return nullValue();
    return m_items->at(i);
}

void JsonValue::append(const JsonValue &v)
{
    if (m_type != Type::Array)
        *this = array();
    detachContainer();
    m_items->append(v);
}

const QList<JsonValue> &JsonValue::items() const
{
    static const QList<JsonValue> none;
    return m_items ? *m_items : none;
}

void JsonValue::insert(const QString &key, const JsonValue &v)
{
    if (m_type != Type::Object)
        *this = object();
    detachContainer();
    for (Member &m : *m_members) {
        if (m.first == key) {
            m.second = v;
            return;
        }
    }
    m_members->append({key, v});
}

bool JsonValue::contains(const QString &key) const
{
    if (!m_members)
        return false;
    for (const Member &m : *m_members)
        if (m.first == key)
            return true;
    return false;
}

void JsonValue::remove(const QString &key)
{
    if (!m_members)
        return;
    detachContainer();
    m_members->removeIf([&](const Member &m) { return m.first == key; });
}

const JsonValue &JsonValue::operator[](const QString &key) const
{
    if (m_members)
        for (const Member &m : *m_members)
            if (m.first == key)
                return m.second;
    return nullValue();
}

JsonValue *JsonValue::find(const QString &key)
{
    if (!m_members)
        return nullptr;
    detachContainer();
    for (Member &m : *m_members)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

const QList<JsonValue::Member> &JsonValue::members() const
{
    static const QList<Member> none;
    return m_members ? *m_members : none;
}

QStringList JsonValue::keys() const
{
    QStringList k;
    for (const Member &m : members())
        k << m.first;
    return k;
}

bool JsonValue::operator==(const JsonValue &o) const
{
    if (isNumber() && o.isNumber())
        return (isInt() && o.isInt()) ? m_int == o.m_int : toDouble() == o.toDouble();
    if (m_type != o.m_type)
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return m_int == o.m_int;
    case Type::String:
        return m_string == o.m_string;
    case Type::Array:
        return items() == o.items();
    case Type::Object:
        return members() == o.members();
    default:
        return false;
    }
}

static void dumpTo(const JsonValue &v, QString &out)
{
    switch (v.type()) {
    case JsonValue::Type::Null:
        out += QLatin1String("null");
        break;
    case JsonValue::Type::Bool:
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
        break;
    case JsonValue::Type::Int:
        out += QString::number(v.toInt());
        break;
    case JsonValue::Type::Double:
        out += wire::floatText(v.toDouble());
        break;
    case JsonValue::Type::String:
        out += wire::quoteString(v.toString());
        break;
    case JsonValue::Type::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const JsonValue &item : v.items()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            dumpTo(item, out);
        }
        out += QLatin1Char(']');
        break;
    }
    case JsonValue::Type::Object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const JsonValue::Member &m : v.members()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            out += wire::quoteString(m.first);
            out += QLatin1String(": ");
            dumpTo(m.second, out);
        }
        out += QLatin1Char('}');
        break;
    }
    }
}

QString JsonValue::dump() const
{
    QString out;
    dumpTo(*this, out);
    return out;
}

QJsonValue JsonValue::toQJson() const
{
    switch (m_type) {
    case Type::Null:
        return QJsonValue::Null;
    case Type::Bool:
        return m_int != 0;
    case Type::Int:
        return m_int;
    case Type::Double:
        return m_double;
    case Type::String:
        return m_string;
    case Type::Array: {
        QJsonArray a;
        for (const JsonValue &v : items())
            a.append(v.toQJson());
        return a;
    }
    case Type::Object: {
        QJsonObject o;
        for (const Member &m : members())
            o.insert(m.first, m.second.toQJson());
        return o;
    }
    }
    return {};
}

JsonValue JsonValue::fromQJson(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return JsonValue(v.toBool());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15 && v.toInteger(LLONG_MIN) != LLONG_MIN)
            return JsonValue(qint64(v.toInteger()));
        return JsonValue(d);
    }
    case QJsonValue::String:
        return JsonValue(v.toString());
    case QJsonValue::Array: {
        JsonValue a = array();
        for (const QJsonValue &item : v.toArray())
            a.append(fromQJson(item));
        return a;
    }
    case QJsonValue::Object: {
        JsonValue o = object();
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.insert(it.key(), fromQJson(it.value()));
        return o;
    }
    default:
        return {};
    }
}

QVariant JsonValue::toVariant() const
{
    return toQJson().toVariant();
}

// ---- ordered parser -------------------------------------------------------------------------

namespace {

class Parser
{
public:
    explicit Parser(const QByteArray &t) : s(t) {}

    std::optional<JsonValue> run(QString *error)
    {
        skipWs();
        std::optional<JsonValue> v = value(0);
        skipWs();
        if (v && pos != s.size())
            fail("trailing data");
        if (!err.isEmpty()) {
            if (error)
                *error = err + QStringLiteral(" at offset %1").arg(pos);
            return std::nullopt;
        }
        return v;
    }

private:
    const QByteArray &s;
    qsizetype pos = 0;
    QString err;

    void fail(const char *what)
    {
        if (err.isEmpty())
            err = QString::fromLatin1(what);
    }
    void skipWs()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
            ++pos;
    }
    bool literal(const char *word)
    {
        const qsizetype n = qsizetype(std::strlen(word));
        if (s.mid(pos, n) != word)
            return false;
        pos += n;
        return true;
    }

    std::optional<JsonValue> value(int depth)
    {
        if (depth > 512) {
            fail("nesting too deep");
            return std::nullopt;
        }
        if (pos >= s.size()) {
            fail("unexpected end");
            return std::nullopt;
        }
        const char c = s[pos];
        if (c == '{')
            return object(depth);
        if (c == '[')
            return array(depth);
        if (c == '"') {
            std::optional<QString> str = string();
            if (!str)
                return std::nullopt;
            return JsonValue(*str);
        }
        if (literal("true"))
            return JsonValue(true);
        if (literal("false"))
            return JsonValue(false);
        if (literal("null"))
            return JsonValue();
        return number();
    }

    std::optional<JsonValue> object(int depth)
    {
        ++pos;
        JsonValue o = JsonValue::object();
        skipWs();
        if (pos < s.size() && s[pos] == '}') {
            ++pos;
            return o;
        }
        for (;;) {
            skipWs();
            if (pos >= s.size() || s[pos] != '"') {
                fail("expected a member name");
                return std::nullopt;
            }
            std::optional<QString> key = string();
            if (!key)
                return std::nullopt;
            skipWs();
            if (pos >= s.size() || s[pos] != ':') {
                fail("expected ':'");
                return std::nullopt;
            }
            ++pos;
            skipWs();
            std::optional<JsonValue> v = value(depth + 1);
            if (!v)
                return std::nullopt;
            o.insert(*key, *v);
            skipWs();
            if (pos < s.size() && s[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < s.size() && s[pos] == '}') {
                ++pos;
                return o;
            }
            fail("expected ',' or '}'");
            return std::nullopt;
        }
    }

    std::optional<JsonValue> array(int depth)
    {
        ++pos;
        JsonValue a = JsonValue::array();
        skipWs();
        if (pos < s.size() && s[pos] == ']') {
            ++pos;
            return a;
        }
        for (;;) {
            skipWs();
            std::optional<JsonValue> v = value(depth + 1);
            if (!v)
                return std::nullopt;
            a.append(*v);
            skipWs();
            if (pos < s.size() && s[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < s.size() && s[pos] == ']') {
                ++pos;
                return a;
            }
            fail("expected ',' or ']'");
            return std::nullopt;
        }
    }

    int hex4()
    {
        if (pos + 4 > s.size())
            return -1;
        bool ok = false;
        const int v = s.mid(pos, 4).toInt(&ok, 16);
        if (!ok)
            return -1;
        pos += 4;
        return v;
    }

    std::optional<QString> string()
    {
        ++pos; // opening quote
        QByteArray raw;
        QString out;
        auto flush = [&] {
            if (!raw.isEmpty()) {
                out += QString::fromUtf8(raw);
                raw.clear();
            }
        };
        while (pos < s.size()) {
            const char c = s[pos++];
            if (c == '"') {
                flush();
                return out;
            }
            if (uchar(c) < 0x20) {
                fail("control character in string");
                return std::nullopt;
            }
            if (c != '\\') {
                raw.append(c);
                continue;
            }
            if (pos >= s.size())
                break;
            const char e = s[pos++];
            flush();
            switch (e) {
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
                if (u < 0) {
                    fail("bad \\u escape");
                    return std::nullopt;
                }
                out += QChar(char16_t(u));
                break;
            }
            default:
                fail("bad escape");
                return std::nullopt;
            }
        }
        fail("unterminated string");
        return std::nullopt;
    }

    std::optional<JsonValue> number()
    {
        const qsizetype start = pos;
        bool isFloat = false;
        if (pos < s.size() && s[pos] == '-')
            ++pos;
        const qsizetype digits = pos;
        while (pos < s.size() && std::isdigit(uchar(s[pos])))
            ++pos;
        if (pos == digits || (s[digits] == '0' && pos - digits > 1)) {
            fail("bad number");
            return std::nullopt;
        }
        if (pos < s.size() && s[pos] == '.') {
            isFloat = true;
            ++pos;
            const qsizetype frac = pos;
            while (pos < s.size() && std::isdigit(uchar(s[pos])))
                ++pos;
            if (pos == frac) {
                fail("bad number");
                return std::nullopt;
            }
        }
        if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
            isFloat = true;
            ++pos;
            if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
                ++pos;
            const qsizetype exp = pos;
            while (pos < s.size() && std::isdigit(uchar(s[pos])))
                ++pos;
            if (pos == exp) {
                fail("bad number");
                return std::nullopt;
            }
        }
        const QByteArray text = s.mid(start, pos - start);
        if (!isFloat) {
            bool ok = false;
            const qint64 i = text.toLongLong(&ok);
            if (ok)
                return JsonValue(i);
        }
        return JsonValue(text.toDouble());
    }
};

} // namespace

std::optional<JsonValue> JsonValue::parse(const QByteArray &text, QString *error)
{
    return Parser(text).run(error);
}

// ---- wire helpers ---------------------------------------------------------------------------

namespace wire {

QString floatText(double d)
{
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
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        const size_t intLen = size_t(exponent) + 1;
        if (digits.size() <= intLen)
            out = digits + std::string(intLen - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
    return QString::fromLatin1((negative ? "-" : "") + out);
}

QString quoteString(const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar ch : s) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            if (c < 0x20 || c > 0x7e) {
                if (c == 0x7f) {
                    out += ch;
                    break;
                }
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

QString formValueText(const QVariant &value, bool *present)
{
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
        return floatText(value.toDouble());
    default:
        break;
    }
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
            return floatText(j.toDouble());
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
            if (quad >= 2 && quad + ++pads >= 4)
                return out;
            continue;
        }
        const int v = value(c);
        if (v < 0)
            continue;
        pads = 0;
        switch (quad) {
        case 0: quad = 1; left = uint(v); break;
        case 1: quad = 2; out += char((left << 2) | (uint(v) >> 4)); left = uint(v) & 0x0f; break;
        case 2: quad = 3; out += char((left << 4) | (uint(v) >> 2)); left = uint(v) & 0x03; break;
        case 3: quad = 0; out += char((left << 6) | uint(v)); left = 0; break;
        }
    }
    if (quad != 0)
        return std::nullopt;
    return out;
}

} // namespace wire
