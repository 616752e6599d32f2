// One packet of the local service's progress pipe: any bytes are a message, dropped or refused,
// without a fault.

#include "FuzzCheck.h"
#include "service/FrontendListener.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray packet = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const PipePacket decoded = decodePipePacket(packet);
    switch (decoded.kind) {
    case PipePacket::Malformed:
        FUZZ_CHECK(!decoded.error.isEmpty());
        break;
    case PipePacket::Message:
        FUZZ_CHECK(!decoded.text.isNull());
        break;
    case PipePacket::Dropped:
        FUZZ_CHECK(decoded.message.isEmpty());
        break;
    }
    return 0;
}
