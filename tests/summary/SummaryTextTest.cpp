/*
 * Checks SummaryText's plain-text output: the coverage block for empty, back-filling, complete and
 * stale-sync inputs, and how cards, sample counts, device notes and observations render. Also
 * checks that number formatting keeps commas and dots whatever the process locale.
 */
#include "summary/SummaryText.h"

#include "Subprocess.h"
#include "TempDir.h"
#include "wire/NumberText.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

constexpr double now = 1740830400; // 2025-03-01 12:00 UTC

} // namespace

TEST(SummaryText, CoverageBlockLines)
{
    SummaryCoverage c;
    // With every list empty, only the range and the closing note are written, and no collected or
    // uncertain lines appear.
    EXPECT_EQ(SummaryText::coverageBlock(c, SummaryLang::zh, now),
              "覆盖区间:无\n提示:请勿因某项缺失而推断健康状况,缺失仅代表未采集。");

    c.firstDay = "2021-01-01";
    c.lastDay = "2025-03-01";
    c.completeFrom = "2020-06-01";
    c.backfilling = true;
    c.backfillFrontier = "2020-07-01";
    c.yearly = {{"2024", 12345}, {"2021", 7}};
    // One second past three days, so the stale warning is written; the sync time prints in UTC to
    // the minute, so 11:59:59 shows as 11:59.
    c.lastSyncAt = now - 259201;
    c.suspicious = {"Sleep"};
    // While back-filling, the complete-from line warns of partial earlier data and the next line
    // gives the frontier reached. Years are listed in ascending order with grouped counts. Once
    // any list has items, the collected and uncertain lines show, with none for an empty list.
    EXPECT_EQ(SummaryText::coverageBlock(c, SummaryLang::en, now),
              "Range:2021-01-01 ~ 2025-03-01\n"
              "Complete from:2020-06-01 onward (earlier data may be partial)\n"
              "History is still being filled in; older data may be missing(reached 2020-07-01)\n"
              "Records per year:2021:7 / 2024:12,345\n"
              "Last synced:2025-02-26 11:59\n"
              "⚠️ This data hasn't been updated in over 3 days and may be stale.\n"
              "Collected:none\n"
              "Uncertain:Sleep\n"
              "Note: do not infer anything about health from a missing item — missing only means "
              "not collected.");

    // Exactly three days is not stale; the whole history complete once back-fill is done.
    c.lastSyncAt = now - 259200;
    c.backfilling = false;
    c.yearly = {{"2024", 1}};
    c.collected = {"活动"};
    c.absentExpected = {"训练", "身体数据"};
    c.suspicious.clear();
    // Back-fill is done and the first day is not earlier than completeFrom, so the history counts
    // as complete; expected-absent items get a line only when there are some.
    EXPECT_EQ(SummaryText::coverageBlock(c, SummaryLang::zh, now),
              "覆盖区间:2021-01-01 ~ 2025-03-01\n"
              "完整覆盖:2020-06-01 起(历史已全部补齐)\n"
              "最近同步:2025-02-26 12:00\n"
              "已采集:活动\n"
              "未采集:训练、身体数据\n"
              "状态存疑:无\n"
              "提示:请勿因某项缺失而推断健康状况,缺失仅代表未采集。");
    c.firstDay = "2020-01-01"; // earlier than completeFrom
    // A sync time of zero writes neither a sync line nor a stale warning.
    c.lastSyncAt = 0;
    EXPECT_NE(SummaryText::coverageBlock(c, SummaryLang::zh, now)
                  .find("\n完整覆盖:2020-06-01 起(这之前的数据可能不全)\n已采集:活动\n"),
              std::string::npos);
}

TEST(SummaryText, CardsSamplesAndDeviceNotes)
{
    HealthSummary s;
    s.person = "Anna";
    s.cards = {
        SummaryCard{"heart",
                    "Heart rate",
                    DataState::absentExpected,
                    {Metric{"Median resting HR · last 90 days", 60, " bpm", 85, "60 bpm",
                            DataState::present},
                     Metric{"Zero", {}, "", 0, "x", DataState::present},
                     Metric{"Empty", {}, "", 3, "", DataState::present}},
                    "not collected (no Apple Watch detected)"},
        SummaryCard{"sleep", "Sleep", DataState::present, {}, "note shown only when absent"},
    };
    s.insights = {{"weekday", "Your most active day is Monday; your least active is Sunday."}};
    // The card's metrics print whatever its state. A positive sample count is added in
    // parentheses, zero samples add nothing, and an empty text drops the line. The device note
    // shows on the heart card but not on the present sleep card.
    EXPECT_EQ(SummaryText::render(s, SummaryLang::en, false, false, now),
              "[Data coverage]\n"
              "Range:none\n"
              "Note: do not infer anything about health from a missing item — missing only means "
              "not collected.\n"
              "\n"
              "[Data]\n"
              "· Heart rate\n"
              "    Median resting HR · last 90 days: 60 bpm (85 samples)\n"
              "    Zero: x\n"
              "    not collected (no Apple Watch detected)\n"
              "· Sleep\n"
              "\n"
              "[Observations]\n"
              "· Your most active day is Monday; your least active is Sunday.");
    std::string zh = SummaryText::render(s, SummaryLang::zh, true, false, now);
    EXPECT_EQ(zh.substr(0, zh.find('\n')),
              "这是Anna的健康数据摘要(由 Cindervale 从 Apple 健康整理)。");
    EXPECT_NE(zh.find("60 bpm(85 个样本)\n"), std::string::npos);
}

// The texts are only ever Chinese or English: a German locale must not turn 12,345 into 12.345.
TEST(SummaryText, NumbersIgnoreTheProcessLocale)
{
    test::TempDir dir;
    const std::string german = (dir / "de_DE.UTF-8").string();
    // localedef builds the German locale into the temporary folder, and LOCPATH then points
    // setlocale at it.
    if (test::runProcess({"localedef", "-i", "de_DE", "-f", "UTF-8", german}).exitCode != 0)
        GTEST_SKIP() << "no locale sources to build de_DE from";
    setenv("LOCPATH", dir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%'.1f", 12345.5);
    EXPECT_STREQ(printed, "12.345,5"); // what a locale-following formatter would write

    EXPECT_EQ(grouped(12345), "12,345");
    EXPECT_EQ(grouped(-1234567), "-1,234,567");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(fixed(72.46, 1), "72.5");
    // Rounding ties go to the even digit, so 60.5 with no decimals is 60.
    EXPECT_EQ(fixed(60.5, 0), "60");
    SummaryCoverage c;
    c.yearly = {{"2023", 12345}, {"2024", 1000000}};
    EXPECT_NE(SummaryText::coverageBlock(c, SummaryLang::en, now)
                  .find("Records per year:2023:12,345 / 2024:1,000,000\n"),
              std::string::npos);

    // Restores the C locale and the search path so later tests in the same process are unaffected.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}
