#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// Equality of two UTF-8 texts as Unicode strings: canonically equivalent texts (a precomposed
// letter and the same letter with a combining mark) are equal.
bool canonicallyEqual(std::string_view a, std::string_view b);
inline bool canonicallyEqual(const std::string &a, const std::string &b)
{
    return canonicallyEqual(std::string_view(a), std::string_view(b));
}
// Both missing, or both present and canonically equal.
bool canonicallyEqual(const std::optional<std::string> &a, const std::optional<std::string> &b);

} // namespace cindervale
