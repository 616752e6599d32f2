#pragma once

// Configuration values: the one dynamically typed value that validators, serializers, items and
// the store take and hand out (null, truth value, integer, real, text, list, insertion-ordered
// map, enumeration member, colour), the errors the store throws, and the reading and writing of
// the configuration file.

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class ConfigValue;
class ConfigEnumType;

// Error thrown by validators, serializers, items and the store.
class ConfigError : public std::runtime_error
{
public:
    enum Kind { InvalidValue, Type, OutOfRange, FileSystem };
    ConfigError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

// One member of an enumeration type; equal only to itself.
struct ConfigEnumMember
{
    const ConfigEnumType *type = nullptr;
    int index = -1;
    bool operator==(const ConfigEnumMember &o) const { return type == o.type && index == o.index; }
};

using ConfigMapEntry = QPair<QString, ConfigValue>;

class ConfigValue
{
public:
    enum Kind { Null, Bool, Int, Real, Text, List, Map, Enum, Color };

    ConfigValue() = default;
    ConfigValue(std::nullptr_t) {}
    ConfigValue(bool b);
    ConfigValue(int i);
    ConfigValue(qint64 i);
    ConfigValue(double d);
    ConfigValue(const QString &s);
    ConfigValue(const char *s);
    ConfigValue(const QList<ConfigValue> &list);
    ConfigValue(std::initializer_list<ConfigValue> list);
    ConfigValue(const ConfigEnumMember &member);
    ConfigValue(const QColor &color);

    static ConfigValue fromMap(const QList<ConfigMapEntry> &entries);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Null; }
    bool isNumber() const { return m_kind == Bool || m_kind == Int || m_kind == Real; }
    bool isText() const { return m_kind == Text; }
    bool isList() const { return m_kind == List; }
    bool isMap() const { return m_kind == Map; }
    bool isEnum() const { return m_kind == Enum; }
    bool isColor() const { return m_kind == Color; }

    bool toBool() const { return m_bool; }
    qint64 toInt() const { return m_int; }
    double toReal() const; // any number as double
    QString toText() const { return m_text; }
    QColor toColor() const { return m_color; }
    ConfigEnumMember toEnum() const { return m_enum; }
    const QList<ConfigValue> &toList() const;
    const QList<ConfigMapEntry> &toMap() const;

    // Map access (maps only): the value of `key`, or null.
    ConfigValue member(const QString &key) const;
    bool hasMember(const QString &key) const;
    // A copy of this map with `key` set (replaced in place, or appended).
    ConfigValue withMember(const QString &key, const ConfigValue &value) const;

    // Empty or false: null, false, zero, empty text, empty list or empty map.
    bool isFalsy() const;

    // Value equality: numbers by numeric value (true == 1), texts by characters, lists entry by
    // entry, maps by their members; an enumeration member equals only itself.
    bool operator==(const ConfigValue &other) const;
    bool operator!=(const ConfigValue &other) const { return !(*this == other); }
    // Order of numbers (and of texts); other pairs throw a type error.
    static bool lessThan(const ConfigValue &a, const ConfigValue &b);
    static bool lessOrEqual(const ConfigValue &a, const ConfigValue &b);

    // Readable text ("Dark" as Theme.DARK, lists as [a, 'b']).
    QString toString() const;
    QString repr() const;
    QString typeName() const;

private:
    Kind m_kind = Null;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_real = 0;
    QString m_text;
    QColor m_color;
    ConfigEnumMember m_enum;
    std::shared_ptr<const QList<ConfigValue>> m_list;
    std::shared_ptr<const QList<ConfigMapEntry>> m_map;
};

Q_DECLARE_METATYPE(ConfigValue)

// An enumeration type: member names in declaration order, each with its value.
class ConfigEnumType
{
public:
    ConfigEnumType(const QString &name, const QStringList &memberNames, const QList<ConfigValue> &values);
    QString name() const { return m_name; }
    int count() const { return int(m_names.size()); }
    ConfigEnumMember member(int index) const { return {this, index}; }
    QString memberName(int index) const { return m_names.value(index); }
    ConfigValue memberValue(int index) const { return m_values.value(index); }
    QList<ConfigValue> members() const;
    // The member whose value equals `value` exactly (texts case-sensitively); -1 when none.
    int indexOfValue(const ConfigValue &value) const;
    int indexOfName(const QString &name) const { return int(m_names.indexOf(name)); }

private:
    QString m_name;
    QStringList m_names;
    QList<ConfigValue> m_values;
};

// The configuration file's JSON, read and written with the ordered JSON of json/JsonValue.h.
// Reading keeps members in document order (a repeated key keeps its first place and takes the
// last value); NaN and Infinity are accepted. Throws ConfigError on bad input, including a
// leading byte-order mark and text that is not UTF-8.
ConfigValue parseConfigJson(const QByteArray &utf8);
// Writing: indent spaces per level, "," at line ends, ": " after names, non-ASCII as itself,
// "{}" and "[]" for empty containers, no final line break. Enumeration members and colours
// cannot be written and throw a type error.
QByteArray writeConfigJson(const ConfigValue &value, int indent = 4);
