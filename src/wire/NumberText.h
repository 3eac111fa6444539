#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// The number a whole text spells in the C locale ("." as the decimal point, whatever the
// process's locale): decimal or exponent form, a sign, inf and nan. A value too large reads as
// infinity and one too small as zero or a subnormal. Nothing when any part of the text is left
// over, or when it starts with white space.
std::optional<double> readCNumber(std::string_view text);

} // namespace cindervale

namespace cindervale
{

// Number texts for people, the same whatever the process's locale: "," between thousands and "."
// as the decimal point. The summary, the MCP server and the app all write numbers this way.

// The integer with its thousands grouped: 12345 gives "12,345", -1234 gives "-1,234".
std::string grouped(std::int64_t n);

// x rounded as roundedInteger rounds it, with its thousands grouped however large it is: 1e19
// gives "10,000,000,000,000,000,000". Infinities give "inf" and "-inf", not-a-number "0".
std::string groupedRounded(double x);

// x with that many decimals, as C's "%.*f" writes it in the C locale (correctly rounded, an exact
// half going to the even digit): 60.5 with 0 digits gives "60", 72.46 with 1 gives "72.5".
std::string fixed(double x, int digits);

// x rounded to the nearest integer with halves away from zero; values beyond the 64-bit range are
// clamped to it, and a value that is not a number gives 0.
std::int64_t roundedInteger(double x);

} // namespace cindervale
