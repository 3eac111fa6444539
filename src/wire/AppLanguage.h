#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The interface language: Chinese or English, chosen afresh from the lists on every question.
class AppLanguage
{
public:
    enum Value
    {
        zh,
        en,
    };

    constexpr AppLanguage(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // "zh", "zh-…", "zh_…" (any case) is zh; the same for "en"; anything else is nullopt.
    static std::optional<AppLanguage> match(std::string_view code);

    // The first preferred localization when the bundle offers zh or en and it matches; else the
    // first matching system language; else en.
    static AppLanguage resolve(const std::vector<std::string> &localizations,
                               const std::vector<std::string> &preferred,
                               const std::vector<std::string> &system);

    // resolve() over the given preferred languages of the user (Qt's UI languages in the app,
    // preferredLanguagesFromEnvironment() in the command-line programs). Programs without a
    // bundle of localizations leave the first two lists empty.
    static bool isChinese(const std::vector<std::string> &system,
                          const std::vector<std::string> &localizations = {},
                          const std::vector<std::string> &preferred = {});

    // LANGUAGE (a ":"-separated list), LC_ALL, LC_MESSAGES and LANG, in that order, without
    // codeset or modifier ("zh_CN.UTF-8" gives "zh_CN"); "C", "POSIX" and empty values are left
    // out.
    static std::vector<std::string> preferredLanguagesFromEnvironment();

private:
    Value m_value;
};

} // namespace cindervale
