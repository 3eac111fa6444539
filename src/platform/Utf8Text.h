#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small Unicode operations on UTF-8 text, done by ICU.
namespace cindervale::utf8
{

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid(std::string_view s);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string repaired(std::string_view s);

// Well-formed UTF-8 holding only characters an XML document may: no control other than tab, line
// feed and return, no U+FFFE or U+FFFF. Printable ASCII passes many bytes at a time.
bool xmlText(std::string_view s);
// The text with every ill-formed sequence, and every character XML does not allow, as U+FFFD.
std::string repairedForXML(std::string_view s);
// The same in place; text that is xmlText stays untouched.
void repairForXML(std::string &text);

// Trims tabs and the space separators (category Zs) at both ends; line ends stay. Bytes that are
// not UTF-8 are not blanks, so they stay too.
std::string_view trimBlanks(std::string_view s);
// Trims every White_Space character (line ends included) at both ends. Valid UTF-8 only.
std::string_view trimWhitespace(std::string_view s);

// Full Unicode case mapping, locale-independent. Valid UTF-8 only.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// The first `count` user-perceived characters (grapheme clusters) of the text: the prefix of it
// they take, the whole text when it has fewer. `counted`, when given, receives how many
// characters the prefix holds, so that "at least n characters" is `counted == n`. A prefix never
// ends inside a character; bytes that are not UTF-8 count as characters of their own.
std::string_view firstCharacters(std::string_view s, std::size_t count,
                                 std::size_t *counted = nullptr);

// The text with backslash escapes for backslashes, control characters ("\t", "\n", "\r", "\0",
// else "\u{1b}"), white space other than the ASCII blank and bytes that are not UTF-8 (each
// "\u{ff}"), so that it shows on one line and a terminal obeys nothing in it. With
// `quotes` a double quote becomes "\"" as well.
std::string escaped(std::string_view s, bool quotes = false);

} // namespace cindervale::utf8
