/*
 * Tests the detail view's helpers: number and duration formatting, the default chart span picked
 * from series points, span values and window starts, clock hours within a night, aggregation texts
 * and the event list's columns. Day-based checks run in set time zones, one with a clock change
 * inside the window, since windows count local calendar days. daysBack builds one point per local
 * day, and operator+ joins such runs.
 */
#include "app/core/MetricDetail.h"

#include "QtPrinters.h"
#include "TimeZone.h"
#include "app/core/AppTexts.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>
#include <limits>

using namespace cindervale;
using MetricDetail::Span;

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Points on the days `first` … `last` days before now (0 is today).
std::vector<SeriesPoint> daysBack(double now, int first, int last)
{
    std::vector<SeriesPoint> points;
    for (int i = first; i <= last; ++i) {
        SeriesPoint point;
        point.day = AppleFormat::dayParser().format(now - i * 86400.0);
        point.v = 1;
        points.push_back(point);
    }
    return points;
}

std::vector<SeriesPoint> operator+(std::vector<SeriesPoint> a, const std::vector<SeriesPoint> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(MetricDetail, Fmt)
{
    const struct
    {
        double v;
        const char *text;
    } cases[] = {
        {1234.5, "1,235"}, {999.6, "1000"},   {150.4, "150"},
        {12.34, "12.3"},   {12.0, "12"},      {1.05, "1.05"},
        {0.1234, "0.123"}, {0.5, "0.5"},      {0, "0"},
        {-0.0004, "0"},    {-2.5, "-2.5"},    {-1000, "-1,000"},
        {inf, "—"},        {notANumber, "—"}, {9.2233720368547758e18, "9,223,372,036,854,775,808"},
    };
    // Precision falls as size grows: 1.05 keeps two decimals, 12.34 one, 150.4 none, 0.1234 three;
    // 999.6 rounds to 1000 written without a separator while -1000 gets one; 2^63 keeps all its
    // digits.
    for (const auto &c : cases)
        EXPECT_EQ(MetricDetail::fmt(c.v), QString::fromUtf8(c.text)) << c.v;
}

TEST(MetricDetail, DefaultRangeIsTheShortestWithTwentyPoints)
{
    for (const char *tz : {"UTC", "Europe/Berlin"}) {
        test::TimeZone zone(tz);
        // 10:00 local on 2 April; in Berlin the 30-day window spans the 31 March clock change.
        const double now = *AppleFormat::dayParser().parse("2024-04-02") + 10 * 3600;
        const struct
        {
            const char *what;
            std::vector<SeriesPoint> points;
            std::optional<MetricInfo::Chart> kind;
            Span expected;
        } cases[] = {
            {"20 of 25 in the last 30 days", daysBack(now, 0, 19) + daysBack(now, 40, 44),
             MetricInfo::Chart::bar, Span::d30},
            {"the 30-day window holds today and 29 days before", daysBack(now, 10, 29),
             std::nullopt, Span::d30},
            {"19 in 30 days, 40 in 90", daysBack(now, 11, 29) + daysBack(now, 30, 50),
             MetricInfo::Chart::band, Span::d90},
            {"weekly charts open on a year", daysBack(now, 0, 499), MetricInfo::Chart::weekly,
             Span::y1},
            {"a year's window ends 364 days back", daysBack(now, 345, 364), std::nullopt, Span::y1},
            {"10 points", daysBack(now, 0, 9), std::nullopt, Span::all},
            {"20 points, one beyond the year", daysBack(now, 346, 365), std::nullopt, Span::all},
            {"none", {}, std::nullopt, Span::all},
        };
        // The shortest span with at least 20 points wins: days 10 to 29 fill 30 days, which are
        // today plus 29 back; 19 there but 40 within 90 gives 90 days; the year reaches 364 days
        // back, so days 346 to 365 fall to all; a weekly chart opens on a year whatever the count;
        // fewer than 20, or none, gives all.
        for (const auto &c : cases)
            EXPECT_EQ(MetricDetail::defaultRange(c.points, c.kind, now), c.expected)
                << c.what << " in " << tz;
    }
}

TEST(MetricDetail, SpansFromTheirDayCounts)
{
    // Only 30, 90, 365 and 0 map to spans; any other raw value gives none.
    EXPECT_EQ(MetricDetail::spanFromRawValue(30), Span::d30);
    EXPECT_EQ(MetricDetail::spanFromRawValue(90), Span::d90);
    EXPECT_EQ(MetricDetail::spanFromRawValue(365), Span::y1);
    EXPECT_EQ(MetricDetail::spanFromRawValue(0), Span::all);
    EXPECT_FALSE(MetricDetail::spanFromRawValue(7));
    EXPECT_FALSE(MetricDetail::spanFromRawValue(-30));
    EXPECT_FALSE(MetricDetail::windowStart(Span::all, 0));

    // 30 calendar days, today included, also across the night that lost an hour.
    test::TimeZone zone("Europe/Berlin");
    // Half an hour after the midnight ending the 23-hour 31 March; going back 29 × 86400 s would
    // reach 23:30 on 2 March, while counting calendar days gives 3 March. The year window, 364
    // days back across 29 February 2024, starts on 3 April 2023.
    const double now = *AppleFormat::stampParser().parse("2024-04-01 00:30:00 +0200");
    EXPECT_EQ(MetricDetail::windowStart(Span::d30, now), "2024-03-03");
    EXPECT_EQ(MetricDetail::windowStart(Span::y1, now), "2023-04-03");
}

TEST(MetricDetail, ClockHoursFromTheNightsMidnight)
{
    test::TimeZone zone("Europe/Berlin");
    const double midnight = *AppleFormat::dayParser().parse("2024-05-02");
    // Hours count from the local midnight starting the given day, so 22:30 the evening before is
    // -1.5.
    EXPECT_DOUBLE_EQ(MetricDetail::clockHours(midnight - 1.5 * 3600, "2024-05-02"), -1.5);
    EXPECT_DOUBLE_EQ(MetricDetail::clockHours(midnight + 7.25 * 3600, "2024-05-02"), 7.25);
    // An invalid day gives 0.
    EXPECT_EQ(MetricDetail::clockHours(midnight, "2024-05-32"), 0);
}

TEST(MetricDetail, HoursAndMinutes)
{
    AppTexts::forceLanguage(AppLanguage::en);
    const QString h = AppTexts::text("cards.unit.hours");
    const QString m = AppTexts::text("cards.unit.minutes");
    // Input is minutes, rounded before splitting: 125.4 → 125 = 2 h 5 min, 59.6 → 60 = 1 h 0 min;
    // below an hour, negatives included, only minutes show.
    EXPECT_EQ(MetricDetail::hoursMinutes(125.4), "2 " + h + " 5 " + m);
    EXPECT_EQ(MetricDetail::hoursMinutes(59.6), "1 " + h + " 0 " + m);
    EXPECT_EQ(MetricDetail::hoursMinutes(59.4), "59 " + m);
    EXPECT_EQ(MetricDetail::hoursMinutes(0), "0 " + m);
    EXPECT_EQ(MetricDetail::hoursMinutes(-3.4), "-3 " + m);
    EXPECT_EQ(MetricDetail::hoursMinutes(notANumber), QStringLiteral("—"));
    EXPECT_EQ(MetricDetail::hoursMinutes(inf), QStringLiteral("—"));
    // Beyond 64 bits: still hours and the minutes left over, every digit written.
    EXPECT_EQ(MetricDetail::hoursMinutes(6e20), "10000000000000000000 " + h + " 0 " + m);
    AppTexts::forceLanguage(std::nullopt);
}

TEST(MetricDetail, AggregationTextsExistForEveryKind)
{
    using Agg = MetricInfo::Agg;
    // The kinds are listed by hand, so a new aggregation kind must be added here to have its text
    // checked.
    for (Agg agg : {Agg::sum, Agg::mean, Agg::energyDB, Agg::stood, Agg::sleep, Agg::count,
                    Agg::duration, Agg::workouts, Agg::ecg, Agg::rings, Agg::routes}) {
        const std::string key = "md.agg." + std::string(MetricInfo::text(agg));
        EXPECT_TRUE(AppTexts::has(key)) << key;
        EXPECT_EQ(MetricDetail::aggText(agg), AppTexts::text(key));
    }
}

TEST(MetricDetail, EventListColumns)
{
    AppTexts::forceLanguage(AppLanguage::en);
    const QString unit = QStringLiteral("kcal");
    EXPECT_EQ(
        MetricDetail::eventValue("HeartRate", SeriesEvent{"x", std::nullopt, std::nullopt}, unit),
        QStringLiteral("—"));
    // ecg events get their own duration text; other kinds format the value like fmt and add the
    // unit after a space, or nothing when the unit is empty.
    EXPECT_EQ(MetricDetail::eventValue("ecg", SeriesEvent{"x", 30, std::nullopt}, unit),
              AppTexts::text("md.ecgDur", {"30"}));
    EXPECT_EQ(
        MetricDetail::eventValue("MindfulSession", SeriesEvent{"x", 1234.5, std::nullopt}, unit),
        QStringLiteral("1,235 kcal"));
    EXPECT_EQ(MetricDetail::eventValue("MindfulSession", SeriesEvent{"x", 12, std::nullopt}, {}),
              QStringLiteral("12"));
    EXPECT_EQ(MetricDetail::eventTime(SeriesEvent{"", std::nullopt, std::nullopt}),
              QStringLiteral("—"));
    // The time column shows the stamp without its zone offset.
    EXPECT_EQ(MetricDetail::eventTime(
                  SeriesEvent{"2024-05-01 08:30:00 +0800", std::nullopt, std::nullopt}),
              QStringLiteral("2024-05-01 08:30:00"));
    // The list scrolls only beyond 20 events.
    EXPECT_FALSE(MetricDetail::eventListScrolls(20));
    EXPECT_TRUE(MetricDetail::eventListScrolls(21));
    AppTexts::forceLanguage(std::nullopt);
}
