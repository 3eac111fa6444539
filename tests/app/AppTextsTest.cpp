/*
 * Tests AppTexts: per-language lookup, the key shown when a text is missing, positional
 * placeholders, singular/plural choices, language selection, and that every shell key has text.
 * ForcedLanguage fixes the language for the scope it lives in. Some checks use the
 * explicit-language overload instead.
 */
#include "app/core/AppTexts.h"

#include "ForcedLanguage.h"
#include "app/core/MainTab.h"

#include <gtest/gtest.h>

using namespace cindervale;

using test::ForcedLanguage;

TEST(AppTexts, EachKeyHasBothLanguages)
{
    // The two-argument overload ignores any forced language.
    EXPECT_EQ(AppTexts::text("win.tab.data", AppLanguage::zh), QStringLiteral("数据"));
    EXPECT_EQ(AppTexts::text("win.tab.data", AppLanguage::en), QStringLiteral("Data"));
    {
        ForcedLanguage zh(AppLanguage::zh);
        EXPECT_TRUE(AppTexts::isChinese());
        EXPECT_EQ(AppTexts::text("sidebar.machine"), QStringLiteral("本机"));
    }
    ForcedLanguage en(AppLanguage::en);
    EXPECT_EQ(AppTexts::text("sidebar.machine"), QStringLiteral("This computer"));
}

TEST(AppTexts, AMissingKeyShowsTheKey)
{
    EXPECT_FALSE(AppTexts::has("no.such.key"));
    EXPECT_EQ(AppTexts::text("no.such.key"), QStringLiteral("no.such.key"));
    EXPECT_EQ(AppTexts::text("no.such.key", {QStringLiteral("x")}), QStringLiteral("no.such.key"));
}

TEST(AppTexts, PlaceholdersAreFilledByPositionInOnePass)
{
    const QStringList args{QStringLiteral("A"), QStringLiteral("%1")};
    // Filling is one pass. %2 becomes "%1", which is not substituted again, and the bare "%" in
    // "100%" stays as written.
    EXPECT_EQ(AppTexts::fill(QStringLiteral("%2 then %1, 100%"), args),
              QStringLiteral("%1 then A, 100%"));
    // A placeholder with no matching argument is left in the text.
    EXPECT_EQ(AppTexts::fill(QStringLiteral("%3 stays"), args), QStringLiteral("%3 stays"));
    ForcedLanguage en(AppLanguage::en);
    EXPECT_EQ(AppTexts::text("home.daysAgo", {QStringLiteral("12")}),
              QStringLiteral("12 days ago"));
}

TEST(AppTexts, ACountOfOneTakesTheSingular)
{
    const auto fill = [](const char *pattern, QStringList args) {
        return AppTexts::fill(QString::fromUtf8(pattern), args);
    };
    // A {n:singular|plural} choice picks the singular only when argument n is exactly "1". "0",
    // "11" and "1,001" all take the plural.
    EXPECT_EQ(fill("%1 {1:batch|batches}", {"1"}), QStringLiteral("1 batch"));
    EXPECT_EQ(fill("%1 {1:batch|batches}", {"0"}), QStringLiteral("0 batches"));
    EXPECT_EQ(fill("%1 {1:batch|batches}", {"11"}), QStringLiteral("11 batches"));
    EXPECT_EQ(fill("%1 {1:batch|batches}", {"1,001"}), QStringLiteral("1,001 batches"));
    // Only a whole choice with its argument is one; an argument's own braces stay as written.
    EXPECT_EQ(fill("{2:a|b} {1:a} {1:a|b", {"1"}), QStringLiteral("{2:a|b} {1:a} {1:a|b"));
    // Braces that arrive through an argument are not read as a choice.
    EXPECT_EQ(fill("%1", {"{1:a|b}"}), QStringLiteral("{1:a|b}"));

    ForcedLanguage en(AppLanguage::en);
    EXPECT_EQ(AppTexts::text("home.batches", {"1", "2 MB"}), QStringLiteral("1 batch · 2 MB"));
    EXPECT_EQ(AppTexts::text("home.devices.rest", {"1", "1"}),
              QStringLiteral("1 more source, 1 record in all"));
    EXPECT_EQ(AppTexts::text("home.devices.rest", {"2", "1,234"}),
              QStringLiteral("2 more sources, 1,234 records in all"));
    EXPECT_EQ(AppTexts::text("trash.line", {"May 1", "1", "1", "2 MB"}),
              QStringLiteral("Deleted May 1 · 1 day left · 1 record · 2 MB"));
    EXPECT_EQ(AppTexts::text("workouts.hrExcluded", {"1"}),
              QStringLiteral("1 more sample was left out for its source or time."));
    ForcedLanguage zh(AppLanguage::zh);
    EXPECT_EQ(AppTexts::text("home.batches", {"1", "2 MB"}), QStringLiteral("1 批 · 2 MB"));
}

TEST(AppTexts, UserLanguagesDecideWhenNothingIsForced)
{
    // With nothing forced, the language comes from the user's environment.
    AppTexts::forceLanguage(std::nullopt);
    // The test environment sets no language: English.
    EXPECT_EQ(AppTexts::language(), AppLanguage::en);
}

TEST(AppTexts, EveryShellKeyIsWritten)
{
    // Every main tab's title key must have text.
    for (MainTab tab : MainTabs::allCases)
        EXPECT_TRUE(AppTexts::has(MainTabs::titleKey(tab))) << MainTabs::titleKey(tab);
    for (const char *key :
         {"win.title", "sidebar.machine", "service.notRunning.title", "service.notRunning.body",
          "service.startOnce", "service.install", "service.startFailed", "common.cancel",
          "common.quit", "home.noData", "home.unknownTime", "home.fresh", "home.daysAgo",
          "home.monthsAgo", "home.stopped", "home.allItems"})
        EXPECT_TRUE(AppTexts::has(key)) << key;
}
