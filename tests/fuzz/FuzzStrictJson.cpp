// The strict JSON reader: what it reads, it writes back as text that reads to the same value.
#include "wire/StrictJson.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    StrictJson::Json value;
    try {
        value = StrictJson::parse(bytes);
    } catch (const StrictJson::Error &) {
        return 0;
    }
    std::string text;
    try {
        text = StrictJson::dump(value);
    } catch (const StrictJson::Error &) {
        std::abort(); // it read the text, so it is valid UTF-8 and writes back
    }
    if (StrictJson::parse(text) != value)
        std::abort();
    return 0;
}
