/*
 * Tests AppleFormat's text and time helpers. shortType turns type identifiers into metric keys,
 * truncated rounds a number to six significant digits and foldWhitespace collapses spacing. The
 * stamp and day parsers read and write times as seconds since the epoch. ScopedTimeZone swaps the
 * TZ variable for the length of a scope, so that local-time parsing and formatting can be checked
 * in many zones against fixed second counts.
 */
#include "wire/AppleFormat.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace cindervale
{
namespace
{

// Runs the test body in another time zone and puts the old one back.
class ScopedTimeZone
{
public:
    // tzset makes the C library read TZ again, so local-time conversions follow the new zone at
    // once.
    explicit ScopedTimeZone(const char *zone)
    {
        if (const char *old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Copies are deleted so that exactly one object puts the saved zone back.
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    // Holds nothing when TZ was unset, so the destructor unsets it instead of setting a value.
    std::optional<std::string> m_old;
};

struct ShortTypeCase
{
    std::optional<std::string> input;
    std::string expected;
};

TEST(AppleFormat, ShortTypeMakesTheStoredMetricKeys)
{
    // The cases show the rules. The quantity and category prefixes go whole, while other names
    // lose only "HK". An empty remainder, or no input at all, gives Unknown. Every user-perceived
    // character other than an ASCII letter, digit or underscore becomes one underscore: CR LF
    // counts once but LF CR twice, and each invalid byte counts once.
    const std::vector<ShortTypeCase> cases = {
        {"HKQuantityTypeIdentifierStepCount", "StepCount"},
        {"HKCategoryTypeIdentifierSleepAnalysis", "SleepAnalysis"},
        // Only quantity and category identifiers lose their whole prefix.
        {"HKCorrelationTypeIdentifierBloodPressure", "CorrelationTypeIdentifierBloodPressure"},
        {"HKDataTypeSleepDurationGoal", "DataTypeSleepDurationGoal"},
        {"HKWorkoutTypeIdentifier", "WorkoutTypeIdentifier"},
        {"HKCorrelationTypeTypeIdentifierX", "X"},
        {"HKQuantityTypeIdentifier", "Unknown"},
        {"HK", "Unknown"},
        {"", "Unknown"},
        {std::nullopt, "Unknown"},
        {"HKQuantityTypeIdentifierHKFoo", "Foo"},
        {"HKQuantityTypeIdentifierHKHKFoo", "HKFoo"},
        {"HKTypeIdentifierFoo", "Foo"},
        {"hkquantitytypeidentifierstepcount", "hkquantitytypeidentifierstepcount"},
        {"Heart Rate (bpm)", "Heart_Rate__bpm_"},
        {"StepCount", "StepCount"},
        {"snake_case_9", "snake_case_9"},
        // One user-perceived character, one "_".
        {"e\u0301x", "_x"},
        {"\u00e9x", "_x"},
        {"a\r\nb", "a_b"},
        {"a\n\rb", "a__b"},
        {"run\U0001F3C3\U0001F3FD\u200D\u2642\uFE0Fx", "run_x"},
        {"HKQuantityTypeIdentifier\u00c4pfel", "_pfel"},
        {"\u4f53\u91cd", "__"},
        // A combining mark on the prefix's last letter makes it another character: no prefix.
        {"HKQuantityTypeIdentifier\u0301Foo", "QuantityTypeIdentifie_Foo"},
        {"HK\u0301Foo", "H_Foo"},
        {"\xff\xfe", "__"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AppleFormat::shortType(c.input), c.expected)
            << "input: " << c.input.value_or("(missing)");
    }
}

// Pure ASCII takes a quicker path than grapheme breaking; a trailing "é" sends the same text
// through ICU, which must cut it into the same characters.
TEST(AppleFormat, ShortTypeOfAsciiAgreesWithGraphemeBreaking)
{
    // Every pair of ASCII bytes from 1 to 127 is tried. Adding é must add exactly one underscore,
    // and a pair that alone reads Unknown must give just "_".
    for (int a = 1; a < 128; ++a) {
        for (int b = 1; b < 128; ++b) {
            const std::string text{char(a), char(b)};
            const std::string ascii = AppleFormat::shortType(text);
            const std::string unicode = AppleFormat::shortType(text + "\u00e9");
            if (ascii == "Unknown") {
                EXPECT_EQ(unicode, "_") << a << " " << b;
            } else {
                EXPECT_EQ(unicode, ascii + "_") << a << " " << b;
            }
        }
    }
    // CR LF stays one character ahead of the é, so the tail becomes two underscores, not three.
    EXPECT_EQ(AppleFormat::shortType("HKQuantityTypeIdentifierA\r\n\u00e9"), "A__");
}

// Four threads call shortType 500 times each, with a combining mark that forces grapheme breaking.
// Each thread counts into its own slot, so no counter is shared between threads.
TEST(AppleFormat, ShortTypeIsSafeOnManyThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                if (AppleFormat::shortType("HKQuantityTypeIdentifiere\u0301" + std::to_string(i)) !=
                    "_" + std::to_string(i)) {
                    ++failures[std::size_t(t)];
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// 0.1 + 0.2 is a little above 0.3 as a double, and rounding it to six digits gives back exactly
// 0.3. Infinities, NaN and nullopt pass through unchanged.
TEST(AppleFormat, TruncatedKeepsSixSignificantDigits)
{
    EXPECT_EQ(AppleFormat::truncated(1.23456789), 1.23457);
    EXPECT_EQ(AppleFormat::truncated(123456789.0), 123457000.0);
    EXPECT_EQ(AppleFormat::truncated(72.0), 72.0);
    EXPECT_EQ(AppleFormat::truncated(0.1 + 0.2), 0.3);
    EXPECT_EQ(AppleFormat::truncated(-0.000123456789), -0.000123457);
    EXPECT_EQ(AppleFormat::truncated(1.5e300), 1.5e300);
    EXPECT_EQ(AppleFormat::truncated(std::nullopt), std::nullopt);
    EXPECT_EQ(AppleFormat::truncated(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(AppleFormat::truncated(-std::numeric_limits<double>::infinity()),
              -std::numeric_limits<double>::infinity());
    auto nan = AppleFormat::truncated(std::nan(""));
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    // A subnormal still reads back, at its six digits.
    auto tiny = AppleFormat::truncated(std::numeric_limits<double>::denorm_min() * 3);
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(*tiny, 1.48219693752374e-323);
}

TEST(AppleFormat, FoldWhitespaceFoldsEveryUnicodeSpace)
{
    // Per the cases, runs of Unicode White_Space, including the no-break space, the ideographic
    // space, the line separator and NEL, collapse to one space, and both ends are trimmed. A
    // zero-width space and an invalid byte are left as they are.
    EXPECT_EQ(AppleFormat::foldWhitespace("  Apple\u00a0Watch \n"), "Apple Watch");
    EXPECT_EQ(AppleFormat::foldWhitespace("Apple\u3000\t\u2028Watch\u0085"), "Apple Watch");
    EXPECT_EQ(AppleFormat::foldWhitespace("iPhone\u200b15"), "iPhone\u200b15"); // not White_Space
    EXPECT_EQ(AppleFormat::foldWhitespace("\u5c0f\u660e\u7684 iPhone"),
              "\u5c0f\u660e\u7684 iPhone");
    EXPECT_EQ(AppleFormat::foldWhitespace("unchanged"), "unchanged");
    EXPECT_EQ(AppleFormat::foldWhitespace("    "), "");
    EXPECT_EQ(AppleFormat::foldWhitespace(""), "");
    EXPECT_EQ(AppleFormat::foldWhitespace("a \xff b"), "a \xff b");
}

TEST(AppleFormat, StampsReadToTheInstantTheirOffsetFixes)
{
    const auto &stamps = AppleFormat::stampParser();
    constexpr double instant = 1714519800; // 2024-04-30 23:30:00 UTC
    // Each text names the same instant with a different offset: 07:30 at +0800 less 8 hours, and
    // 18:00 at -0530 plus 5 h 30 min, both give 23:30 UTC.
    EXPECT_EQ(stamps.parse("2024-05-01 07:30:00 +0800"), instant);
    EXPECT_EQ(stamps.parse("2024-04-30 23:30:00 +0000"), instant);
    EXPECT_EQ(stamps.parse("2024-04-30 18:00:00 -0530"), instant);
    // A second before the epoch reads as -1, so earlier times are negative numbers.
    EXPECT_EQ(stamps.parse("1969-12-31 23:59:59 +0000"), -1.0);
    EXPECT_EQ(stamps.parse("2024-02-29 00:00:00 +0000"), 1709164800.0);
    // The zone of the process does not matter when reading.
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(stamps.parse("2024-05-01 07:30:00 +0800"), instant);
}

TEST(AppleFormat, StampsOfAnotherFormRefused)
{
    // Only the exact form of digits, spaces and a four-digit signed offset is read. T separators,
    // colons in the offset, Z, missing or extra spaces, one-digit fields, days that do not exist,
    // hour 24, minute or second 60 and offset minutes of 60 are all refused.
    for (const char *text : {
             "2024-05-01T07:30:00+08:00",
             "2024-05-01T07:30:00+0800",
             "2024-05-01 07:30:00 +08:00",
             "2024-05-01 07:30:00 Z",
             "2024-05-01 07:30:00",
             "2024-05-01 07:30:00 +0800 ",
             " 2024-05-01 07:30:00 +0800",
             "2024-5-01 07:30:00 +0800",
             "2024-02-30 07:30:00 +0800",
             "2023-02-29 07:30:00 +0800",
             "2024-13-01 07:30:00 +0800",
             "2024-05-01 24:00:00 +0800",
             "2024-05-01 07:60:00 +0800",
             "2024-05-01 07:30:60 +0800",
             "2024-05-01 07:30:00 +0860",
             "2024-05-01 07:30:00 0800",
             "2024-05-01",
             "",
         }) {
        EXPECT_EQ(AppleFormat::stampParser().parse(text), std::nullopt) << text;
    }
}

TEST(AppleFormat, StampsWrittenInLocalTime)
{
    ScopedTimeZone zone("Asia/Shanghai");
    EXPECT_EQ(AppleFormat::stampParser().format(1714519800), "2024-05-01 07:30:00 +0800");
    // Declared after zone, so it is destroyed first, and zone then restores the TZ that was there
    // before the test.
    ScopedTimeZone other("America/St_Johns");
    // St. John's is 2 h 30 min behind UTC in summer, so 23:30 UTC becomes 21:00. The .9 of a
    // second is dropped, not rounded up.
    EXPECT_EQ(AppleFormat::stampParser().format(1714519800.9), "2024-04-30 21:00:00 -0230");
}

TEST(AppleFormat, AnOffsetWithSecondsKeepsThemAndReadsBackToTheSameInstant)
{
    // Monrovia was 44 min 30 s behind UTC until 1972.
    ScopedTimeZone zone("Africa/Monrovia");
    constexpr double instant = -302443200; // 1960-06-01 12:00:00 UTC
    const auto &stamps = AppleFormat::stampParser();
    // 12:00 UTC less 44 min 30 s is 11:15:30, and the offset is written with its seconds as
    // -004430.
    EXPECT_EQ(stamps.format(instant), "1960-06-01 11:15:30 -004430");
    EXPECT_EQ(stamps.parse(stamps.format(instant)), instant);
    EXPECT_EQ(stamps.format(1714519800), "2024-04-30 23:30:00 +0000"); // whole minutes since
    // A six-digit offset whose seconds are zero reads the same as the four-digit form.
    EXPECT_EQ(stamps.parse("2024-05-01 07:30:00 +080000"), 1714519800.0);
    // Offset seconds of 60, five offset digits, a stray letter after five digits, and seven digits
    // are all refused.
    for (const char *text : {"1960-06-01 11:15:30 -004460", "1960-06-01 11:15:30 -00443",
                             "1960-06-01 11:15:30 -00443x", "1960-06-01 11:15:30 -0044300"})
        EXPECT_EQ(stamps.parse(text), std::nullopt) << text;
}

TEST(AppleFormat, DaysAreLocalMidnightAndRoundTripInEveryZone)
{
    // days.parse gives the instant of local midnight, and days.format gives the local day that an
    // instant falls in.
    const auto &days = AppleFormat::dayParser();
    EXPECT_EQ(days.parse("2024-05-01"), 1714521600.0); // TZ=UTC
    {
        ScopedTimeZone zone("America/New_York");
        EXPECT_EQ(days.parse("2024-03-10"), 1710046800.0); // EST midnight, before the change
        EXPECT_EQ(days.parse("2024-03-11"), 1710129600.0); // EDT midnight
        EXPECT_EQ(days.format(1710129600.0), "2024-03-11");
        // Half a second before local midnight still formats as the earlier day, so format never
        // rounds up into the next day.
        EXPECT_EQ(days.format(1710129599.5), "2024-03-10");
    }
    for (const char *zone : {"UTC", "Asia/Shanghai", "America/New_York", "America/Santiago",
                             "Australia/Lord_Howe", "Pacific/Kiritimati", "America/Adak"}) {
        ScopedTimeZone scoped(zone);
        // Starting from noon keeps each day clear of the neighbouring ones near a clock change.
        // Parsing must then give the day's first second: formatting it gives the same text back,
        // and one second earlier gives a different day.
        for (double day = 1704067200; day < 1735689600; day += 86400) { // every day of 2024
            std::string text = days.format(day + 43200);
            auto start = days.parse(text);
            ASSERT_TRUE(start.has_value()) << zone << " " << text;
            EXPECT_EQ(days.format(*start), text) << zone;
            EXPECT_NE(days.format(*start - 1), text) << zone << " " << text;
        }
    }
}

TEST(AppleFormat, DayWhoseMidnightIsSkippedStartsAfterTheGap)
{
    // When midnight does not exist, parse gives the first instant after the gap; a day that was
    // skipped altogether gives nullopt.
    ScopedTimeZone zone("America/Santiago"); // clocks went from 00:00 to 01:00 that day
    EXPECT_EQ(AppleFormat::dayParser().parse("2024-09-08"), 1725768000.0);
    ScopedTimeZone apia("Pacific/Apia"); // the zone skipped 30 December 2011
    EXPECT_EQ(AppleFormat::dayParser().parse("2011-12-30"), std::nullopt);
    EXPECT_EQ(AppleFormat::dayParser().parse("2011-12-31"), 1325239200.0);
}

TEST(AppleFormat, DaysOfAnotherFormRefused)
{
    // Only four-digit years with two-digit months and days that exist are read; trailing text,
    // slashes, short fields and month 0 are refused.
    for (const char *text : {"2024-3-5", "2024-02-30", "2024-05-01 ", "2024-05-01x", "24-05-01",
                             "2024/05/01", "2024-00-10", ""}) {
        EXPECT_EQ(AppleFormat::dayParser().parse(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace cindervale
