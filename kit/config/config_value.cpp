#include "kit/config/config_value.h"

#include <QLocale>
#include <QStringDecoder>

#include <cmath>
#include <limits>

ConfigError::ConfigError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

// ---- ConfigValue -------------------------------------------------------------------------

ConfigValue::ConfigValue(bool b) : m_kind(Bool), m_bool(b), m_int(b ? 1 : 0) {}
ConfigValue::ConfigValue(int i) : m_kind(Int), m_int(i) {}
ConfigValue::ConfigValue(qint64 i) : m_kind(Int), m_int(i) {}
ConfigValue::ConfigValue(double d) : m_kind(Real), m_real(d) {}
ConfigValue::ConfigValue(const QString &s) : m_kind(Text), m_text(s) {}
ConfigValue::ConfigValue(const char *s) : m_kind(Text), m_text(QString::fromUtf8(s)) {}
ConfigValue::ConfigValue(const QList<ConfigValue> &list)
    : m_kind(List), m_list(std::make_shared<const QList<ConfigValue>>(list))
{
}
ConfigValue::ConfigValue(std::initializer_list<ConfigValue> list)
    : m_kind(List), m_list(std::make_shared<const QList<ConfigValue>>(list))
{
}
ConfigValue::ConfigValue(const ConfigEnumMember &member) : m_kind(Enum), m_enum(member) {}
ConfigValue::ConfigValue(const QColor &color) : m_kind(Color), m_color(color) {}

ConfigValue ConfigValue::fromMap(const QList<ConfigMapEntry> &entries)
{
    ConfigValue v;
    v.m_kind = Map;
    v.m_map = std::make_shared<const QList<ConfigMapEntry>>(entries);
    return v;
}

double ConfigValue::toReal() const
{
    switch (m_kind) {
    case Bool: return m_bool ? 1.0 : 0.0;
    case Int: return double(m_int);
    case Real: return m_real;
    default: return 0.0;
    }
}

const QList<ConfigValue> &ConfigValue::toList() const
{
    static const QList<ConfigValue> empty;
    return m_list ? *m_list : empty;
}

const QList<ConfigMapEntry> &ConfigValue::toMap() const
{
    static const QList<ConfigMapEntry> empty;
    return m_map ? *m_map : empty;
}

ConfigValue ConfigValue::member(const QString &key) const
{
    for (const auto &e : toMap())
        if (e.first == key)
            return e.second;
    return {};
}

bool ConfigValue::hasMember(const QString &key) const
{
    for (const auto &e : toMap())
        if (e.first == key)
            return true;
    return false;
}

ConfigValue ConfigValue::withMember(const QString &key, const ConfigValue &value) const
{
    QList<ConfigMapEntry> entries = toMap();
    bool found = false;
    for (auto &e : entries) {
        if (e.first == key) {
            e.second = value;
            found = true;
            break;
        }
    }
    if (!found)
        entries.append({key, value});
    return fromMap(entries);
}

bool ConfigValue::isFalsy() const
{
    switch (m_kind) {
    case Null: return true;
    case Bool: return !m_bool;
    case Int: return m_int == 0;
    case Real: return m_real == 0.0;
    case Text: return m_text.isEmpty();
    case List: return toList().isEmpty();
    case Map: return toMap().isEmpty();
    default: return false;
    }
}

static bool numbersEqual(const ConfigValue &a, const ConfigValue &b)
{
    if (a.kind() != ConfigValue::Real && b.kind() != ConfigValue::Real)
        return a.toInt() == b.toInt(); // bool keeps 0/1 in its integer too
    return a.toReal() == b.toReal();
}

bool ConfigValue::operator==(const ConfigValue &o) const
{
    if (isNumber() && o.isNumber())
        return numbersEqual(*this, o);
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case Null: return true;
    case Text: return m_text == o.m_text;
    case List: return toList() == o.toList();
    case Map: {
        const auto &a = toMap();
        const auto &b = o.toMap();
        if (a.size() != b.size())
            return false;
        for (const auto &e : a)
            if (!o.hasMember(e.first) || o.member(e.first) != e.second)
                return false;
        return true;
    }
    case Enum: return m_enum == o.m_enum;
    case Color: return m_color == o.m_color;
    default: return false;
    }
}

static int compareValues(const ConfigValue &a, const ConfigValue &b, const char *op)
{
    if (a.isNumber() && b.isNumber()) {
        if (a.kind() != ConfigValue::Real && b.kind() != ConfigValue::Real)
            return a.toInt() < b.toInt() ? -1 : (a.toInt() == b.toInt() ? 0 : 1);
        const double x = a.toReal(), y = b.toReal();
        if (std::isnan(x) || std::isnan(y))
            return 2; // unordered: every comparison is false
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    if (a.isText() && b.isText())
        return a.toText().compare(b.toText());
    throw ConfigError(ConfigError::Type,
                      QStringLiteral("'%1' not supported between instances of '%2' and '%3'")
                          .arg(QLatin1String(op), a.typeName(), b.typeName()));
}

bool ConfigValue::lessThan(const ConfigValue &a, const ConfigValue &b)
{
    const int c = compareValues(a, b, "<");
    return c != 2 && c < 0;
}

bool ConfigValue::lessOrEqual(const ConfigValue &a, const ConfigValue &b)
{
    const int c = compareValues(a, b, "<=");
    return c != 2 && c <= 0;
}

QString ConfigValue::typeName() const
{
    switch (m_kind) {
    case Null: return QStringLiteral("NoneType");
    case Bool: return QStringLiteral("bool");
    case Int: return QStringLiteral("int");
    case Real: return QStringLiteral("float");
    case Text: return QStringLiteral("str");
    case List: return QStringLiteral("list");
    case Map: return QStringLiteral("dict");
    case Enum: return m_enum.type ? m_enum.type->name() : QStringLiteral("Enum");
    case Color: return QStringLiteral("QColor");
    }
    return {};
}

// Shortest text that reads back as the same double, with at least one digit after the point.
static QString realText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // "d.ddde±x" in the shortest round-trip form, then laid out as Python's repr does.
    const QString sci = QString::number(d, 'e', QLocale::FloatingPointShortest);
    const int ePos = int(sci.indexOf(QLatin1Char('e')));
    QString mant = sci.left(ePos);
    const int exp = sci.mid(ePos + 1).toInt();
    const bool neg = mant.startsWith(QLatin1Char('-'));
    if (neg)
        mant.remove(0, 1);
    QString digits = mant;
    digits.remove(QLatin1Char('.'));
    QString out;
    if (exp < -4 || exp >= 16) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QStringLiteral("e%1%2").arg(exp < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                   .arg(std::abs(exp), 2, 10, QLatin1Char('0'));
    } else if (exp < 0) {
        out = QStringLiteral("0.") + QString(-exp - 1, QLatin1Char('0')) + digits;
    } else {
        const int intDigits = exp + 1;
        if (digits.size() <= intDigits)
            out = digits + QString(intDigits - digits.size(), QLatin1Char('0')) + QStringLiteral(".0");
        else
            out = digits.left(intDigits) + QLatin1Char('.') + digits.mid(intDigits);
    }
    return neg ? QLatin1Char('-') + out : out;
}

QString ConfigValue::toString() const
{
    if (m_kind == Text)
        return m_text;
    return repr();
}

QString ConfigValue::repr() const
{
    switch (m_kind) {
    case Null: return QStringLiteral("None");
    case Bool: return m_bool ? QStringLiteral("True") : QStringLiteral("False");
    case Int: return QString::number(m_int);
    case Real:
        if (std::isnan(m_real)) return QStringLiteral("nan");
        if (std::isinf(m_real)) return m_real > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        return realText(m_real);
    case Text: {
        QString s = m_text;
        s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    case List: {
        QStringList parts;
        for (const auto &v : toList())
            parts << v.repr();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Map: {
        QStringList parts;
        for (const auto &e : toMap())
            parts << ConfigValue(e.first).repr() + QStringLiteral(": ") + e.second.repr();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Enum:
        return m_enum.type ? m_enum.type->name() + QLatin1Char('.') + m_enum.type->memberName(m_enum.index)
                           : QStringLiteral("<enum>");
    case Color: return m_color.name(QColor::HexArgb);
    }
    return {};
}

// ---- ConfigEnumType ------------------------------------------------------------------------

ConfigEnumType::ConfigEnumType(const QString &name, const QStringList &memberNames,
                               const QList<ConfigValue> &values)
    : m_name(name), m_names(memberNames), m_values(values)
{
}

QList<ConfigValue> ConfigEnumType::members() const
{
    QList<ConfigValue> out;
    for (int i = 0; i < count(); ++i)
        out << ConfigValue(member(i));
    return out;
}

int ConfigEnumType::indexOfValue(const ConfigValue &value) const
{
    for (int i = 0; i < count(); ++i) {
        const ConfigValue &v = m_values.at(i);
        if (v.kind() == value.kind() || (v.isNumber() && value.isNumber())) {
            if (v == value)
                return i;
        }
    }
    return -1;
}

// ---- JSON reader ---------------------------------------------------------------------------

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

class JsonReader
{
public:
    explicit JsonReader(const QString &text) : s(text) {}

    ConfigValue document()
    {
        skipSpace();
        ConfigValue v = value(0);
        skipSpace();
        if (pos != s.size())
            fail("Extra data");
        return v;
    }

private:
    const QString &s;
    qsizetype pos = 0;

    [[noreturn]] void fail(const char *what)
    {
        throw ConfigError(ConfigError::InvalidValue,
                          QStringLiteral("%1: char %2").arg(QLatin1String(what)).arg(pos));
    }

    void skipSpace()
    {
        while (pos < s.size()) {
            const QChar c = s.at(pos);
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                ++pos;
            else
                break;
        }
    }

    bool take(QLatin1StringView word)
    {
        if (QStringView(s).mid(pos).startsWith(word)) {
            pos += word.size();
            return true;
        }
        return false;
    }

    ConfigValue value(int depth)
    {
        if (depth > 512)
            fail("Nesting too deep");
        if (pos >= s.size())
            fail("Expecting value");
        const QChar c = s.at(pos);
        if (c == QLatin1Char('{'))
            return object(depth);
        if (c == QLatin1Char('['))
            return array(depth);
        if (c == QLatin1Char('"'))
            return ConfigValue(string());
        if (take(QLatin1StringView("null")))
            return {};
        if (take(QLatin1StringView("true")))
            return ConfigValue(true);
        if (take(QLatin1StringView("false")))
            return ConfigValue(false);
        if (take(QLatin1StringView("NaN")))
            return ConfigValue(std::numeric_limits<double>::quiet_NaN());
        if (take(QLatin1StringView("Infinity")))
            return ConfigValue(std::numeric_limits<double>::infinity());
        if (take(QLatin1StringView("-Infinity")))
            return ConfigValue(-std::numeric_limits<double>::infinity());
        if (c == QLatin1Char('-') || isDigit(c))
            return number();
        fail("Expecting value");
    }

    ConfigValue number()
    {
        const qsizetype start = pos;
        if (s.at(pos) == QLatin1Char('-'))
            ++pos;
        if (pos >= s.size() || !isDigit(s.at(pos)))
            fail("Expecting value");
        if (s.at(pos) == QLatin1Char('0'))
            ++pos;
        else
            while (pos < s.size() && isDigit(s.at(pos)))
                ++pos;
        bool isReal = false;
        if (pos + 1 < s.size() && s.at(pos) == QLatin1Char('.') && isDigit(s.at(pos + 1))) {
            isReal = true;
            pos += 1;
            while (pos < s.size() && isDigit(s.at(pos)))
                ++pos;
        }
        if (pos < s.size() && (s.at(pos) == QLatin1Char('e') || s.at(pos) == QLatin1Char('E'))) {
            qsizetype p = pos + 1;
            if (p < s.size() && (s.at(p) == QLatin1Char('+') || s.at(p) == QLatin1Char('-')))
                ++p;
            if (p < s.size() && isDigit(s.at(p))) {
                isReal = true;
                pos = p;
                while (pos < s.size() && isDigit(s.at(pos)))
                    ++pos;
            }
        }
        const QString text = s.mid(start, pos - start);
        if (!isReal) {
            bool ok = false;
            const qint64 i = text.toLongLong(&ok);
            if (ok)
                return ConfigValue(i);
        }
        return ConfigValue(text.toDouble());
    }

    QString string()
    {
        ++pos; // opening quote
        QString out;
        while (true) {
            if (pos >= s.size())
                fail("Unterminated string");
            const QChar c = s.at(pos++);
            if (c == QLatin1Char('"'))
                return out;
            if (c.unicode() < 0x20)
                fail("Invalid control character");
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (pos >= s.size())
                fail("Unterminated string");
            const QChar e = s.at(pos++);
            switch (e.unicode()) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                if (pos + 4 > s.size())
                    fail("Invalid \\uXXXX escape");
                bool ok = false;
                const ushort code = s.mid(pos, 4).toUShort(&ok, 16);
                if (!ok)
                    fail("Invalid \\uXXXX escape");
                pos += 4;
                out += QChar(code);
                break;
            }
            default: fail("Invalid \\escape");
            }
        }
    }

    ConfigValue array(int depth)
    {
        ++pos;
        QList<ConfigValue> items;
        skipSpace();
        if (pos < s.size() && s.at(pos) == QLatin1Char(']')) {
            ++pos;
            return ConfigValue(items);
        }
        while (true) {
            skipSpace();
            items << value(depth + 1);
            skipSpace();
            if (pos >= s.size())
                fail("Expecting ',' delimiter");
            const QChar c = s.at(pos++);
            if (c == QLatin1Char(']'))
                return ConfigValue(items);
            if (c != QLatin1Char(','))
                fail("Expecting ',' delimiter");
        }
    }

    ConfigValue object(int depth)
    {
        ++pos;
        QList<ConfigMapEntry> entries;
        skipSpace();
        if (pos < s.size() && s.at(pos) == QLatin1Char('}')) {
            ++pos;
            return ConfigValue::fromMap(entries);
        }
        while (true) {
            skipSpace();
            if (pos >= s.size() || s.at(pos) != QLatin1Char('"'))
                fail("Expecting property name enclosed in double quotes");
            const QString key = string();
            skipSpace();
            if (pos >= s.size() || s.at(pos) != QLatin1Char(':'))
                fail("Expecting ':' delimiter");
            ++pos;
            skipSpace();
            const ConfigValue v = value(depth + 1);
            bool replaced = false;
            for (auto &e : entries) {
                if (e.first == key) {
                    e.second = v;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                entries.append({key, v});
            skipSpace();
            if (pos >= s.size())
                fail("Expecting ',' delimiter");
            const QChar c = s.at(pos++);
            if (c == QLatin1Char('}'))
                return ConfigValue::fromMap(entries);
            if (c != QLatin1Char(','))
                fail("Expecting ',' delimiter");
        }
    }
};

void writeString(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

void writeValue(QString &out, const ConfigValue &v, int indent, int level)
{
    const QString pad(indent * (level + 1), QLatin1Char(' '));
    const QString closePad(indent * level, QLatin1Char(' '));
    switch (v.kind()) {
    case ConfigValue::Null: out += QStringLiteral("null"); return;
    case ConfigValue::Bool: out += v.toBool() ? QStringLiteral("true") : QStringLiteral("false"); return;
    case ConfigValue::Int: out += QString::number(v.toInt()); return;
    case ConfigValue::Real: out += realText(v.toReal()); return;
    case ConfigValue::Text: writeString(out, v.toText()); return;
    case ConfigValue::List: {
        const auto &items = v.toList();
        if (items.isEmpty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QStringLiteral("[\n");
        for (qsizetype i = 0; i < items.size(); ++i) {
            out += pad;
            writeValue(out, items.at(i), indent, level + 1);
            out += i + 1 < items.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += closePad + QLatin1Char(']');
        return;
    }
    case ConfigValue::Map: {
        const auto &entries = v.toMap();
        if (entries.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        out += QStringLiteral("{\n");
        for (qsizetype i = 0; i < entries.size(); ++i) {
            out += pad;
            writeString(out, entries.at(i).first);
            out += QStringLiteral(": ");
            writeValue(out, entries.at(i).second, indent, level + 1);
            out += i + 1 < entries.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += closePad + QLatin1Char('}');
        return;
    }
    case ConfigValue::Enum:
    case ConfigValue::Color:
        throw ConfigError(ConfigError::Type,
                          QStringLiteral("Object of type %1 is not JSON serializable").arg(v.typeName()));
    }
}

} // namespace

ConfigValue parseConfigJson(const QByteArray &utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        throw ConfigError(ConfigError::InvalidValue, QStringLiteral("Unexpected UTF-8 BOM"));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(utf8);
    if (decoder.hasError())
        throw ConfigError(ConfigError::InvalidValue, QStringLiteral("Text is not UTF-8"));
    JsonReader reader(text);
    return reader.document();
}

QByteArray writeConfigJson(const ConfigValue &value, int indent)
{
    QString out;
    writeValue(out, value, indent, 0);
    return out.toUtf8();
}
