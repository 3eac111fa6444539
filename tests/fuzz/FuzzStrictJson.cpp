// The strict JSON reader: what it reads, it writes back as text that reads to the same value; its
// check fails where it fails, with the same message.
#include "wire/StrictJson.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    StrictJson::Json value;
    // Checking without building fails exactly where reading does.
    std::string checked;
    try {
        StrictJson::check(bytes);
    } catch (const StrictJson::Error &error) {
        checked = error.what();
    }
    try {
        value = StrictJson::parse(bytes);
    } catch (const StrictJson::Error &error) {
        if (checked != error.what())
            std::abort();
        return 0;
    }
    if (!checked.empty())
        std::abort();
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
