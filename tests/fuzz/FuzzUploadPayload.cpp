// The upload decoder: its fast reader must take exactly what the strict reader takes, and read it
// the same way.
#include "wire/IngestPayload.h"
#include "wire/StrictJson.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view json(reinterpret_cast<const char *>(data), size);
    std::optional<std::string> strict;
    try {
        IngestPayload payload;
        from_json(StrictJson::parse(json), payload);
        strict = payload.encode();
    } catch (const ReceiverError &) {
    }
    std::optional<std::string> decoded;
    try {
        decoded = IngestPayload::decode(json).encode();
    } catch (const ReceiverError &) {
    }
    if (strict != decoded)
        std::abort();
    return 0;
}
