/*
 * Chooses zh or en for the interface from three language lists, and reads a user's locale
 * preferences from the environment. match lower-cases a code in ASCII and accepts the two letters
 * alone or followed by "-" or "_". resolve tries the first preferred entry, but only when the
 * bundle offers zh or en; it then tries the system list in order and falls back to en.
 * preferredLanguagesFromEnvironment builds a list suited to the system argument.
 */
#include "wire/AppLanguage.h"

#include <cstdlib>

namespace cindervale
{

namespace
{

bool isCode(std::string_view lower, std::string_view language)
{
    // substr on a shorter text yields the whole text, so "z" fails here before lower[2] is read.
    // For example, "zh-Hant" passes this test and "zhx" then fails the separator check.
    if (lower.substr(0, 2) != language)
        return false;
    return lower.size() == 2 || lower[2] == '-' || lower[2] == '_';
}

// Language codes are ASCII: no other character lower-cases into "zh" or "en", so ASCII
// lower-casing decides exactly as full Unicode lower-casing would.
std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void addLocale(std::vector<std::string> &out, std::string_view value)
{
    // find_first_of gives npos when there is neither "." nor "@", and substr then keeps the whole
    // value. For example, "en_US.UTF-8@euro" becomes "en_US".
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return;
    out.emplace_back(value);
}

} // namespace

std::optional<AppLanguage> AppLanguage::match(std::string_view code)
{
    const std::string lower = asciiLower(code);
    if (isCode(lower, "zh"))
        return AppLanguage(zh);
    if (isCode(lower, "en"))
        return AppLanguage(en);
    return std::nullopt;
}

AppLanguage AppLanguage::resolve(const std::vector<std::string> &localizations,
                                 const std::vector<std::string> &preferred,
                                 const std::vector<std::string> &system)
{
    bool bundleOffersOne = false;
    // Whether any localization matches is all that counts here; which one matches does not matter.
    for (const std::string &code : localizations)
        bundleOffersOne = bundleOffersOne || match(code).has_value();
    // Only the first preferred entry is tried. If it is neither zh nor en, the system list decides
    // and later preferred entries are ignored.
    if (bundleOffersOne && !preferred.empty())
        if (auto first = match(preferred.front()))
            return *first;
    for (const std::string &code : system)
        if (auto language = match(code))
            return *language;
    return en;
}

bool AppLanguage::isChinese(const std::vector<std::string> &system,
                            const std::vector<std::string> &localizations,
                            const std::vector<std::string> &preferred)
{
    return resolve(localizations, preferred, system) == zh;
}

std::vector<std::string> AppLanguage::preferredLanguagesFromEnvironment()
{
    std::vector<std::string> out;
    if (const char *list = std::getenv("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            addLocale(out, rest.substr(0, colon));
            // The loop ends after the last entry, including after a trailing colon; empty entries
            // are dropped by addLocale. For example, "zh_CN:en" gives "zh_CN" and then "en".
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // These come after the LANGUAGE entries, so resolve's first-match search sees LANGUAGE first.
    // Duplicates are kept.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char *value = std::getenv(name))
            addLocale(out, value);
    return out;
}

} // namespace cindervale
