#pragma once

// Reading the keys of creation records and clips. A missing key, and one whose value is NULL in
// the database or null in JSON, gives a default and a console note, so that a card is always
// complete.

#include "json/JsonValue.h"

#include <QString>

namespace records {

// The creation record states.
enum Status { Creating = 1, Succeeded = 2, Failed = 3 };

// A value as text: strings as they are, integers in decimal, reals in the shortest form that
// reads back the same ("87.0", "8.5"), true/false as "True"/"False", anything else as JSON.
QString textForm(const JsonValue &v);

// `key` of `record` as text; "" when missing or null (noted).
QString text(const JsonValue &record, const QString &key);
// `key` of `record`; `fallback` when missing or null (noted).
JsonValue value(const JsonValue &record, const QString &key, const JsonValue &fallback);
// The record's status: 1 when missing (the record of a job the list has not read yet); a value
// that is not a whole number of 1 to 3 gives 0.
int status(const JsonValue &record);
// A clip's rating as a number for ordering: numbers as they are, numeric text read, else 0.
double ratingOrder(const JsonValue &rating);

} // namespace records
