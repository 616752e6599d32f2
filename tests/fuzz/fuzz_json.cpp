// The ordered JSON reader: any text is read or refused without a fault, and what it reads comes
// back unchanged through both writers.

#include "FuzzCheck.h"
#include "json/JsonValue.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<JsonValue> value = JsonValue::parse(text, &error);
    if (!value) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    // Compared by their compact text, as NaN (which the reader takes, like Python's) equals nothing.
    const QString compact = value->dump();
    for (const QByteArray &written : {compact.toUtf8(), value->dumpIndented(2).toUtf8()}) {
        const std::optional<JsonValue> again = JsonValue::parse(written);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->dump() == compact);
    }
    return 0;
}
