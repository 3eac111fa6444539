#pragma once

#include "platform/Utf8Text.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Text rules of the stored health data.
namespace cindervale::text
{

// Hashes a text and a view of it alike, so that a map keyed by texts is looked up by views.
struct Hash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept
    {
        return std::hash<std::string_view>{}(s);
    }
};
template <class Value> using Map = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;

// The text when present, else the fallback (the empty text by default).
inline std::string_view valueOr(const std::optional<std::string> &text,
                                std::string_view fallback = {})
{
    return text ? std::string_view(*text) : fallback;
}

// The first ten characters: the date of a stamp as the sender wrote it.
inline std::string_view dayOf(std::string_view stamp)
{
    return utf8::firstCharacters(stamp, 10);
}

// What SQL's substr(text, first + 1, count) gives: up to `count` characters from character
// `first`, counted in UTF-8 characters as SQLite counts them and ending at the first NUL, so that
// C++ cuts a stored text exactly as SQL does. `characters`, when given, receives how many
// characters the result holds.
std::string_view sqlSubstr(std::string_view text, std::size_t first, std::size_t count,
                           std::size_t *characters = nullptr);

// The "%g" text of a number (six significant digits, "." whatever the locale).
std::string canonicalNumber(double value);

// A number cut to six significant digits (its "%g" text read back) together with that text: the
// stored value and value text of a numeric record.
double truncatedNumber(double value, std::string &text);

// The text between double quotes, with backslash escapes for quotes, backslashes, control
// characters and white space other than the ASCII blank (so a no-break space shows).
std::string debugForm(std::string_view text);

} // namespace cindervale::text
