#pragma once

// Wire text: an ordered JSON value and its writer, float text, and the encodings that requests,
// the error log and the ciphers use. QJsonObject sorts its keys, so it is never used for wire text.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <QMetaType>

#include <memory>
#include <optional>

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
    bool contains(const QString &key) const;
    void remove(const QString &key);
    const JsonValue &operator[](const QString &key) const; // null value when absent
    JsonValue *find(const QString &key);
    const QList<Member> &members() const;
    QStringList keys() const;

    // The documented wire form: ", " and ": ", non-ASCII as lower-case \uXXXX, shortest floats.
    QString dump() const;
    QByteArray dumpUtf8() const { return dump().toUtf8(); }

    // Parses JSON text keeping member order; nullopt on malformed input.
    static std::optional<JsonValue> parse(const QByteArray &text, QString *error = nullptr);

    QJsonValue toQJson() const;
    static JsonValue fromQJson(const QJsonValue &v);
    QVariant toVariant() const;

    bool operator==(const JsonValue &o) const;
    bool operator!=(const JsonValue &o) const { return !(*this == o); }

private:
    void detachContainer();

    Type m_type = Type::Null;
    qint64 m_int = 0;
    double m_double = 0;
    QString m_string;
    std::shared_ptr<QList<JsonValue>> m_items;  // copy-on-write
    std::shared_ptr<QList<Member>> m_members;   // copy-on-write
};

namespace wire {

// Python-style float text: shortest round-trip digits, at least one digit after the point
// ("30.0"), exponent form below 1e-4 and from 1e16 on ("1e+16", "1e-05").
QString floatText(double d);

// A JSON string literal with the escapes of the wire form.
QString quoteString(const QString &s);

// Form body (application/x-www-form-urlencoded): text as is, integers in decimal, booleans
// "True"/"False", null fields left out; names and values encoded with formEncode.
struct FormField
{
    QString name;
    QVariant value; // QString, integer, bool, double, or invalid/null for "leave out"
};
using Form = QList<FormField>;
QString formValueText(const QVariant &value, bool *present = nullptr);
QByteArray encodeForm(const Form &fields);

// Percent-encodings. All keep A-Z a-z 0-9 "_" "." "-" "~" and write others as %XX (upper case).
QByteArray percentEncodeKeepSlash(const QByteArray &utf8); // also keeps "/"
QByteArray percentEncodeStrict(const QByteArray &utf8);    // keeps nothing more
QByteArray formEncode(const QByteArray &utf8);             // strict, and a space becomes "+"

// Decoding that skips characters outside the Base64 alphabet, stops after complete padding and
// refuses a wrong amount of padding or non-ASCII input.
std::optional<QByteArray> base64DecodeLenient(const QByteArray &text);

} // namespace wire
Q_DECLARE_METATYPE(JsonValue)
