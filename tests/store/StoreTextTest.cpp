#include "store/StoreText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace cindervale;

TEST(StoreText, DayIsTheFirstTenCharacters)
{
    EXPECT_EQ(text::dayOf("2024-05-01 07:30:00 +0800"), "2024-05-01");
    EXPECT_EQ(text::dayOf("2024-05"), "2024-05");
    // A combining accent belongs to the character before it.
    EXPECT_EQ(text::dayOf("2024-05-0e\u0301xyz"), "2024-05-0e\u0301");
    EXPECT_EQ(text::dayOf("２０２４-05-01 07"), "２０２４-05-01");
}

namespace
{

// A number's text is the one "%g" writes, and its value the one that text reads back as.
void expectAsPrintfWrites(double v)
{
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g", v);
    std::string t;
    EXPECT_EQ(text::canonicalNumber(v), expected) << v;
    EXPECT_EQ(text::truncatedNumber(v, t), std::strtod(expected, nullptr)) << v;
    EXPECT_EQ(t, expected) << v;
}

} // namespace

TEST(StoreText, NumbersAreCutToSixSignificantDigits)
{
    std::string t;
    EXPECT_EQ(text::truncatedNumber(72.123456789, t), 72.1235);
    EXPECT_EQ(t, "72.1235");
    EXPECT_EQ(text::truncatedNumber(123456789, t), 123457000);
    EXPECT_EQ(t, "1.23457e+08");
    EXPECT_EQ(text::truncatedNumber(0.1 + 0.2, t), 0.3);
    EXPECT_EQ(t, "0.3");
    EXPECT_EQ(text::canonicalNumber(72), "72");
    EXPECT_EQ(text::canonicalNumber(-0.0), "-0");
    // Whole numbers near the edge of six digits, either side of it, read as "%g" writes them.
    for (double v : {0.0, 1.0, -7.0, 99999.0, 100000.0, 999999.0, -999999.0, 1e6, -1e6, 1234567.0,
                     999999.5, 1e15, 65.5})
        expectAsPrintfWrites(v);
}

// Numbers of every magnitude, decimals as measurements are written, values half a unit of the
// sixth digit away from either rounding and their neighbouring doubles, powers of ten and the
// edges of the short form: each reads and writes as "%g" does.
TEST(StoreText, NumbersOfEveryKindMatchPrintf)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> sixDigits(100000, 999999);
    std::vector<double> values;
    for (int e = -8; e <= 9; ++e)
        for (int i = 0; i < 4000; ++i)
            values.push_back(mantissa(random) * std::pow(10.0, e));
    for (int places = 0; places <= 7; ++places)
        for (int i = 0; i < 4000; ++i)
            values.push_back(std::strtod(
                std::to_string(sixDigits(random) / std::pow(10.0, places)).c_str(), nullptr));
    for (int scale = 0; scale <= 10; ++scale)
        for (int i = 0; i < 3000; ++i) {
            const double tie = (sixDigits(random) + 0.5) / std::pow(10.0, scale);
            values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9)});
        }
    for (int e = -6; e <= 7; ++e) {
        const double power = std::pow(10.0, e);
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, 1e9),
                                     power * 0.9999995, power * 9.999995});
    }
    values.insert(values.end(), {999999.5, std::nextafter(999999.5, 0.0), 999999.4999999, 1e-4,
                                 std::nextafter(1e-4, 0.0), 0.1 + 0.2, 0.15, 100000.5});
    for (const double magnitude : values) {
        expectAsPrintfWrites(magnitude);
        expectAsPrintfWrites(-magnitude);
        if (HasFailure())
            return; // the first few numbers tell enough
    }
}

TEST(StoreText, DebugFormEscapesQuotesControlsAndUnusualSpaces)
{
    EXPECT_EQ(text::debugForm("Anna\u00a0\"W\\atch\"\t\n"),
              "\"Anna\\u{a0}\\\"W\\\\atch\\\"\\t\\n\"");
    EXPECT_EQ(text::debugForm("手表 x\x01"), "\"手表 x\\u{1}\"");
}
