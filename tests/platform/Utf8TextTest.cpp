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

// Ill-formed bytes are found wherever they stand: inside or after a run of ASCII, at the end,
// in the middle of a sequence.
TEST(Utf8Text, ValidFindsIllFormedBytesAnywhere)
{
    const std::string ascii = "HKQuantityTypeIdentifierHeartRate";
    struct Case
    {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {ascii, true},
        {ascii + "Anna\u2019s Apple\u00a0Watch" + ascii + "\U0001F600", true},
        {std::string("1234567\0z", 9), true},
        {ascii + "\xff", false},
        {"\xff" + ascii, false},
        {ascii.substr(0, 8) + "\xe2\x80" + ascii, false}, // cut short
        {ascii + "\xc0\xaf" + ascii, false},              // overlong
        {ascii + "\xed\xa0\x80", false},                  // a surrogate
        {"12345678\x80", false},
        {"1234567\x80", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8::valid(c.text), c.valid) << c.text;
}
