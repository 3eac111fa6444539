/*
 * Checks how a metric card is dressed for display: the comparison line and tooltip built from its
 * optional comparison, big-number text, colours chosen by key then group, the relative when text
 * and short dates. The when test runs in three zones, so calendar-day counting is tried with and
 * without daylight saving. The short-date test forces each language itself and clears it
 * afterwards.
 */
#include "app/core/MetricCardStyle.h"

#include "ForcedLanguage.h"
#include "QtPrinters.h"
#include "TimeZone.h"
#include "app/core/AppTexts.h"
#include "app/core/MetricDetail.h"
#include "wire/AppleFormat.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace cindervale;

namespace
{

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

using InEnglish = test::EnglishTexts;

QString t(const char *key, const QStringList &args = {})
{
    return AppTexts::text(key, args);
}

// compared = false leaves cmp empty, for a card with no comparison at all.
MetricCard withCompare(const std::string &key, std::string kind, double cur, double base,
                       std::int64_t days, bool compared = true)
{
    MetricCard card;
    card.key = key;
    if (compared)
        card.cmp = CardCompare{std::move(kind), cur, base, days};
    return card;
}

// Local noon of a day, and a stamp of a local time on it.
double noonOf(const char *day)
{
    // Noon keeps the instant on its calendar day even on a 23- or 25-hour day.
    return *AppleFormat::dayParser().parse(day) + 12 * 3600;
}

} // namespace

using MetricCardCompare = InEnglish;

TEST_F(MetricCardCompare, ThresholdsArrowsAndTips)
{
    const QString mean = t("cards.cmp.mean");
    const QString same = t("cards.cmp.sameTime");
    const auto tip = [](const char *base, const char *unit) {
        return t("cards.cmp.tip", {QString::fromLatin1(base), QString::fromLatin1(unit)});
    };
    // An empty expected Comparison means the card shows no comparison line or tip.
    struct Case
    {
        const char *what;
        MetricCard card;
        MetricCardStyle::Comparison expected;
    };
    // Worked numbers: 111 against 100 is 11 % higher; 5 % lies inside StepCount's threshold of 10
    // % and reads flat, while exactly 10 % already gets an arrow; -8 against -10 is +2 over a
    // magnitude of 10, so 20 %; 9.5 against 9 differs by 0.5, rounded to 1, and 6.4 against 9 by
    // 2.6, rounded to 3; a kind spelled SameTime is labelled as mean; fewer than 5 days gives only
    // the few-days tip.
    const Case cases[] = {
        {"4 days: only the few-days tip",
         withCompare("StepCount", "mean", 111, 100, 4),
         {{}, t("cards.cmp.fewDays", {"4", "5"})}},
        {"5 days compare",
         withCompare("StepCount", "mean", 111, 100, 5),
         {"▲ " + mean + t("cards.cmp.higher", {"11"}), tip("100", "steps")}},
        {"inside the threshold is flat",
         withCompare("StepCount", "sameTime", 105, 100, 9),
         {same + t("cards.cmp.flat"), tip("100", "steps") + t("cards.cmp.flatTip", {"10"})}},
        {"exactly the threshold is not flat",
         withCompare("StepCount", "mean", 90, 100, 9),
         {"▼ " + mean + t("cards.cmp.lower", {"10"}), tip("100", "steps")}},
        {"a negative baseline divides by its magnitude",
         withCompare("BodyMass", "mean", -8, -10, 9),
         {"▲ " + mean + t("cards.cmp.higher", {"20"}), tip("-10", "steps")}},
        {"case matters for sameTime",
         withCompare("StepCount", "SameTime", 200, 100, 9),
         {"▲ " + mean + t("cards.cmp.higher", {"100"}), tip("100", "steps")}},
        {"absolute difference rounds half away from zero",
         withCompare("AppleStandHour", "mean", 9.5, 9, 9),
         {"▲ " + mean + t("cards.cmp.more", {"1", "steps"}), tip("9", "steps")}},
        {"absolute difference below",
         withCompare("AppleStandHour", "sameTime", 6.4, 9, 9),
         {"▼ " + same + t("cards.cmp.less", {"3", "steps"}), tip("9", "steps")}},
        {"absolute difference with a zero baseline",
         withCompare("AppleStandHour", "mean", 0.4, 0, 9),
         {mean + t("cards.cmp.flat"), tip("0", "steps")}},
        {"percentage with a zero baseline", withCompare("StepCount", "mean", 5, 0, 9), {}},
        {"no threshold for the key", withCompare("HeartRate", "mean", 90, 60, 9), {}},
        {"no comparison on the card", withCompare("StepCount", "mean", 1, 1, 9, false), {}},
        // Values the receiver never sends, guarded all the same.
        {"not finite", withCompare("StepCount", "mean", notANumber, 100, 9), {}},
        {"infinite baseline", withCompare("StepCount", "mean", 1, inf, 9), {}},
        {"overflowing difference", withCompare("AppleStandHour", "mean", 1e308, -1e308, 9), {}},
        {"a percentage beyond 64 bits keeps its digits",
         withCompare("StepCount", "mean", 1e19, 1, 9),
         {"▲ " + mean + t("cards.cmp.higher", {"1000000000000000000000"}), tip("1", "steps")}},
    };
    // Every case passes the unit steps, so the tooltip's unit comes from the caller, even for
    // BodyMass.
    for (const Case &c : cases)
        EXPECT_EQ(MetricCardStyle::compare(c.card, QStringLiteral("steps")), c.expected) << c.what;
}

TEST(MetricCardStyle, BigNumbers)
{
    const struct
    {
        double v;
        const char *text;
    } cases[] = {
        {12345.6, "12,346"}, {39.96, "40"},       {12.30, "12.3"},
        {7.0, "7"},          {0.256, "0.26"},     {-0.001, "0"},
        {39.999, "40"},      {9.999, "10"},       {40, "40"},
        {-40.5, "-41"},      {-1234.5, "-1,235"}, {1e20, "100,000,000,000,000,000,000"},
        {notANumber, "—"},   {-inf, "—"},
    };
    // Trailing zeros drop (12.30 → 12.3, 7.0 → 7), a carry gives a whole number (39.999 → 40),
    // halves round away from zero (-40.5 → -41), -0.001 shows no sign, 1e20 keeps every digit with
    // separators, and non-finite values show a dash.
    for (const auto &c : cases)
        EXPECT_EQ(MetricCardStyle::big(c.v), QString::fromUtf8(c.text)) << c.v;
}

TEST(MetricCardStyle, ColoursByKeyThenGroup)
{
    const struct
    {
        const char *key;
        std::optional<std::uint32_t> rgb;
    } cases[] = {
        {"SleepAnalysis", 0x5E5CE6},
        {"OxygenSaturation", 0x32ADE6}, // fixed
        {"HandwashingEvent", 0x32ADE6},
        {"MindfulSession", 0x30B0C7},
        {"ecg", 0xFF2D55},
        {"StepCount", 0xF2542D}, // activity
        {"HeartRate", 0xFF2D55},
        {"WalkingSpeed", 0xFF9500},
        {"RunningPower", 0xFF9500},
        {"BodyMass", 0xAF52DE},
        {"HeadphoneAudioExposure", 0x0A84FF},
        {"activity_summary", 0x34C759}, // stored separately
        {"NoSuchMetric", std::nullopt},
        {"stepcount", std::nullopt},
    };
    // Matching is case-sensitive: stepcount, like an unknown key, gets no colour.
    for (const auto &c : cases)
        EXPECT_EQ(MetricCardStyle::color(c.key), c.rgb) << c.key;
}

TEST_F(InEnglish, WhenCountsCalendarDays)
{
    for (const char *tz : {"UTC", "Europe/Berlin", "America/New_York"}) {
        test::TimeZone zone(tz);
        // A spring-forward day lies within the last week in both zones with daylight saving.
        const double now = noonOf("2024-04-02");
        const auto stamp = [](const char *day, const char *time) {
            // A UTC stamp, so it names the same instant in every zone.
            return std::string(day) + " " + time + " +0000";
        };
        const auto localStamp = [](double instant) {
            return AppleFormat::stampParser().format(instant);
        };
        EXPECT_EQ(MetricCardStyle::when(localStamp(now - 600), now), t("time.minutes", {"10"}));
        EXPECT_EQ(MetricCardStyle::when(localStamp(now - 3 * 3600), now), t("time.hours", {"3"}));
        EXPECT_EQ(MetricCardStyle::when(localStamp(now + 3600), now), t("time.justnow"));
        // 00:06 on the previous day, about 36 hours back, is still yesterday, because days are
        // counted by calendar.
        EXPECT_EQ(MetricCardStyle::when(localStamp(noonOf("2024-04-01") - 11.9 * 3600), now),
                  t("cards.yesterday"));
        // Whole 86400-second steps back from noon can land an hour off noon across a clock change,
        // but they stay on the intended day.
        const auto daysAgo = [&](int days) {
            return localStamp(noonOf("2024-04-02") - days * 86400.0);
        };
        // The borders: 6 days back shows a short date, 7 to 29 days a day count, 30 and more a
        // short date again.
        EXPECT_EQ(MetricCardStyle::when(daysAgo(6), now),
                  MetricCardStyle::shortDate(*AppleFormat::stampParser().parse(daysAgo(6)), now))
            << tz;
        EXPECT_EQ(MetricCardStyle::when(daysAgo(7), now), t("time.days", {"7"})) << tz;
        EXPECT_EQ(MetricCardStyle::when(daysAgo(29), now), t("time.days", {"29"})) << tz;
        EXPECT_EQ(MetricCardStyle::when(daysAgo(30), now),
                  MetricCardStyle::shortDate(*AppleFormat::stampParser().parse(daysAgo(30)), now))
            << tz;
        // Tomorrow (a phone ahead of the computer) and a day-only stamp.
        EXPECT_EQ(MetricCardStyle::when(stamp("2024-04-04", "12:00:00"), now),
                  MetricCardStyle::shortDate(noonOf("2024-04-04"), now));
        // A day-only stamp is counted too: 20 March to 2 April is 13 days.
        EXPECT_EQ(MetricCardStyle::when("2024-03-20", now), t("time.days", {"13"}));
        // An unparsable stamp yields an empty string.
        EXPECT_EQ(MetricCardStyle::when("not a stamp", now), QString());
    }
}

TEST(MetricCardStyle, ShortDateShowsTheYearOnlyForAnotherYear)
{
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zh}) {
        AppTexts::forceLanguage(language);
        const double now = noonOf("2024-05-20");
        const QString thisYear = MetricCardStyle::shortDate(noonOf("2024-05-14"), now);
        const QString lastYear = MetricCardStyle::shortDate(noonOf("2023-05-14"), now);
        // Only digits are checked because the layout differs by language; this year's 24 must be
        // absent and last year's 23 present.
        EXPECT_TRUE(thisYear.contains(QStringLiteral("14")) && thisYear.contains(u'5'))
            << thisYear.toStdString();
        EXPECT_FALSE(thisYear.contains(QStringLiteral("24"))) << thisYear.toStdString();
        EXPECT_TRUE(lastYear.contains(QStringLiteral("23"))) << lastYear.toStdString();
        EXPECT_TRUE(lastYear.contains(QStringLiteral("14"))) << lastYear.toStdString();
        EXPECT_EQ(MetricCardStyle::shortDate(notANumber, now), QString());
    }
    AppTexts::forceLanguage(std::nullopt);
}
