#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text rules of the stored health data.
namespace cindervale::text
{

// The text when present, else the fallback (the empty text by default).
inline std::string_view valueOr(const std::optional<std::string> &text,
                                std::string_view fallback = {})
{
    return text ? std::string_view(*text) : fallback;
}

// The first ten user-perceived characters: the date of a stamp as the sender wrote it.
std::string_view dayOf(std::string_view stamp);

// The "%g" text of a number (six significant digits, "." whatever the locale).
std::string canonicalNumber(double value);

// A number cut to six significant digits (its "%g" text read back) together with that text: the
// stored value and value text of a numeric record.
double truncatedNumber(double value, std::string &text);

// The text between double quotes, with backslash escapes for quotes, backslashes, control
// characters and white space other than the ASCII blank (so a no-break space shows).
std::string debugForm(std::string_view text);

} // namespace cindervale::text
