/*
 * Parses an optionally signed decimal integer: the sign is stripped, the digits are read by
 * from_chars into an unsigned 64-bit magnitude, and that magnitude is checked against the signed
 * range.
 */
#include "platform/Numbers.h"

#include <charconv>
#include <cstdint>

namespace cindervale
{

std::optional<long long> parseInteger(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A second sign, as in "+-5", is rejected here.
    if (s.empty() || s.front() == '+' || s.front() == '-')
        return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // The whole text must be digits ("12a" fails), and a magnitude above 64 unsigned bits fails
    // with result_out_of_range.
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    constexpr auto max = static_cast<unsigned long long>(INT64_MAX);
    if (negative) {
        if (magnitude > max + 1)
            return std::nullopt;
        // A magnitude of 2^63 cannot be negated as a long long, so INT64_MIN is returned directly.
        return magnitude == max + 1 ? INT64_MIN : -static_cast<long long>(magnitude);
    }
    if (magnitude > max)
        return std::nullopt;
    return static_cast<long long>(magnitude);
}

} // namespace cindervale
