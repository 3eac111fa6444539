#pragma once

#include <optional>
#include <string_view>

namespace cindervale
{

// The number a whole text spells in the C locale ("." as the decimal point, whatever the
// process's locale): decimal or exponent form, a sign, inf and nan. A value too large reads as
// infinity and one too small as zero or a subnormal. Nothing when any part of the text is left
// over, or when it starts with white space.
std::optional<double> readCNumber(std::string_view text);

} // namespace cindervale
