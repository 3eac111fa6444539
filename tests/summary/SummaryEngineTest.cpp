/*
 * Tests SummaryEngine against a FakeSource filled anew for each test, with the clock fixed at a
 * Saturday noon UTC. Date helpers, medians, card-state ranking and clock formatting are called
 * directly. build() is checked for coverage lists, back-fill handling and card metrics. insights()
 * is checked for the weekday, resting heart rate and best-month rules and their thresholds, and
 * sleepNights() for how segments are grouped into nights. SummaryText output for an empty member
 * is compared line by line in both languages.
 */
#include "summary/SummaryEngine.h"

#include "FakeSource.h"
#include "summary/SummaryCalendar.h"
#include "summary/SummaryText.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace cindervale;
using test::FakeSource;

namespace
{

constexpr double today = 1740830400; // 2025-03-01 12:00 UTC (the tests run in UTC)

// Steps back n calendar days from the fixed today through day numbers, so month and year borders
// come out right; n of 0 is today itself.
std::string dayBefore(int n)
{
    namespace cal = SummaryCalendar;
    return cal::text(cal::fromDayNumber(cal::dayNumber({2025, 3, 1}) - n));
}

std::vector<std::string> keysOf(const std::vector<Insight> &insights)
{
    std::vector<std::string> keys;
    for (const Insight &insight : insights)
        keys.push_back(insight.key);
    return keys;
}

// Splits at every newline and keeps empty pieces, so blank lines in rendered text are compared
// too; text with no newline, even empty text, gives a single element.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        // On the last piece end is npos, so end - start stays huge, and substr clamps it to the
        // rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

TEST(SummaryEngine, DatesAndMedians)
{
    FakeSource source;
    SummaryEngine engine(source, today, SummaryLang::zh);
    EXPECT_EQ(engine.daysAgo(0), "2025-03-01");
    EXPECT_EQ(engine.daysAgo(90), "2024-12-01");
    // The window ends exactly a year before today and starts 90 days earlier; the leap February in
    // between moves the start to the second of December rather than the first.
    EXPECT_EQ(engine.lastYearWindow(90),
              (std::pair<std::string, std::string>{"2023-12-02", "2024-03-01"}));
    SummaryEngine leapDay(source, 1709208000, SummaryLang::zh); // 2024-02-29 12:00 UTC
    // From a leap day the year before has no 29th, so the window end falls back to the 28th.
    EXPECT_EQ(leapDay.lastYearWindow(90).second, "2023-02-28");

    // The result is the second day minus the first, so a later first day gives a negative count.
    EXPECT_EQ(SummaryEngine::daysBetween("2024-03-01", "2024-02-28"), -2);
    EXPECT_EQ(SummaryEngine::daysBetween("", "2024-02-28"), 0);
    EXPECT_EQ(SummaryEngine::daysBetween("2024-01-01", "2025-01-31"), 396);
    EXPECT_EQ(SummaryEngine::median({}), std::nullopt);
    // An even count averages the two middle values after sorting, so 60 and 61 give 60.5; an odd
    // count takes the middle one.
    EXPECT_EQ(SummaryEngine::median({62, 58, 61, 60}), 60.5);
    EXPECT_EQ(SummaryEngine::median({3, 1, 2}), 2);

    using S = DataState;
    // Builds metrics that differ only in state, so cardState ranks states alone. Suspicious beats
    // expected absence, and expected absence and presence both beat back-filling. No metrics at
    // all count as back-filling.
    auto state = [](std::vector<S> states) {
        std::vector<Metric> metrics;
        for (S s : states)
            metrics.push_back(Metric{"", {}, "", {}, "", s});
        return SummaryEngine::cardState(metrics);
    };
    EXPECT_EQ(state({S::absentExpected, S::absentSuspicious}), S::absentSuspicious);
    EXPECT_EQ(state({S::backfilling, S::absentExpected}), S::absentExpected);
    EXPECT_EQ(state({S::backfilling, S::present}), S::present);
    EXPECT_EQ(state({}), S::backfilling);

    // Evening minutes count from 18:00. 330 is 5 h 30 m later, and 435 is 7 h 15 m later, past
    // midnight, so the clock wraps.
    EXPECT_EQ(SummaryEngine::clockFromEvening(330), "23:30");
    EXPECT_EQ(SummaryEngine::clockFromEvening(435), "01:15");
    // Minutes are rounded before formatting: 400.5 becomes 401, that is 6 h 41 m, and 1439.5
    // becomes 1440, which wraps to midnight.
    EXPECT_EQ(SummaryEngine::clockFromMidnight(400.5), "06:41");
    EXPECT_EQ(SummaryEngine::clockFromMidnight(1439.5), "00:00");
}

TEST(SummaryEngine, BackfillAndCoverageLists)
{
    struct Case
    {
        std::string first, last;
        std::optional<BackfillState> backfill;
        bool backfilling;
        std::string completeFrom, frontier;
    };
    // The cases below show how each field is used. completeFrom takes the second field, else the
    // fourth. The frontier takes the first, and back-filling is the negation of the third.
    BackfillState done{std::nullopt, "2018-05-02", true, "2020-01-01"};
    BackfillState doneNoEarliest{std::nullopt, std::nullopt, true, "2020-01-01"};
    BackfillState running{std::nullopt, std::nullopt, false, std::nullopt};
    BackfillState reached{"2023-06-01", std::nullopt, false, "2024-01-01"};
    // Without a back-fill state the span decides: 396 days still counts as filling, while 400 or
    // 401 days counts as complete. With a state given, the one-day span no longer matters.
    const std::vector<Case> cases = {
        {"2024-01-01", "2025-01-31", std::nullopt, true, "", ""},
        {"2024-01-01", "2025-02-05", std::nullopt, false, "", ""},
        {"2024-01-01", "2025-02-04", std::nullopt, false, "", ""}, // exactly 400 days
        {"2024-01-01", "2024-01-02", done, false, "2018-05-02", ""},
        {"2024-01-01", "2024-01-02", doneNoEarliest, false, "2020-01-01", ""},
        {"2024-01-01", "2024-01-02", running, true, "", ""},
        {"2024-01-01", "2024-01-02", reached, true, "2024-01-01", "2023-06-01"},
    };
    for (const Case &c : cases) {
        FakeSource source;
        source.cover.records = 5;
        source.cover.firstDay = c.first;
        source.cover.lastDay = c.last;
        // A device name containing WATCH in capitals is enough for the heart card to drop its
        // device note.
        source.cover.devices = {"iPhone", "Anna's WATCH"};
        source.types = {"StepCount"};
        source.failYears = true;
        HealthSummary s =
            SummaryEngine(source, today, SummaryLang::en).build("p", "P", 12.5, c.backfill);
        SCOPED_TRACE(c.last);
        EXPECT_EQ(s.coverage.backfilling, c.backfilling);
        EXPECT_EQ(s.coverage.completeFrom, c.completeFrom);
        EXPECT_EQ(s.coverage.backfillFrontier, c.frontier);
        EXPECT_TRUE(s.coverage.yearly.empty()); // the failure is swallowed
        EXPECT_EQ(s.coverage.lastSyncAt, 12.5);
        // Steps exist, only not in the windows: the activity card is present; no resting heart
        // rate with a watch seen: suspicious unless the history is still filling in.
        EXPECT_EQ(s.coverage.collected, std::vector<std::string>{"Activity"});
        // While back-filling, heart rate and sleep leave the suspicious list and appear in no list
        // at all; workouts and body stay expected-absent either way.
        if (c.backfilling) {
            EXPECT_EQ(s.coverage.suspicious, std::vector<std::string>{});
            EXPECT_EQ(s.coverage.absentExpected, (std::vector<std::string>{"Workouts", "Body"}));
        } else {
            EXPECT_EQ(s.coverage.suspicious, (std::vector<std::string>{"Heart rate", "Sleep"}));
            EXPECT_EQ(s.coverage.absentExpected, (std::vector<std::string>{"Workouts", "Body"}));
        }
        EXPECT_FALSE(s.cards[2].needsDevice); // a watch was seen
    }
}

TEST(SummaryEngine, EmptyMemberRendersEveryLineInBothLanguages)
{
    FakeSource source;
    // With no data at all every category is uncertain, even workouts and body, whose lines still
    // print their own fixed texts.
    HealthSummary zh = SummaryEngine(source, today, SummaryLang::zh).build("p_1", "妈妈", {}, {});
    const std::vector<std::string> zhLines = {
        "这是妈妈的健康数据摘要(由 Cindervale 从 Apple 健康整理)。",
        "请帮我看看有什么值得注意的,以及有哪些问题值得我去问医生。",
        "",
        "【数据覆盖说明】",
        "覆盖区间:无",
        "已采集:无",
        "状态存疑:活动、心率、睡眠、训练、身体数据",
        "提示:请勿因某项缺失而推断健康状况,缺失仅代表未采集。",
        "",
        "【数据】",
        "· 数据总览",
        "    记录数: 未收到数据(可能未授权,用户尚未确认)",
        "· 活动",
        "    日均步数 · 近 30 天: 未收到数据(可能未授权,用户尚未确认)",
        "    日均步数 · 近 90 天: 未收到数据(可能未授权,用户尚未确认)",
        "    日均步数 · 去年同期: 暂无同期对比",
        "· 心率",
        "    静息心率中位 · 近 90 天: 未收到数据(可能未授权,用户尚未确认)",
        "    静息心率中位 · 去年同期: 暂无同期对比",
        "· 睡眠",
        "    平均睡眠时长: 未收到数据(可能未授权,用户尚未确认)",
        "· 训练",
        "    训练次数 · 近 90 天: 近 90 天没有训练记录",
        "· 身体数据",
        "    体重: 未采集(需要手动记录或体脂秤)",
        "",
        "— 由 Cindervale 生成(cindervale.app)",
    };
    EXPECT_EQ(splitLines(SummaryText::render(zh, SummaryLang::zh, true, true)), zhLines);

    HealthSummary en = SummaryEngine(source, today, SummaryLang::en).build("p_1", "", {}, {});
    const std::vector<std::string> enLines = {
        "Here is my health summary (compiled by Cindervale from Apple Health).",
        "Please tell me what stands out, and what questions are worth asking my doctor.",
        "",
        "[Data coverage]",
        "Range:none",
        "Collected:none",
        "Uncertain:Activity、Heart rate、Sleep、Workouts、Body",
        "Note: do not infer anything about health from a missing item — missing only means not "
        "collected.",
        "",
        "[Data]",
        "· Overview",
        "    Records: no data received (permission may be off; unconfirmed)",
        "· Activity",
        "    Daily steps · last 30 days: no data received (permission may be off; unconfirmed)",
        "    Daily steps · last 90 days: no data received (permission may be off; unconfirmed)",
        "    Daily steps · same period last year: no comparable period yet",
        "· Heart rate",
        "    Median resting HR · last 90 days: no data received (permission may be off; "
        "unconfirmed)",
        "    Median resting HR · same period last year: no comparable period yet",
        "· Sleep",
        "    Average sleep: no data received (permission may be off; unconfirmed)",
        "· Workouts",
        "    Workouts · last 90 days: no workouts in the last 90 days",
        "· Body",
        "    Weight: not collected (needs manual entry or a smart scale)",
        "",
        "— generated by Cindervale (cindervale.app)",
    };
    EXPECT_EQ(splitLines(SummaryText::render(en, SummaryLang::en, true, true)), enLines);
    // The MCP form: neither opening nor signature.
    std::vector<std::string> bare =
        splitLines(SummaryText::render(en, SummaryLang::en, false, false));
    EXPECT_EQ(bare.front(), "[Data coverage]");
    EXPECT_EQ(bare.back(), "    Weight: not collected (needs manual entry or a smart scale)");
    EXPECT_TRUE(en.insights.empty());
    // No watch is among the devices, so the heart card carries the device note in the summary's
    // language.
    EXPECT_EQ(en.cards[2].needsDevice, "not collected (no Apple Watch detected)");
}

TEST(SummaryEngine, WeekdayNeedsFourteenDays)
{
    // Thirteen days give no weekday insight and fourteen give one, so the rule needs at least two
    // full weeks.
    for (int days : {13, 14}) {
        FakeSource source;
        for (int i = 0; i < days; ++i)
            source.totals["StepCount"][dayBefore(i)] = 1000.0 * (i % 7 + 1);
        auto insights = SummaryEngine(source, today, SummaryLang::en).insights({});
        SCOPED_TRACE(days);
        ASSERT_EQ(insights.size(), days == 14 ? 1u : 0u);
        if (days == 14) { // 2025-03-01 is a Saturday: i % 7 == 0 is every Saturday
            EXPECT_EQ(insights[0].text,
                      "Your most active day is Sunday; your least active is Saturday.");
        }
    }
    FakeSource flat; // equal means everywhere
    for (int i = 0; i < 20; ++i)
        flat.totals["StepCount"][dayBefore(i)] = 5000;
    EXPECT_TRUE(SummaryEngine(flat, today, SummaryLang::en).insights({}).empty());
}

TEST(SummaryEngine, RestingHeartRateNeedsHalfABeat)
{
    struct Case
    {
        double now, then;
        std::optional<std::string> zh;
    };
    // The now value is one reading three days ago, and the then value falls inside last year's
    // 90-day window. A gap under half a beat, like 0.4, gives nothing. Otherwise the gap is
    // rounded with ties to even: 0.5 to 0, 2.5 to 2, 3.5 to 4.
    for (const Case &c :
         std::vector<Case>{{58.0, 58.5, "近 90 天静息心率比去年同期低 0 次/分。"},
                           {58.0, 58.4, std::nullopt},
                           {60.5, 58.0, "近 90 天静息心率比去年同期高 2 次/分。"},
                           {61.5, 58.0, "近 90 天静息心率比去年同期高 4 次/分。"}}) {
        FakeSource source;
        source.readings["RestingHeartRate"] = {{dayBefore(3), c.now}, {"2024-01-15", c.then}};
        auto insights = SummaryEngine(source, today, SummaryLang::zh).insights({});
        SCOPED_TRACE(c.then);
        if (!c.zh) {
            EXPECT_TRUE(insights.empty());
            continue;
        }
        ASSERT_EQ(keysOf(insights), std::vector<std::string>{"resting_hr"});
        EXPECT_EQ(insights[0].text, *c.zh);
    }
    FakeSource noLastYear;
    noLastYear.readings["RestingHeartRate"] = {{dayBefore(3), 70}};
    EXPECT_TRUE(SummaryEngine(noLastYear, today, SummaryLang::zh).insights({}).empty());
}

TEST(SummaryEngine, FiguresThatOverflowAreLeftOut)
{
    // Readings every one finite: two huge ones now (their median must not overflow), and a
    // year ago the opposite (the difference would).
    constexpr double huge = 1.7e308;
    FakeSource source;
    source.cover.records = 4;
    source.cover.typeCount = 1;
    source.types = {"RestingHeartRate"};
    // The recent median is huge and last year's is -huge, so their difference overflows to
    // infinity. The year-on-year metric and the resting heart rate insight are both dropped, while
    // both medians are kept.
    source.readings["RestingHeartRate"] = {
        {dayBefore(3), huge}, {dayBefore(4), huge}, {"2024-01-15", -huge}, {"2024-01-16", -huge}};
    for (SummaryLang lang : {SummaryLang::zh, SummaryLang::en}) {
        const HealthSummary summary =
            SummaryEngine(source, today, lang).build("p1", "Alice", std::nullopt, std::nullopt);
        const SummaryCard *heart = nullptr;
        for (const SummaryCard &card : summary.cards) {
            if (card.key == "heart")
                heart = &card;
            for (const Metric &metric : card.metrics)
                EXPECT_TRUE(!metric.value || std::isfinite(*metric.value)) << metric.label;
        }
        ASSERT_NE(heart, nullptr);
        ASSERT_EQ(heart->metrics.size(), 2u); // no year-on-year line
        EXPECT_EQ(heart->metrics[0].value, huge);
        EXPECT_EQ(heart->metrics[1].value, -huge);
        EXPECT_TRUE(keysOf(summary.insights).empty());
        EXPECT_FALSE(SummaryText::render(summary, lang, true, true, today).empty());
    }
    // Two equal huge values average to themselves without overflowing, so the two middle values
    // cannot simply be added before halving.
    EXPECT_EQ(SummaryEngine::median({huge, huge}), huge);
    // Sorted, the middle pair is -huge and 1, whose midpoint rounds to -huge / 2.
    EXPECT_EQ(SummaryEngine::median({-huge, -huge, 1, 2}), -huge / 2);
}

TEST(SummaryEngine, BestMonthNeedsSixtyDaysAndAMonthOfTwenty)
{
    // Fills each given month with that many days of steps starting from day 01; March gets twice
    // the steps of the other months.
    auto run = [](std::vector<std::pair<std::string, int>> months, SummaryLang lang) {
        FakeSource source;
        for (const auto &[month, days] : months)
            for (int d = 1; d <= days; ++d)
                source.totals["StepCount"][month + (d < 10 ? "-0" : "-") + std::to_string(d)] =
                    month == "2020-03" ? 2000 : 1000;
        return SummaryEngine(source, today, lang).insights({});
    };
    auto three = run({{"2020-02", 20}, {"2020-03", 20}, {"2020-04", 20}}, SummaryLang::en);
    ASSERT_EQ(keysOf(three), std::vector<std::string>{"best_month"});
    EXPECT_EQ(three[0].text, "Your highest-activity month was March 2020.");
    EXPECT_EQ(run({{"2020-02", 20}, {"2020-03", 20}, {"2020-04", 20}}, SummaryLang::zh)[0].text,
              "你活动量最高的一个月是 2020 年 3 月。");
    EXPECT_TRUE(
        run({{"2020-01", 15}, {"2020-02", 15}, {"2020-03", 15}, {"2020-04", 15}}, SummaryLang::en)
            .empty());
    // Only 59 days in all, one short of sixty, so no insight appears even though two months have
    // 20 days.
    EXPECT_TRUE(run({{"2020-02", 20}, {"2020-03", 20}, {"2020-04", 19}}, SummaryLang::en).empty());
}

TEST(SummaryEngine, SleepNights)
{
    auto nights = [](std::vector<SummaryDataSource::SleepRecord> segments) {
        FakeSource source;
        source.sleep = std::move(segments);
        return SummaryEngine(source, today, SummaryLang::en).sleepNights(90);
    };
    // Asleep segments count. The in-bed segment below overlaps them and is ignored, as are a
    // segment with an unreadable start and one of zero length.
    const std::string asleep = "HKCategoryValueSleepAnalysisAsleepCore";
    auto one = nights({{"2025-02-10 23:10:00 +0000", "2025-02-11 02:00:00 +0000", asleep},
                       {"2025-02-11 02:10:00 +0000", "2025-02-11 06:40:00 +0000", asleep},
                       {"2025-02-10 22:00:00 +0000", "2025-02-11 07:00:00 +0000",
                        "HKCategoryValueSleepAnalysisInBed"},
                       {"bad", "2025-02-11 07:00:00 +0000", asleep},
                       {"2025-02-11 05:00:00 +0000", "2025-02-11 05:00:00 +0000", asleep}});
    ASSERT_EQ(one.size(), 1u);
    // 170 minutes from 23:10 to 02:00 plus 270 from 02:10 to 06:40, with the ten-minute gap left
    // out.
    EXPECT_EQ(one[0].minutes, 440);
    // Bed time is counted from 18:00, so 23:10 is 310 minutes; wake time is counted from midnight,
    // so 06:40 is 400.
    EXPECT_EQ(one[0].bedMinutes, 310);
    EXPECT_EQ(one[0].wakeMinutes, 400);

    // A nap joins the night that begins the same evening; 119 minutes alone are dropped.
    auto nap = nights({{"2025-02-12 13:00:00 +0000", "2025-02-12 15:30:00 +0000", asleep},
                       {"2025-02-12 23:00:00 +0000", "2025-02-13 07:00:00 +0000", asleep},
                       {"2025-02-14 13:00:00 +0000", "2025-02-14 14:59:00 +0000", asleep},
                       {"2025-02-16 13:00:00 +0000", "2025-02-16 15:00:00 +0000", asleep}});
    ASSERT_EQ(nap.size(), 2u);
    // 150 minutes of the afternoon nap plus 480 of the night. The night's bed time, 13:00, lies
    // 300 minutes before 18:00 and wraps round the day to 1140.
    EXPECT_EQ(nap[0].minutes, 630);
    EXPECT_EQ(nap[0].bedMinutes, 1140);
    // The 14th has 119 minutes alone and is dropped, while the 16th has exactly 120 and is kept,
    // so a night needs at least two hours.
    EXPECT_EQ(nap[1].minutes, 120);

    // 11:59 belongs to the night before, 12:00 to the same day.
    auto noon = nights({{"2025-02-20 11:59:00 +0000", "2025-02-20 14:00:00 +0000", asleep},
                        {"2025-02-20 12:00:00 +0000", "2025-02-20 13:59:00 +0000", asleep}});
    EXPECT_EQ(noon.size(), 1u); // 121 minutes on the 19th; 119 alone on the 20th
    EXPECT_EQ(noon.size() == 1 ? noon[0].minutes : 0, 121);
}

TEST(SummaryEngine, CardsFromTheSource)
{
    FakeSource source;
    source.cover.records = 1234567;
    source.cover.typeCount = 4;
    source.cover.firstDay = "2020-01-01";
    source.cover.lastDay = "2025-03-01";
    // Two names that differ only by a space count as one device, and the first spelling is kept.
    source.cover.devices = {"iPhone 15", "iPhone15", "Apple Watch Series 9"};
    source.types = {"StepCount", "RestingHeartRate"};
    source.totals["StepCount"] = {{dayBefore(1), 8000}, {dayBefore(2), 9000}, {dayBefore(3), 8245}};
    source.readings["RestingHeartRate"] = {{dayBefore(1), 58},
                                           {dayBefore(2), 60},
                                           {dayBefore(5), 61},
                                           {dayBefore(9), 62},
                                           {"2024-01-10", 58}};
    // Seven workouts totalling 260.4 minutes show as 4 h 20 m. Only the three most frequent
    // activity types are listed, so the single dance session is left out.
    source.workouts = {7, 260.4, {{"Walking", 3}, {"CoreTraining", 2}, {"Yoga", 2}, {"Dance", 1}}};
    source.latest["BodyMass"] = {"2025-05-01", 72.46};
    source.latest["BodyMassIndex"] = {"2025-05-01", 22.96};
    HealthSummary s = SummaryEngine(source, today, SummaryLang::zh).build("p", "P", {}, {});
    auto texts = [&](std::size_t card) {
        std::vector<std::string> out;
        for (const Metric &m : s.cards[card].metrics)
            out.push_back(m.text);
        return out;
    };
    EXPECT_EQ(texts(0), (std::vector<std::string>{"1,234,567", "2020-01-01 ~ 2025-03-01", "4",
                                                  "iPhone 15、Apple Watch Series 9"}));
    // All three step days fall within the last 30 days, so both averages are 25245 / 3 = 8415 from
    // three samples, and last year has no steps to compare.
    EXPECT_EQ(texts(1), (std::vector<std::string>{"8,415 步", "8,415 步", "暂无同期对比"}));
    EXPECT_EQ(s.cards[1].metrics[0].samples, 3);
    // The 90-day median of 58, 60, 61 and 62 is 60.5, printed as 60 with ties to even; last year's
    // single reading of 58 gives +2.5.
    EXPECT_EQ(texts(2), (std::vector<std::string>{"60 次/分", "58 次/分", "+2.5 次/分"}));
    EXPECT_EQ(s.cards[2].metrics[0].value, 60.5);
    EXPECT_EQ(texts(4),
              (std::vector<std::string>{"7 次", "4 小时 20 分", "步行×3、核心训练×2、瑜伽×2"}));
    EXPECT_EQ(texts(5), (std::vector<std::string>{"72.5 kg(2025-05-01)", "23.0"}));
    EXPECT_FALSE(s.cards[2].needsDevice);
    EXPECT_EQ(s.cards[0].state, DataState::present);
}

// Step figures past the 64-bit integers are written whole, not as the largest of them.
TEST(SummaryEngine, StepFiguresPastTheLargestIntegerAreWrittenWhole)
{
    FakeSource source;
    source.types = {"StepCount"};
    // The two days average to 2e19, beyond the largest 64-bit unsigned integer of about 1.8e19.
    source.totals["StepCount"] = {{dayBefore(1), 1e19}, {dayBefore(2), 3e19}};
    const HealthSummary s = SummaryEngine(source, today, SummaryLang::en).build("p", "P", {}, {});
    EXPECT_EQ(s.cards[1].metrics[0].text, "20,000,000,000,000,000,000");
    EXPECT_EQ(s.cards[1].metrics[1].text, "20,000,000,000,000,000,000");
}

// A day written partly in other digits falls in a month of its first seven characters, never a
// cut inside one, and the insight names it as written.
TEST(SummaryEngine, BestMonthOfDaysInOtherDigits)
{
    FakeSource source;
    // The first month has a non-ASCII digit, so its seventh character spans more than one byte;
    // its days carry twice the steps.
    for (const char *month : {"2020-0٣-", "2020-04-", "2020-05-"})
        for (int d = 10; d < 30; ++d)
            source.totals["StepCount"][month + std::to_string(d)] =
                std::string(month) == "2020-0٣-" ? 2000 : 1000;
    const auto insights = SummaryEngine(source, today, SummaryLang::en).insights({});
    ASSERT_EQ(keysOf(insights), std::vector<std::string>{"best_month"});
    EXPECT_EQ(insights[0].text, "Your highest-activity month was 2020-0٣.");
}
