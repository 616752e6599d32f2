/*
 * Stores a configuration value as a kind tag plus one field per representation, and compares,
 * prints and converts such values to and from JSON. The constructors and fromMap() set the tag and
 * the matching field; comparison and printing pick the field by the tag. Lists and maps sit behind
 * shared pointers to const data, so copies share them and withMember() builds a new value. Reading
 * goes from a check of the bytes through the JSON parser to fromJson(), and writing goes back
 * through toJson().
 */
#include "kit/config/config_value.h"

#include "json/JsonValue.h"

#include <QStringDecoder>

#include <cmath>

ConfigError::ConfigError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

// ---- ConfigValue -------------------------------------------------------------------------

ConfigValue::ConfigValue(bool b) : m_kind(Bool), m_bool(b), m_int(b ? 1 : 0) {}
ConfigValue::ConfigValue(int i) : m_kind(Int), m_int(i) {}
ConfigValue::ConfigValue(qint64 i) : m_kind(Int), m_int(i) {}
// m_int stays 0 here: toInt() on 2.5 gives 0, not 2, so mixed numbers are read with toReal().
ConfigValue::ConfigValue(double d) : m_kind(Real), m_real(d) {}
ConfigValue::ConfigValue(const QString &s) : m_kind(Text), m_text(s) {}
// Needed beside the QString overload: without it a string literal would become true, because the
// built-in conversion from pointer to bool wins over the one to QString.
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

// The entries are kept as given, with no check for repeated keys. Lookups stop at the first match,
// so each key should come once.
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
    // Static, so that the returned reference stays valid for a value of another kind. A reference
    // into m_list lasts only while some value still holds that list.
    static const QList<ConfigValue> empty;
    return m_list ? *m_list : empty;
}

const QList<ConfigMapEntry> &ConfigValue::toMap() const
{
    static const QList<ConfigMapEntry> empty;
    return m_map ? *m_map : empty;
}

// A missing key and a key stored with null both give null; hasMember() tells them apart.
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
    // Works on a copy because the map behind m_map may be shared with other values. A value that
    // is not a map starts empty and comes out as a map with this one key.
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

// Enumeration members and colours are not falsy, not even a member whose own value is 0. Neither
// is NaN, which is unequal to 0.0.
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

// Whole numbers are compared as 64-bit integers because a double cannot tell 9007199254740993 from
// 9007199254740992. Once one side is Real both go through double, so true equals 1.0. NaN equals
// nothing, itself included.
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
        // Order does not count: with equal sizes and distinct keys it is enough to find each entry
        // in the other map. Without hasMember(), {a: null} and {b: null} would match, since
        // member() gives null for the missing key.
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

// Gives a negative number, zero or a positive one for the order of a and b, and 2 for numbers with
// a NaN among them. Two nulls or two lists throw, although they can be tested for equality.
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
    // The 2 of a NaN pair must not count as an order. A text comparison may give 2 as well, but
    // there it means greater, so the answer is false either way.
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
        return json::floatText(m_real);
    case Text: {
        QString s = m_text;
        // Backslashes are doubled first; in the other order the backslash put before a quote would
        // be doubled too.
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

// Each member points back to this object, and equality compares that address. The type must
// therefore outlive its members, and members of a copied type differ from those of the original.
QList<ConfigValue> ConfigEnumType::members() const
{
    QList<ConfigValue> out;
    for (int i = 0; i < count(); ++i)
        out << ConfigValue(member(i));
    return out;
}

// The first match in declaration order wins. Numbers match across kinds: with the values 0 and 1,
// both true and 1.0 find index 1, while the text "1" finds none.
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

// ---- JSON file ----------------------------------------------------------------------------

static ConfigValue fromJson(const JsonValue &v)
{
    switch (v.type()) {
    case JsonValue::Type::Null: return {};
    case JsonValue::Type::Bool: return ConfigValue(v.toBool());
    case JsonValue::Type::Int: return ConfigValue(v.toInt());
    case JsonValue::Type::Double: return ConfigValue(v.toDouble());
    case JsonValue::Type::String: return ConfigValue(v.toString());
    case JsonValue::Type::Array: {
        QList<ConfigValue> items;
        for (const JsonValue &item : v.items())
            items << fromJson(item);
        // Parentheses matter: braces would choose the initializer_list constructor and make the
        // list the single entry of another list.
        return ConfigValue(items);
    }
    case JsonValue::Type::Object: {
        QList<ConfigMapEntry> entries;
        for (const JsonValue::Member &m : v.members())
            entries.append({m.first, fromJson(m.second)});
        return ConfigValue::fromMap(entries);
    }
    }
    return {};
}

static JsonValue toJson(const ConfigValue &v)
{
    switch (v.kind()) {
    case ConfigValue::Null: return {};
    case ConfigValue::Bool: return JsonValue(v.toBool());
    case ConfigValue::Int: return JsonValue(v.toInt());
    case ConfigValue::Real: return JsonValue(v.toReal());
    case ConfigValue::Text: return JsonValue(v.toText());
    case ConfigValue::List: {
        JsonValue items = JsonValue::array();
        for (const ConfigValue &item : v.toList())
            items.append(toJson(item));
        return items;
    }
    case ConfigValue::Map: {
        JsonValue members = JsonValue::object();
        for (const ConfigMapEntry &e : v.toMap())
            members.insert(e.first, toJson(e.second));
        return members;
    }
    case ConfigValue::Enum:
    case ConfigValue::Color:
        break;
    }
    // An enumeration member or colour at any depth ends the whole conversion here, so no partial
    // document is written.
    throw ConfigError(ConfigError::Type,
                      QStringLiteral("Object of type %1 is not JSON serializable").arg(v.typeName()));
}

ConfigValue parseConfigJson(const QByteArray &utf8)
{
    // The reader takes bad UTF-8 as replacement characters; the configuration refuses it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder call returns a lazy result; converting it to QString runs the decoding, so
    // hasError() must come after this line. Being stateless, the decoder counts a sequence cut off
    // at the end as an error instead of waiting for more bytes. The parser below still reads the
    // original bytes.
    const QString decoded = decoder(utf8);
    if (decoder.hasError())
        throw ConfigError(ConfigError::InvalidValue, QStringLiteral("Text is not UTF-8"));
    QString error;
    const std::optional<JsonValue> doc = JsonValue::parse(utf8, &error);
    if (!doc)
        throw ConfigError(ConfigError::InvalidValue, error);
    return fromJson(*doc);
}

QByteArray writeConfigJson(const ConfigValue &value, int indent)
{
    return toJson(value).dumpIndented(indent).toUtf8();
}
