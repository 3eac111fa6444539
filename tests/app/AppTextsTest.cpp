#include "app/core/AppTexts.h"

#include "ForcedLanguage.h"
#include "app/core/MainTab.h"

#include <gtest/gtest.h>

using namespace cindervale;

using test::ForcedLanguage;

TEST(AppTexts, EachKeyHasBothLanguages)
{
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
    EXPECT_EQ(AppTexts::fill(QStringLiteral("%2 then %1, 100%"), args),
              QStringLiteral("%1 then A, 100%"));
    EXPECT_EQ(AppTexts::fill(QStringLiteral("%3 stays"), args), QStringLiteral("%3 stays"));
    ForcedLanguage en(AppLanguage::en);
    EXPECT_EQ(AppTexts::text("home.daysAgo", {QStringLiteral("12")}),
              QStringLiteral("12 days ago"));
}

TEST(AppTexts, UserLanguagesDecideWhenNothingIsForced)
{
    AppTexts::forceLanguage(std::nullopt);
    // The test environment sets no language: English.
    EXPECT_EQ(AppTexts::language(), AppLanguage::en);
}

TEST(AppTexts, EveryShellKeyIsWritten)
{
    for (MainTab tab : MainTabs::allCases)
        EXPECT_TRUE(AppTexts::has(MainTabs::titleKey(tab))) << MainTabs::titleKey(tab);
    for (const char *key :
         {"win.title", "sidebar.machine", "service.notRunning.title", "service.notRunning.body",
          "service.startOnce", "service.install", "service.startFailed", "common.cancel",
          "common.quit", "home.noData", "home.unknownTime", "home.fresh", "home.daysAgo",
          "home.monthsAgo", "home.stopped", "home.allItems"})
        EXPECT_TRUE(AppTexts::has(key)) << key;
}
