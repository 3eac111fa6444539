#include "store/StoreText.h"

#include "platform/Utf8Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace cindervale::text
{

namespace
{

// Whole numbers of up to six digits, most of what is stored, are their own "%g" text: integer
// formatting gives it without the general path's cost.
bool smallWhole(double value)
{
    return std::fabs(value) < 1e6 && value == std::trunc(value) &&
           !(value == 0 && std::signbit(value));
}

// A number that "%g" writes without an exponent (its six significant digits from 1e-4 on and
// below 999999.5), as those digits and where the point goes: the general formatting costs
// several hundred instructions a number, and most measurements are such numbers. Empty when the
// rounding is too close to call in floating point: the general path then decides.
struct SixDigits
{
    std::int64_t digits = 0; // 100000 to 999999
    int scale = 0;           // the number is digits / 10^scale
    bool negative = false;
};

// Exact as doubles.
constexpr double kPowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

std::optional<SixDigits> sixDigits(double value)
{
    static constexpr double leading[] = {1e-4, 1e-3, 1e-2, 1e-1, 1, 1e1, 1e2, 1e3, 1e4, 1e5};
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 999999.5))
        return std::nullopt;
    // The power of ten of the leading digit, from -4 to 5; a guess one off at a boundary shows
    // in the digits below.
    int exponent = 5;
    while (exponent > -4 && magnitude < leading[exponent + 4])
        --exponent;
    SixDigits out;
    out.negative = value < 0;
    out.scale = 5 - exponent;
    // Exact powers of ten times a double: the product is off by at most 1e-10, which decides
    // the rounding unless its fraction is that close to one half.
    const double scaled = magnitude * kPowersOfTen[out.scale];
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6)
        return std::nullopt;
    out.digits = static_cast<std::int64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (out.digits == 1000000) {
        out.digits = 100000;
        --out.scale;
    }
    if (out.digits < 100000 || out.digits > 999999 || out.scale < 0)
        return std::nullopt;
    return out;
}

std::string written(const SixDigits &n)
{
    char digits[8];
    std::to_chars(digits, digits + sizeof digits, n.digits);
    // Trailing zeros of the fraction are not written, nor a point with nothing after it.
    const int point = 6 - n.scale; // digits before the point; 0 or less: "0." and zeros
    int last = 6;
    while (last > point && digits[last - 1] == '0')
        --last;
    char out[24];
    char *at = out;
    if (n.negative)
        *at++ = '-';
    if (point <= 0) {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, -point, '0');
        at = std::copy(digits, digits + last, at);
    } else {
        at = std::copy(digits, digits + point, at);
        if (last > point) {
            *at++ = '.';
            at = std::copy(digits + point, digits + last, at);
        }
    }
    return std::string(out, at);
}

std::string wholeForm(double value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    return std::string(buf, res.ptr);
}

std::string generalForm(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

} // namespace

std::string canonicalNumber(double value)
{
    if (smallWhole(value))
        return wholeForm(value);
    if (std::optional<SixDigits> n = sixDigits(value))
        return written(*n);
    return generalForm(value);
}

double truncatedNumber(double value, std::string &text)
{
    if (smallWhole(value)) {
        text = wholeForm(value);
        return value;
    }
    if (std::optional<SixDigits> n = sixDigits(value)) {
        text = written(*n);
        // Both exact doubles: the quotient is rounded once, as reading the text rounds it.
        const double back = static_cast<double>(n->digits) / kPowersOfTen[n->scale];
        return n->negative ? -back : back;
    }
    text = generalForm(value);
    double back = value;
    auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    return res.ec == std::errc() ? back : value;
}

std::string debugForm(std::string_view text)
{
    std::string out = "\"";
    out += utf8::escaped(text, true);
    out += '"';
    return out;
}

std::string_view sqlSubstr(std::string_view text, std::size_t first, std::size_t count,
                           std::size_t *characters)
{
    const std::size_t end = first + count;
    if (text.size() >= end &&
        std::all_of(text.begin(), text.begin() + static_cast<long>(end),
                    [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; })) {
        if (characters != nullptr)
            *characters = count;
        return text.substr(first, count);
    }
    // SQLite's own walk: a lead byte of 0xc0 or more takes the continuation bytes after it.
    auto skip = [&](std::size_t &i, std::size_t wanted) {
        std::size_t done = 0;
        for (; done < wanted && i < text.size() && text[i] != '\0'; ++done)
            if (static_cast<unsigned char>(text[i++]) >= 0xc0)
                while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
                    ++i;
        return done;
    };
    std::size_t at = 0;
    skip(at, first);
    std::size_t stop = at;
    std::size_t taken = skip(stop, count);
    if (characters != nullptr)
        *characters = taken;
    return text.substr(at, stop - at);
}

} // namespace cindervale::text
