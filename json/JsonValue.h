#pragma once

// An ordered JSON value with its reader and writers; Qt Core only. Objects keep their members in
// insertion order (QJsonObject sorts them, so it cannot be used where key order is part of a
// contract); large objects find their members through an index.
//
//   std::optional<JsonValue> v = JsonValue::parse(bytes, &error);
//   v->insert("b", 1);
//   v->dump();           // {"a": 1, "b": 1}: compact, non-ASCII as \uXXXX
//   v->dumpIndented(4);  // one member per line, non-ASCII as itself

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class JsonValue
{
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };
    using Member = QPair<QString, JsonValue>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : m_type(Type::Bool), m_int(b) {}
    JsonValue(int i) : m_type(Type::Int), m_int(i) {}
    JsonValue(qint64 i) : m_type(Type::Int), m_int(i) {}
    JsonValue(double d) : m_type(Type::Double), m_double(d) {}
    JsonValue(const QString &s) : m_type(Type::String), m_string(s) {}
    JsonValue(QString &&s) : m_type(Type::String), m_string(std::move(s)) {}
    JsonValue(const char *s) : m_type(Type::String), m_string(QString::fromUtf8(s)) {}

    static JsonValue array(const QList<JsonValue> &items = {});
    static JsonValue object(std::initializer_list<Member> members = {});

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isInt() const { return m_type == Type::Int; }
    bool isDouble() const { return m_type == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    bool toBool() const { return m_type == Type::Bool ? m_int != 0 : false; }
    qint64 toInt(qint64 fallback = 0) const;
    double toDouble(double fallback = 0) const;
    QString toString() const { return m_string; }

    // Arrays.
    int size() const;
    const JsonValue &at(int i) const;
    void append(const JsonValue &v);
    const QList<JsonValue> &items() const;

    // Objects keep insertion order; inserting an existing key replaces its value in place.
    void insert(const QString &key, const JsonValue &v);
    void insert(const QString &key, JsonValue &&v);
    // Room for `n` members (objects) or items (arrays) without growing.
    void reserve(qsizetype n);
    bool contains(const QString &key) const;
    void remove(const QString &key);
    const JsonValue &operator[](const QString &key) const; // null value when absent
    JsonValue *find(const QString &key);
    const QList<Member> &members() const;
    QStringList keys() const;

    // Compact: ", " and ": " as separators, non-ASCII as lower-case \uXXXX (surrogate pairs),
    // floats in shortest round-trip form with a digit after the point ("30.0").
    QString dump() const;
    QByteArray dumpUtf8() const { return dump().toUtf8(); }
    // One member or item per line, `indent` spaces per level, "," at line ends, ": " after names,
    // non-ASCII as itself, "{}" and "[]" for empty containers, no final line break.
    QString dumpIndented(int indent) const;

    // Parses JSON text (UTF-8) keeping member order; a repeated key keeps its first place and
    // takes the last value. NaN, Infinity and -Infinity are read as numbers. nullopt on malformed
    // input, with `error` saying what and where ("Expecting value: char 7").
    static std::optional<JsonValue> parse(const QByteArray &text, QString *error = nullptr);

    QJsonValue toQJson() const;
    static JsonValue fromQJson(const QJsonValue &v);
    QVariant toVariant() const;

    bool operator==(const JsonValue &o) const;
    bool operator!=(const JsonValue &o) const { return !(*this == o); }

private:
    friend class JsonReader;

    // Members in order, and once there are more than a few, an index: an open-addressing table of
    // member positions, with each member's key hash kept beside it.
    struct ObjectData
    {
        QList<Member> members;
        std::vector<quint64> hashes; // per member, while indexed
        std::vector<quint32> table;   // position + 1; 0 is free
        qsizetype indexOf(const QString &key) const;
        // Replaces the value of `key` in place, or appends the member.
        void put(QString &&key, JsonValue &&value);
        void rebuildIndex();

    private:
        bool indexed() const { return !table.empty(); }
        qsizetype find(const QString &key, quint64 hash, size_t *freeSlot) const;
        void fillTable();
    };

    void detachContainer();

    Type m_type = Type::Null;
    qint64 m_int = 0;
    double m_double = 0;
    QString m_string;
    std::shared_ptr<QList<JsonValue>> m_items; // copy-on-write
    std::shared_ptr<ObjectData> m_object;      // copy-on-write
};

Q_DECLARE_METATYPE(JsonValue)

namespace json {

// Shortest round-trip digits with at least one digit after the point ("30.0"), exponent form
// below 1e-4 and from 1e16 on ("1e+16", "1e-05"); "NaN", "Infinity", "-Infinity".
QString floatText(double d);

// A JSON string literal. With `asciiOnly`, every character outside printable ASCII is written as
// a lower-case \uXXXX escape; otherwise only control characters are.
QString quoteString(const QString &s, bool asciiOnly = true);

} // namespace json
