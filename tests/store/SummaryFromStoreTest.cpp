// The whole summary over a small hand-made member database: every card filled, each observation
// raised once.
#include "QueryDb.h"
#include "summary/SummaryCalendar.h"
#include "summary/SummaryEngine.h"
#include "summary/SummaryText.h"

#include <gtest/gtest.h>

using namespace cindervale;
using test::QueryDb;

namespace
{

// Serves both as the moment the summary is built and as the end of every window, so the 30- and
// 90-day ranges and last year's range all count back from this Saturday.
constexpr double today = 1740830400; // 2025-03-01 12:00 UTC, a Saturday

// Counts n calendar days back from 2025-03-01 through day numbers, so month ends come from the
// calendar: dayBefore(0) is "2025-03-01" and dayBefore(1) is "2025-02-28".
std::string dayBefore(int n)
{
    namespace cal = SummaryCalendar;
    return cal::text(cal::fromDayNumber(cal::dayNumber({2025, 3, 1}) - n));
}

// Builds the "YYYY-MM-DD HH:MM:SS +0000" form every record here uses, at 08:00 unless another
// clock is passed.
std::string stamp(const std::string &day, const std::string &clock = "08:00:00")
{
    return day + " " + clock + " +0000";
}

} // namespace

TEST(SummaryFromStore, EveryCardAndEveryObservation)
{
    QueryDb q;
    namespace cal = SummaryCalendar;
    // Steps on each of the last 91 days: the phone counts 1,000 × the weekday number (Sunday 1 …
    // Saturday 7) in two records, the watch less; the larger source is the day's total.
    for (int i = 0; i <= 90; ++i) {
        const std::string day = dayBefore(i);
        // Saturday 2025-03-01 gives 7,000, stored as 6,600 plus 400, so the phone's day total
        // needs both records summed, while the watch's 500 stays below even Sunday's 1,000. Over i
        // = 0…90, thirteen full weeks, the mean is 4,000; the last 30 days are i = 0…30, four
        // weeks plus Saturday, Friday and Thursday, so 130,000 / 31 ≈ 4,194.
        const double phone = 1000.0 * cal::weekday(*cal::parseDay(day));
        q.record("StepCount", "iPhone 15", stamp(day), stamp(day, "08:10:00"), phone - 400);
        q.record("StepCount", "iPhone 15", stamp(day, "09:00:00"), stamp(day, "09:10:00"), 400);
        q.record("StepCount", "Apple Watch", stamp(day), stamp(day, "08:10:00"), 500);
    }
    // A year earlier 3,000 a day, from an older spelling of the phone's name.
    for (int i = 0; i <= 90; ++i) {
        // Runs from 2024-03-01 back to 2023-12-02 across the leap day: 61 days in 2024 and 30 in
        // 2023, which sets the coverage start of 2023-12-02.
        const std::string day = cal::text(cal::fromDayNumber(cal::dayNumber({2024, 3, 1}) - i));
        q.record("StepCount", "iPhone15", stamp(day), stamp(day, "08:10:00"), 3000);
    }
    // The four recent readings 58, 60, 61 and 62 have a median of 60.5, shown as 60 and 2.5 above
    // the 58 of last year; both 2024 readings lie inside last year's window, 2023-12-02 to
    // 2024-03-01.
    for (auto [day, bpm] : std::vector<std::pair<std::string, double>>{{dayBefore(1), 58},
                                                                       {dayBefore(10), 60},
                                                                       {dayBefore(20), 61},
                                                                       {dayBefore(30), 62},
                                                                       {"2024-01-10", 58},
                                                                       {"2024-02-10", 58}})
        q.record("RestingHeartRate", "Apple Watch", stamp(day), stamp(day), bpm);
    // The first night sleeps 23:10–02:00 and 02:10–06:40, 7 h 20 min; the second 23:30–07:00, 7 h
    // 30 min. That gives a mean of 7 h 25 min, bedtime median 23:20 and wake median 06:50, figures
    // that hold only if the in-bed record from 22:00 to 07:30 is not counted as sleep.
    const std::string asleep = "HKCategoryValueSleepAnalysisAsleepCore";
    q.record("SleepAnalysis", "Apple Watch", stamp("2025-02-20", "23:10:00"),
             stamp("2025-02-21", "02:00:00"), std::nullopt, asleep);
    q.record("SleepAnalysis", "Apple Watch", stamp("2025-02-21", "02:10:00"),
             stamp("2025-02-21", "06:40:00"), std::nullopt, asleep);
    q.record("SleepAnalysis", "Apple Watch", stamp("2025-02-21", "23:30:00"),
             stamp("2025-02-22", "07:00:00"), std::nullopt, asleep);
    q.record("SleepAnalysis", "Apple Watch", stamp("2025-02-21", "22:00:00"),
             stamp("2025-02-22", "07:30:00"), std::nullopt, "HKCategoryValueSleepAnalysisInBed");
    // 72.46 kg and 22.96 come back rounded to one decimal, 72.5 and 23.0.
    q.record("BodyMass", "Scale", stamp("2025-02-01"), stamp("2025-02-01"), 72.46);
    q.record("BodyMassIndex", "Scale", stamp("2025-02-01"), stamp("2025-02-01"), 22.96);
    // Seven rows fall in the last 90 days: 3×30 + 2×45 + 60 + 20 = 260 minutes, the expected 4 h
    // 20 min. The 2023 Yoga row lies outside both windows.
    q.db().exec("INSERT INTO workouts (activity_type, duration_min, start_date, start_day) VALUES "
                "('Walking', 30, 'a', '2025-02-01'), ('Walking', 30, 'b', '2025-02-02'),"
                "('Walking', 30, 'c', '2025-02-03'), ('Running', 45, 'd', '2025-02-04'),"
                "('Running', 45, 'e', '2025-02-05'), ('Yoga', 60, 'f', '2025-02-06'),"
                "('CoreTraining', 20, 'g', '2025-02-07'), ('Yoga', 60, 'h', '2023-02-07')");
    // Brings the stat counters up to date with the rows written above before the summary reads
    // them.
    q.rebuildStats();

    // The sync time is an hour before today, which gives the 11:00 in the expected text.
    HealthSummary zh =
        SummaryEngine(q.store(), today, SummaryLang::zh).build("p_1", "妈妈", today - 3600, {});
    const std::string text = SummaryText::render(zh, SummaryLang::zh, true, true, today);
    // Per-year counts: 2025 has 60 days × 3 step records + 4 heart rates + 4 sleep + 2 body rows =
    // 190; 2024 has 31 December days × 3 + 61 days at 3,000 + 2 heart rates = 156. Workouts enter
    // neither these counts nor the five types. Each line must be followed by a newline, so it
    // cannot match as the start of a longer line.
    for (const char *line : {
             "覆盖区间:2023-12-02 ~ 2025-03-01",
             "分年记录数:2023:30 / 2024:156 / 2025:190",
             "最近同步:2025-03-01 11:00",
             "已采集:活动、心率、睡眠、训练、身体数据",
             "状态存疑:无",
             "· 数据总览",
             "    记录数: 376",
             "    时间跨度: 2023-12-02 ~ 2025-03-01",
             "    数据类型数: 5",
             "    日均步数 · 近 30 天: 4,194 步(31 个样本)",
             "    日均步数 · 近 90 天: 4,000 步(91 个样本)",
             "    日均步数 · 去年同期: 3,000 步(91 个样本)",
             "    静息心率中位 · 近 90 天: 60 次/分(4 个样本)",
             "    静息心率中位 · 去年同期: 58 次/分(2 个样本)",
             "    与去年同期之差: +2.5 次/分",
             "    平均睡眠时长: 7 小时 25 分(2 个样本)",
             "    入睡时间(中位): 23:20(2 个样本)",
             "    起床时间(中位): 06:50(2 个样本)",
             "    训练次数 · 近 90 天: 7 次",
             "    总时长: 4 小时 20 分",
             "    主要运动类型: 步行×3、跑步×2、核心训练×1",
             "    体重: 72.5 kg(2025-02-01)",
             "    BMI: 23.0",
             "【观察】",
             "· 你最活跃的是星期六,最少的是星期日。",
             "· 近 90 天静息心率比去年同期高 2 次/分。",
             "· 你活动量最高的一个月是 2025 年 1 月。",
         })
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;
    // Devices: the two spellings of the phone count once.
    const Metric &devices = zh.cards[0].metrics[3];
    EXPECT_EQ(devices.state, DataState::present);
    // Both phone spellings contain a '1', so a single '1' in the devices text means the phone is
    // listed once.
    EXPECT_EQ(std::count(devices.text.begin(), devices.text.end(), '1'), 1) << devices.text;

    HealthSummary en =
        SummaryEngine(q.store(), today, SummaryLang::en).build("p_1", "Mum", today - 3600, {});
    // The English build gives the same three observations in the same order: weekday, resting
    // heart rate, month.
    ASSERT_EQ(en.insights.size(), 3u);
    EXPECT_EQ(en.insights[0].text,
              "Your most active day is Saturday; your least active is Sunday.");
    EXPECT_EQ(en.insights[1].text, "Your median resting heart rate over the last 90 days is 2 bpm "
                                   "higher than the same period last year.");
    // January 2025 totals 127,000 steps against December 2024's 118,000: the same four weeks, plus
    // Wednesday–Friday against Sunday–Tuesday.
    EXPECT_EQ(en.insights[2].text, "Your highest-activity month was January 2025.");
    // The first metric of the second card is the 30-day step average worked out above, with
    // English digit grouping.
    EXPECT_EQ(en.cards[1].metrics[0].text, "4,194");
}
