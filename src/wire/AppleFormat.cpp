/*
 * Reads and writes Apple health texts: stamps with an explicit offset, local days, and type
 * identifiers shortened into metric keys, plus number truncation and white-space folding. Parsing
 * checks fixed positions and digit counts through digits and readDay. A stamp's instant is then
 * built from UTC midnight using chrono civil-day arithmetic, and a day's instant from mktime.
 * Writing goes through localtime_r in the process's zone. shortType takes a byte-wise path for
 * ASCII text and an ICU grapheme-cluster path otherwise, so that one perceived character always
 * becomes one "_".
 */
#include "wire/AppleFormat.h"

#include "platform/CharacterBreaks.h"
#include "wire/NumberText.h"
#include "wire/UnicodeText.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace cindervale::AppleFormat
{
namespace
{

constexpr double kSecondsPerDay = 86400.0;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads exactly `count` ASCII digits at `pos`; the form has no room for fewer or more.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count)
{
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i])) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

struct CivilDay
{
    int year;
    int month;
    int day;
};

// "yyyy-MM-dd" at the start of text, a real calendar day.
std::optional<CivilDay> readDay(std::string_view text)
{
    // The size is checked first so that positions 4 and 7, and the digits up to index 9, are in
    // range.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    auto y = digits(text, 0, 4);
    auto m = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    if (!y || !m || !d) {
        return std::nullopt;
    }
    std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month(unsigned(*m)),
                                    std::chrono::day(unsigned(*d))};
    // ok() rejects days that do not exist, such as 2023-02-29 or month 13.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return CivilDay{*y, *m, *d};
}

// Seconds since 1970 of 00:00 UTC on the given day.
double utcMidnight(const CivilDay &day)
{
    std::chrono::year_month_day ymd{std::chrono::year{day.year},
                                    std::chrono::month(unsigned(day.month)),
                                    std::chrono::day(unsigned(day.day))};
    // sys_days counts days since 1970-01-01. For example, 1970-01-02 is day 1, which gives 86400.
    return double(std::chrono::sys_days{ymd}.time_since_epoch().count()) * kSecondsPerDay;
}

std::optional<std::tm> localFields(double instant)
{
    if (!std::isfinite(instant)) {
        return std::nullopt;
    }
    std::time_t t = std::time_t(std::floor(instant));
    std::tm fields{};
    // A null result means the instant cannot be represented as local fields, and the caller then
    // gets no text.
    if (localtime_r(&t, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

// Packs the date into a yyyyMMdd number, so comparing keys compares days. For example, 2024-03-10
// becomes 20240310.
long dayKey(int year, int month, int day)
{
    return long(year) * 10000 + month * 100 + day;
}

long localDayKey(std::time_t t)
{
    std::tm fields{};
    localtime_r(&t, &fields);
    return dayKey(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
}

std::string dayText(const std::tm &fields)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday);
    return buffer;
}

bool keptInKey(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_';
}

// The first of these found at the start is removed, and a leading "HK" after it is also removed.
// For example, "HKQuantityTypeIdentifierHeartRate" becomes "HeartRate".
constexpr std::array<std::string_view, 5> kTypePrefixes{
    "HKQuantityTypeIdentifier", "HKCategoryTypeIdentifier", "HKCorrelationTypeTypeIdentifier",
    "HKDataTypeTypeIdentifier", "HKTypeIdentifier"};

// The deleter lets unique_ptr close the UText on every return path.
struct UTextCloser
{
    void operator()(UText *text) const { utext_close(text); }
};

// Grapheme clusters of a text with non-ASCII characters; the prefixes match only where a
// cluster ends, so a prefix whose last letter carries a combining mark is not a prefix.
std::string shortTypeUnicode(std::string_view text)
{
    icu::BreakIterator *iterator = utf8::characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status));
    // A missing break iterator or a failed UText gives "Unknown", the same result as an empty key.
    if (iterator == nullptr || U_FAILURE(status)) {
        return "Unknown";
    }
    iterator->setText(utext.get(), status);
    if (U_FAILURE(status)) {
        return "Unknown";
    }
    auto startsWithAt = [&](std::size_t at, std::string_view prefix) {
        // The boundary test rejects a prefix when the next character combines with the prefix's
        // last letter.
        return text.substr(at).starts_with(prefix) &&
               iterator->isBoundary(int32_t(at + prefix.size()));
    };
    std::size_t start = 0;
    for (std::string_view prefix : kTypePrefixes) {
        if (startsWithAt(0, prefix)) {
            start = prefix.size();
            break;
        }
    }
    if (startsWithAt(start, "HK")) {
        start += 2;
    }
    std::string key;
    // isBoundary moves the iterator to start, so the next() calls below walk the clusters from
    // there and not from where an earlier call left it.
    iterator->isBoundary(int32_t(start)); // positions the iterator at start
    int32_t from = int32_t(start);
    for (int32_t to = iterator->next(); to != icu::BreakIterator::DONE; to = iterator->next()) {
        // Only a one-byte cluster that is a letter, digit or "_" is kept. Any other cluster,
        // however many bytes long, becomes a single "_". For example, "e" followed by a combining
        // accent is one "_".
        key +=
            (to - from == 1 && keptInKey(text[std::size_t(from)])) ? text[std::size_t(from)] : '_';
        from = to;
    }
    return key;
}

std::string shortTypeAscii(std::string_view text)
{
    for (std::string_view prefix : kTypePrefixes) {
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            break;
        }
    }
    if (text.starts_with("HK")) {
        text.remove_prefix(2);
    }
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The Unicode path treats CR LF as one grapheme cluster, and this keeps the ASCII path
        // giving the same key.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            key += '_'; // CR LF is one character
            ++i;
        } else {
            key += keptInKey(text[i]) ? text[i] : '_';
        }
    }
    return key;
}

} // namespace

std::optional<double> StampFormat::parse(std::string_view text) const
{
    // 2024-05-01 07:30:00 +0800, or with the offset's seconds: 1960-01-01 00:00:00 -004430
    if ((text.size() != 25 && text.size() != 27) || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || text[19] != ' ' || (text[20] != '+' && text[20] != '-')) {
        return std::nullopt;
    }
    auto day = readDay(text);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    auto offsetHours = digits(text, 21, 2);
    auto offsetMinutes = digits(text, 23, 2);
    // When the offset has no seconds field, its seconds count as zero.
    auto offsetSeconds = text.size() == 27 ? digits(text, 25, 2) : std::optional<int>(0);
    if (!day || !hour || !minute || !second || !offsetHours || !offsetMinutes || !offsetSeconds ||
        *hour > 23 || *minute > 59 || *second > 59 || *offsetHours > 23 || *offsetMinutes > 59 ||
        *offsetSeconds > 59) {
        return std::nullopt;
    }
    // For example, "2024-05-01 07:30:00 +0800" has an offset of 28800. The result is UTC midnight
    // of May 1 plus 27000 minus 28800, which is 23:30 UTC on April 30.
    int offset =
        (*offsetHours * 3600 + *offsetMinutes * 60 + *offsetSeconds) * (text[20] == '-' ? -1 : 1);
    return utcMidnight(*day) + *hour * 3600 + *minute * 60 + *second - offset;
}

std::string StampFormat::format(double instant) const
{
    auto fields = localFields(instant);
    if (!fields) {
        return {};
    }
    // Zones of old (Monrovia until 1972) were off by seconds as well; the offset keeps them, so
    // the text reads back to the same instant.
    long offset = fields->tm_gmtoff;
    // The sign is taken before labs. For example, -2670 gives "-", then 0 hours, 44 minutes and 30
    // seconds.
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d %c%02ld%02ld", fields->tm_hour,
                          fields->tm_min, fields->tm_sec, sign, offset / 3600, offset / 60 % 60);
    // Seconds are appended only when they are nonzero, so ordinary zones keep the 25-character
    // form.
    if (offset % 60 != 0 && n > 0) {
        std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "%02ld", offset % 60);
    }
    return dayText(*fields) + buffer;
}

std::optional<double> DayFormat::parse(std::string_view text) const
{
    auto day = text.size() == 10 ? readDay(text) : std::nullopt;
    if (!day) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = day->year - 1900;
    fields.tm_mon = day->month - 1;
    fields.tm_mday = day->day;
    // -1 leaves it to mktime to decide whether daylight saving applies at that time.
    fields.tm_isdst = -1;
    std::time_t midnight = std::mktime(&fields);
    // mktime normalizes the fields. When local midnight does not exist, the time is shifted, so
    // the fields no longer read 00:00:00 of the same day.
    if (fields.tm_year == day->year - 1900 && fields.tm_mon == day->month - 1 &&
        fields.tm_mday == day->day && fields.tm_hour == 0 && fields.tm_min == 0 &&
        fields.tm_sec == 0) {
        return double(midnight);
    }
    // Midnight falls into a daylight-saving gap: the day starts with the first instant whose
    // local day is this one.
    const long wanted = dayKey(day->year, day->month, day->day);
    // Thirty-six hours on either side of UTC midnight covers any zone offset plus a full day, so
    // the start of the local day lies inside the range.
    auto low = std::time_t(utcMidnight(*day) - 36 * 3600);
    auto high = std::time_t(utcMidnight(*day) + 36 * 3600);
    // Binary search for the first second whose local day key is not below the wanted key. This
    // relies on local days never going backward as time moves on.
    while (low < high) {
        std::time_t middle = low + (high - low) / 2;
        if (localDayKey(middle) < wanted) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // If the zone skipped the whole day, the search lands on the next day and its key differs.
    if (localDayKey(low) != wanted) {
        return std::nullopt; // a day the zone skipped altogether
    }
    return double(low);
}

std::string DayFormat::format(double instant) const
{
    auto fields = localFields(instant);
    return fields ? dayText(*fields) : std::string();
}

const StampFormat &stampParser()
{
    // A function-local static is initialized once, and since C++11 that initialization is
    // thread-safe.
    static const StampFormat format;
    return format;
}

const DayFormat &dayParser()
{
    static const DayFormat format;
    return format;
}

std::string shortType(std::optional<std::string_view> type)
{
    // Both nullopt and the empty text give "Unknown".
    if (!type || type->empty()) {
        return "Unknown";
    }
    std::string key = isAscii(*type) ? shortTypeAscii(*type) : shortTypeUnicode(*type);
    // A text made only of a prefix, such as "HKTypeIdentifier", leaves nothing behind and so gives
    // "Unknown".
    return key.empty() ? "Unknown" : key;
}

std::optional<double> truncated(std::optional<double> value)
{
    if (!value) {
        return std::nullopt;
    }
    // to_chars in general form at precision 6 is "%g" in the C locale, whatever the process's
    // locale; inf and nan read back as themselves.
    char buffer[64];
    // For example, 72.123456 is written as "72.1235" and read back as 72.1235.
    auto written =
        std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::general, 6);
    auto back = readCNumber(std::string_view(buffer, std::size_t(written.ptr - buffer)));
    // If the text cannot be read back, the value is returned unchanged.
    return back ? back : value;
}

std::string foldWhitespace(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    bool pendingSpace = false;
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t begin = i;
        UChar32 c;
        // U8_NEXT moves i past one code point. For malformed bytes, c is negative, and those bytes
        // are copied through as if they were not white space.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            // A space is only marked pending once something has been written, so leading white
            // space vanishes. A pending space is written only before the next non-space, so
            // trailing white space vanishes too.
            pendingSpace = !folded.empty();
            continue;
        }
        if (pendingSpace) {
            folded += ' ';
            pendingSpace = false;
        }
        folded.append(text.data() + begin, std::size_t(i - begin));
    }
    return folded;
}

} // namespace cindervale::AppleFormat
