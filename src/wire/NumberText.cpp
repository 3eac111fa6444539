#include "wire/NumberText.h"

#include <clocale>
#include <cstdlib>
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
