#pragma once

// Wire text: the ordered JSON value (json/JsonValue.h, whose dump() writes the wire form) and the
// encodings that requests, the error log and the ciphers use. QJsonObject sorts its keys, so it is
// never used for wire text.

#include "json/JsonValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace wire {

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
