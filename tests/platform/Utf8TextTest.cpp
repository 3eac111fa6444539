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

// One character put at every offset of a run of ASCII, so that it falls in every place of the
// blocks the check reads at a time: characters XML forbids and ill-formed bytes are found, and
// become U+FFFD in the repaired text (one for each ill-formed part, as `repaired` has it); the
// rest passes as it is.
TEST(Utf8Text, XMLTextFindsForbiddenCharactersAtEveryOffset)
{
    const std::string fffd = "\uFFFD";
    struct Case
    {
        std::string character, repaired;
    } cases[] = {
        {"\t", "\t"},
        {"\n", "\n"},
        {"\r", "\r"},
        {"\x7F", "\x7F"},
        {"\u00E9", "\u00E9"},
        {"\uFFFD", "\uFFFD"},
        {"\U0010FFFF", "\U0010FFFF"},
        {std::string(1, '\0'), fffd},
        {"\x01", fffd},
        {"\x1F", fffd},
        {"\uFFFE", fffd},
        {"\uFFFF", fffd},
        {"\xFF", fffd},
        {"\xE2\x80", fffd},                   // cut short
        {"\xC0\xAF", fffd + fffd},            // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd}, // a surrogate
    };
    const std::string run(40, 'a');
    for (const auto &c : cases)
        for (std::size_t at = 0; at <= run.size(); ++at) {
            std::string text = run, repaired = run;
            text.insert(at, c.character);
            repaired.insert(at, c.repaired);
            ASSERT_EQ(utf8::xmlText(text), c.character == c.repaired)
                << at << " " << utf8::escaped(c.character);
            ASSERT_EQ(utf8::repairedForXML(text), repaired) << at;
        }
    EXPECT_TRUE(utf8::xmlText(""));
}

// Characters are user-perceived ones, whatever their bytes: digits of other scripts, a letter
// with its combining accent, an emoji with its modifier, a carriage return with its line feed.
// Bytes that are not UTF-8 count one by one, and a prefix never ends inside a character.
TEST(Utf8Text, FirstCharactersCountsWhatAReaderSeesAsOne)
{
    struct Case
    {
        std::string text;
        std::size_t count;
        std::string prefix;
        std::size_t counted;
    } cases[] = {
        {"2024-05-01 07:30:00 +0800", 10, "2024-05-01", 10},
        {"2024-05", 10, "2024-05", 7},
        {"", 10, "", 0},
        {"abc", 0, "", 0},
        {"٢٠٢٤-٠٦-٠١ ١٠:٠٠:٠٠ +0300", 10, "٢٠٢٤-٠٦-٠١", 10},
        {"٢٠٢٤-٠٦", 10, "٢٠٢٤-٠٦", 7},
        {"२०२४-०६-०१T10:00:00Z", 10, "२०२४-०६-०१", 10},
        {"２０２４-05-01 07", 10, "２０２４-05-01", 10},
        {"2024-05-0e\u0301xyz", 10, "2024-05-0e\u0301", 10},
        {"123456789\r\nx", 10, "123456789\r\n", 10},
        {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FDx", 2, "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD",
         2},
        {"ab\u20ac", 3, "ab\u20ac", 3},
        {"2024\xff-05-01 07", 10, "2024\xff-05-0", 10},
    };
    for (const auto &c : cases) {
        std::size_t counted = 99;
        EXPECT_EQ(utf8::firstCharacters(c.text, c.count, &counted), c.prefix) << c.text;
        EXPECT_EQ(counted, c.counted) << c.text;
    }
}
