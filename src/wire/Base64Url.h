#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cindervale::base64url
{

// URL-safe alphabet, no padding: 32 bytes give 43 characters.
std::string encode(std::string_view bytes);

// Accepts the URL-safe and the standard alphabet, with or without trailing "="; anything else
// (blanks and line breaks included) gives nullopt.
std::optional<std::string> decode(std::string_view text);

} // namespace cindervale::base64url
