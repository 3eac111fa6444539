/*
 * Tests Stamp's parsing and display of timestamp strings, and StatusBadge's freshness ranking.
 * Each Stamp test pins a time zone through the test TimeZone guard, so day-only results (local
 * midnight) and local display are predictable. Stamp::date is checked for its fallback order, and
 * Stamp::seconds and Stamp::full for display. The StatusBadge test forces English texts and
 * restores the default language at its end.
 */
#include "app/core/Stamp.h"

#include "TimeZone.h"
#include "app/core/AppTexts.h"
#include "wire/AppleFormat.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

using Zone = test::TimeZone;

// Every case that parses as a whole timestamp should give this instant: 08:30 at +0800 and 02:30
// at +02:00 both land on 00:30 UTC.
constexpr double may1At0030Utc = 1714523400; // 2024-05-01 00:30:00 UTC

} // namespace

TEST(Stamp, DateTriesStampThenInternetDateTimeThenDay)
{
    // Runs under two zones so that a day-only result, which depends on the zone, is compared with
    // the day parser's value in that same zone rather than with a fixed number.
    for (const char *tz : {"UTC", "Europe/Berlin"}) {
        Zone zone(tz);
        // Expected result for inputs that fall back to the day rule: the day parser's instant for
        // that day in the current zone.
        const double midnight = *AppleFormat::dayParser().parse("2024-05-01");
        struct Case
        {
            std::string text;
            std::optional<double> instant;
        };
        // The stamp form with a numeric offset tolerates trailing text. The internet date-time
        // form must match the whole string, so a tail or fractional seconds drops to the day rule.
        // The day rule reads the first ten characters, so a short, empty or impossible day gives
        // nothing.
        const Case cases[] = {
            {"2024-05-01 08:30:00 +0800", may1At0030Utc},
            {"2024-05-01 08:30:00 +0800 and more", may1At0030Utc},
            {"2024-05-01T00:30:00Z", may1At0030Utc},
            {"2024-05-01T02:30:00+02:00", may1At0030Utc},
            {"2024-05-01T08:30:00+08:00 tail", midnight}, // not a whole date-time: the day
            {"2024-05-01Tnoon", midnight},
            {"2024-05-01T00:30:00.250Z", midnight},
            {"2024-05-01", midnight},
            {"2024-05-01 garbage", midnight},
            {"2024-05", std::nullopt},
            {"", std::nullopt},
            {"a short sentence.", std::nullopt},
            {"2024-02-30", std::nullopt},
        };
        for (const Case &c : cases)
            EXPECT_EQ(Stamp::date(c.text), c.instant) << c.text << " in " << tz;
    }
}

TEST(Stamp, CharactersAreUserPerceived)
{
    // Ten characters, more than ten bytes: the day rule sees "2024-05-0日" and fails.
    EXPECT_FALSE(Stamp::date("2024-05-0日"));
    // Display keeps at most nineteen user-perceived characters, so twenty two-byte-wide CJK
    // characters keep nineteen of them rather than being cut by byte count.
    EXPECT_EQ(Stamp::seconds(std::string("日期日期日期日期日期日期日期日期日期日期")),
              "日期日期日期日期日期日期日期日期日期日");
}

TEST(Stamp, SecondsForDisplay)
{
    // Internet date-time instants are shown in the local zone, so this zone fixes the eight-hour
    // shift seen below.
    Zone zone("Asia/Shanghai");
    EXPECT_EQ(Stamp::seconds(std::nullopt), "—");
    EXPECT_EQ(Stamp::seconds(std::string()), "—");
    // The stamp form keeps its own wall-clock text and drops the offset, whatever that offset is;
    // it is not converted.
    EXPECT_EQ(Stamp::seconds(std::string("2024-05-01 06:30:00 +0800")), "2024-05-01 06:30:00");
    EXPECT_EQ(Stamp::seconds(std::string("2024-05-01 06:30:00 -0500")), "2024-05-01 06:30:00");
    // The Z form is converted: 06:30 UTC plus eight hours shows as 14:30.
    EXPECT_EQ(Stamp::seconds(std::string("2024-05-01T06:30:00Z")), "2024-05-01 14:30:00");
    // Fractional seconds fail the internet form, so the raw text is cut to nineteen characters and
    // keeps its T.
    EXPECT_EQ(Stamp::seconds(std::string("2024-05-01T06:30:00.250Z")), "2024-05-01T06:30:00");
    EXPECT_EQ(Stamp::seconds(std::string("2024-05-01")), "2024-05-01");
    // full formats an instant in local time: 00:30 UTC shows as 08:30 here.
    EXPECT_EQ(Stamp::full(may1At0030Utc), "2024-05-01 08:30:00");
}

TEST(StatusBadge, FreshnessAtItsBoundaries)
{
    AppTexts::forceLanguage(AppLanguage::en);
    const std::string last = "2023-11-02 07:00:00 +0800";
    // Ages are measured from the parsed last-sync instant, so each case's now is that instant plus
    // ageDays times 86400 seconds.
    const double at = *Stamp::date(last);
    using Kind = StatusBadge::Kind;
    struct Case
    {
        double ageDays;
        Kind kind;
        const char *text;
    };
    // Under three days, including a last sync in the future, reads Up to date. Whole days up to 30
    // stay good, and 31 to 120 warn in days. From 121 the text is in months (121 days is about 4,
    // 400 about 13). Past 400 days the badge is serious and names the month of the last sync.
    const Case cases[] = {
        {-5, Kind::good, "Up to date"},
        {2 + 23.0 / 24, Kind::good, "Up to date"},
        {3, Kind::good, "3 days ago"},
        {30, Kind::good, "30 days ago"},
        {31, Kind::warning, "31 days ago"},
        {120, Kind::warning, "120 days ago"},
        {121, Kind::warning, "About 4 months ago"},
        {400, Kind::warning, "About 13 months ago"},
        {401, Kind::serious, "Stopped since 2023-11"},
    };
    for (const Case &c : cases) {
        StatusBadge badge = StatusBadge::freshness(5, last, at + c.ageDays * 86400);
        EXPECT_EQ(badge.kind, c.kind) << c.ageDays;
        EXPECT_EQ(badge.text, QString::fromUtf8(c.text)) << c.ageDays;
    }
    // A zero count gives no badge and a negative count reads No data. A missing time reads Time
    // unknown, and a time that doesn't parse as a date warns.
    EXPECT_EQ(StatusBadge::freshness(0, last, at).kind, Kind::none);
    EXPECT_EQ(StatusBadge::freshness(-1, last, at).text, QStringLiteral("No data"));
    EXPECT_EQ(StatusBadge::freshness(5, std::nullopt, at).text, QStringLiteral("Time unknown"));
    EXPECT_EQ(StatusBadge::freshness(5, std::string("2024"), at).kind, Kind::warning);
    // Restores the default so later tests see their own language.
    AppTexts::forceLanguage(std::nullopt);
}
