// The ordered JSON reader: any text is read or refused without a fault, and what it reads comes
// back unchanged through the writer.

#include "FuzzCheck.h"
#include "wire/WireJson.h"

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
    const std::optional<JsonValue> again = JsonValue::parse(value->dumpUtf8());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *value);
    return 0;
}
