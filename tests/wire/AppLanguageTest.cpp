/*
 * Tests how AppLanguage chooses between Chinese and English. match reads a single language code,
 * and resolve weighs a bundle's localizations against the preferred and system lists. isChinese
 * answers the same question as a yes or no, and preferredLanguagesFromEnvironment builds a list
 * from the locale variables. The environment test changes variables for the whole process and puts
 * them back at its end.
 */
#include "wire/AppLanguage.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace cindervale;
using List = std::vector<std::string>;

// A code matches only when its first two letters, in any case, stand alone or are followed by "-"
// or "_". Longer words, a leading space and other punctuation all give nullopt.
TEST(AppLanguage, MatchTakesTheTwoLettersAloneOrBeforeASeparator)
{
    for (const char *code : {"zh", "zh-Hans", "zh_TW", "ZH", "Zh-hant-TW"})
        EXPECT_EQ(AppLanguage::match(code), AppLanguage::zh) << code;
    for (const char *code : {"en", "en-GB", "en_US", "EN"})
        EXPECT_EQ(AppLanguage::match(code), AppLanguage::en) << code;
    for (const char *code : {"eng", "english", "zhuang", "fr", "de-DE", "", "z", " zh", "zh."})
        EXPECT_EQ(AppLanguage::match(code), std::nullopt) << code;
}

TEST(AppLanguage, ResolvePrefersTheBundleThenTheSystemThenEnglish)
{
    struct Case
    {
        List localizations, preferred, system;
        AppLanguage::Value want;
    };
    const Case cases[] = {
        {{"en", "zh-Hans"}, {"zh-Hans"}, {"en-US"}, AppLanguage::zh},
        {{"en", "zh-Hans"}, {"fr"}, {"fr-FR", "zh-Hans-CN"}, AppLanguage::zh},
        {{}, {"en"}, {"zh-Hans-CN"}, AppLanguage::zh},
        {{"fr"}, {"fr"}, {"en"}, AppLanguage::en},
        {{}, {}, {}, AppLanguage::en},
        {{"en"}, {"en-AU"}, {"zh"}, AppLanguage::en},
        {{"fr", "zh-Hans"}, {"de", "zh-Hans"}, {"de", "en"}, AppLanguage::en}, // only the first
        {{}, {}, {"fr", "de"}, AppLanguage::en},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppLanguage::resolve(c.localizations, c.preferred, c.system), c.want);
    EXPECT_TRUE(AppLanguage::isChinese({"fr_FR", "zh_CN"}));
    // isChinese is called with one list and with three; the three-list call is expected to be
    // false even though zh_CN appears in it.
    EXPECT_FALSE(AppLanguage::isChinese({"zh_CN"}, {"en", "zh-Hans"}, {"en"}));
}

TEST(AppLanguage, EnvironmentGivesLanguageThenLcAllThenLcMessagesThenLang)
{
    struct Saved
    {
        const char *name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    // Each variable is saved first, so that ones that were unset are unset again afterwards
    // instead of being left empty.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }

    ::setenv("LANGUAGE", "fr_FR:zh_CN::de", 1);
    ::setenv("LC_ALL", "C", 1);
    ::setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
    ::setenv("LANG", "zh_TW.UTF-8@stroke", 1);
    // The expected list shows LANGUAGE split on ':' with empty pieces dropped, the value C in
    // LC_ALL skipped, and the encoding and any @ modifier cut from the rest.
    EXPECT_EQ(AppLanguage::preferredLanguagesFromEnvironment(),
              (List{"fr_FR", "zh_CN", "de", "en_GB", "zh_TW"}));
    EXPECT_TRUE(AppLanguage::isChinese(AppLanguage::preferredLanguagesFromEnvironment()));

    ::unsetenv("LANGUAGE");
    ::setenv("LC_ALL", "POSIX", 1);
    // With LANGUAGE gone and LC_ALL set to POSIX, en_GB from LC_MESSAGES now comes before zh_TW
    // from LANG, and isChinese is expected to give false.
    EXPECT_FALSE(AppLanguage::isChinese(AppLanguage::preferredLanguagesFromEnvironment()));
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANG");
    EXPECT_EQ(AppLanguage::preferredLanguagesFromEnvironment(), List{});

    for (const Saved &s : saved) {
        if (s.value)
            ::setenv(s.name, s.value->c_str(), 1);
        else
            ::unsetenv(s.name);
    }
}
