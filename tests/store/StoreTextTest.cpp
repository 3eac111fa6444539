#include "store/StoreText.h"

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
}

TEST(StoreText, DebugFormEscapesQuotesControlsAndUnusualSpaces)
{
    EXPECT_EQ(text::debugForm("Anna\u00a0\"W\\atch\"\t\n"),
              "\"Anna\\u{a0}\\\"W\\\\atch\\\"\\t\\n\"");
    EXPECT_EQ(text::debugForm("手表 x\x01"), "\"手表 x\\u{1}\"");
}
