#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

using namespace cindervale;

TEST(Utf8Text, TrimmingBlanksTakesSpaceSeparatorsAndTabsButKeepsLineBreaks)
{
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"2024-05-01 07:30:00 +0800", "2024-05-01 07:30:00 +0800"},
        {" \t2024\u00a0", "2024"},
        {"\u3000\u2009x y\u202f", "x y"},
        {"\nx\n", "\nx\n"},
        {" \t \u00a0", ""},
        {"", ""},
        {"\xff x \xfe", "\xff x \xfe"}, // stray bytes are not white space
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8::trimBlanks(c.in), c.out) << c.in;
}
