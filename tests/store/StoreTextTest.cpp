#include "store/StoreText.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace cindervale;

TEST(StoreText, DayIsTheFirstTenCharacters)
{
    EXPECT_EQ(text::dayOf("2024-05-01 07:30:00 +0800"), "2024-05-01");
    EXPECT_EQ(text::dayOf("2024-05"), "2024-05");
    // A combining accent belongs to the character before it.
    EXPECT_EQ(text::dayOf("2024-05-0e\u0301xyz"), "2024-05-0e\u0301");
    EXPECT_EQ(text::dayOf("２０２４-05-01 07"), "２０２４-05-01");
}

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
                     999999.5, 1e15, 65.5}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", v);
        EXPECT_EQ(text::canonicalNumber(v), expected) << v;
        EXPECT_EQ(text::truncatedNumber(v, t), std::strtod(expected, nullptr)) << v;
        EXPECT_EQ(t, expected) << v;
    }
}

TEST(StoreText, DebugFormEscapesQuotesControlsAndUnusualSpaces)
{
    EXPECT_EQ(text::debugForm("Anna\u00a0\"W\\atch\"\t\n"),
              "\"Anna\\u{a0}\\\"W\\\\atch\\\"\\t\\n\"");
    EXPECT_EQ(text::debugForm("手表 x\x01"), "\"手表 x\\u{1}\"");
}
