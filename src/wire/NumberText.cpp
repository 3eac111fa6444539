#include "wire/NumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace cindervale
{
namespace
{

// The C locale as a handle of its own, so reading never depends on setlocale.
class CLocale
{
public:
    CLocale() : m_locale(newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {}
    ~CLocale()
    {
        if (m_locale != locale_t(nullptr)) {
            freelocale(m_locale);
        }
    }
    CLocale(const CLocale &) = delete;
    CLocale &operator=(const CLocale &) = delete;

    locale_t get() const { return m_locale; }

private:
    locale_t m_locale;
};

} // namespace

std::optional<double> readCNumber(std::string_view text)
{
    static const CLocale cLocale;
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r') ||
        cLocale.get() == locale_t(nullptr)) {
        return std::nullopt;
    }
    const std::string owned(text); // strtod needs the terminating zero
    char *end = nullptr;
    const double value = strtod_l(owned.c_str(), &end, cLocale.get());
    if (end != owned.c_str() + owned.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace cindervale

namespace cindervale
{

namespace
{

// The digits of a magnitude with "," between its thousands.
std::string groupedDigits(std::string_view digits, bool negative)
{
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative)
        out.push_back('-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

} // namespace

std::string grouped(std::int64_t n)
{
    // Digits of the magnitude, computed unsigned so that the smallest value has one too.
    std::uint64_t magnitude =
        n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    return groupedDigits(std::to_string(magnitude), n < 0);
}

std::string groupedRounded(double x)
{
    const double r = std::round(x);
    if (std::isnan(r) || std::fabs(r) < 9223372036854775808.0) // 2^63
        return grouped(roundedInteger(x));
    if (std::isinf(r))
        return r < 0 ? "-inf" : "inf";
    // A whole double this large has every digit written by the fixed form.
    return groupedDigits(fixed(std::fabs(r), 0), r < 0);
}

std::string fixed(double x, int digits)
{
    // to_chars never looks at the locale and rounds exactly as printf does.
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, digits);
    if (ec != std::errc())
        return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
    return std::string(buffer, end);
}

std::int64_t roundedInteger(double x)
{
    if (std::isnan(x))
        return 0;
    double r = std::round(x);
    if (r >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace cindervale
