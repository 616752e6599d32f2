/*
 * Reads single fields of records and clips without ever failing on their type. text() goes through
 * value(), which supplies and traces the default, and then through textForm().
 */
#include "records/RecordFields.h"

#include "log/Trace.h"

#include <cmath>

namespace records {

QString textForm(const JsonValue &v)
{
    switch (v.type()) {
    case JsonValue::Type::String: return v.toString();
    case JsonValue::Type::Int: return QString::number(v.toInt());
    case JsonValue::Type::Double: return json::floatText(v.toDouble());
    case JsonValue::Type::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case JsonValue::Type::Null: return QStringLiteral("None");
    default: return v.dump();
    }
}

JsonValue value(const JsonValue &record, const QString &key, const JsonValue &fallback)
{
    // Only missing and null fall back; false, 0 and "" are returned as they are.
    if (record.isObject()) {
        const JsonValue v = record[key];
        if (!v.isNull())
            return v;
    }
    trace(QStringLiteral("记录缺少字段"), key, QStringLiteral("，使用默认值"));
    return fallback;
}

QString text(const JsonValue &record, const QString &key)
{
    return textForm(value(record, key, QString(QLatin1String(""))));
}

int status(const JsonValue &record)
{
    if (!record.isObject() || !record.contains(QStringLiteral("status")))
        return Creating;
    const JsonValue v = record[QStringLiteral("status")];
    // A status that is present but null or text gives 0, unlike a missing one.
    if (!v.isNumber())
        return 0;
    const double d = v.toDouble();
    // 2.0 gives 2, while 2.5 and 7 give 0.
    return d == 1 || d == 2 || d == 3 ? int(d) : 0;
}

double ratingOrder(const JsonValue &rating)
{
    // NaN becomes 0 because it compares false with everything and would break a sort.
    if (rating.isNumber())
        return std::isnan(rating.toDouble()) ? 0 : rating.toDouble();
    bool ok = false;
    const double d = rating.toString().trimmed().toDouble(&ok);
    return ok && !std::isnan(d) ? d : 0;
}

} // namespace records
