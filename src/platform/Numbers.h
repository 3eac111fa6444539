#pragma once

#include <optional>
#include <string_view>

namespace cindervale
{

// A decimal integer as protocol texts write it: digits with an optional leading sign and nothing
// else (no blanks, no empty text); none when it does not fit in 64 bits.
std::optional<long long> parseInteger(std::string_view text);

} // namespace cindervale
