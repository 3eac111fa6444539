// Stamps and days as the phone writes them: what reads, written again in local time, reads to the
// same instant.
#include "wire/AppleFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool zone = [] {
        // a zone whose old offsets have seconds, and daylight saving as well
        ::setenv("TZ", "Africa/Monrovia", 1);
        ::tzset();
        return true;
    }();
    (void)zone;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto instant = AppleFormat::stampParser().parse(text)) {
        const std::string written = AppleFormat::stampParser().format(*instant);
        // (an offset can carry an instant into a year of five digits, or before the year 0)
        const bool fourDigitYear = written.size() == 25 || written.size() == 27;
        auto again = AppleFormat::stampParser().parse(written);
        if (fourDigitYear && (!again || *again != *instant))
            std::abort();
    }
    if (auto start = AppleFormat::dayParser().parse(text)) {
        if (AppleFormat::dayParser().format(*start) != text)
            std::abort();
    }
    return 0;
}
