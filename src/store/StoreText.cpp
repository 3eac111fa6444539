#include "store/StoreText.h"

#include "platform/Utf8Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace cindervale::text
{

std::string_view dayOf(std::string_view stamp)
{
    size_t n = std::min<size_t>(stamp.size(), 10);
    bool ascii = true;
    for (size_t i = 0; i < n && ascii; ++i)
        ascii = static_cast<unsigned char>(stamp[i]) < 0x80;
    // A plain stamp: the next character, if any, starts a new cluster unless it combines.
    if (ascii && (stamp.size() <= 10 || static_cast<unsigned char>(stamp[10]) < 0x80))
        return stamp.substr(0, n);

    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(stamp.data(), static_cast<int32_t>(stamp.size())));
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return stamp.substr(0, n);
    it->setText(u);
    int32_t pos = it->first();
    for (int i = 0; i < 10 && pos != icu::BreakIterator::DONE; ++i)
        pos = it->next();
    if (pos == icu::BreakIterator::DONE)
        return stamp;
    std::string prefix;
    u.tempSubString(0, pos).toUTF8String(prefix);
    // Well-formed input converts back byte for byte; fall back to code points otherwise.
    if (stamp.substr(0, prefix.size()) == prefix)
        return stamp.substr(0, prefix.size());
    return stamp.substr(0, n);
}

namespace
{

// Whole numbers of up to six digits, most of what is stored, are their own "%g" text: integer
// formatting gives it without the general path's cost.
bool smallWhole(double value)
{
    return std::fabs(value) < 1e6 && value == std::trunc(value) &&
           !(value == 0 && std::signbit(value));
}

} // namespace

std::string canonicalNumber(double value)
{
    char buf[64];
    auto res = smallWhole(value)
                   ? std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value))
                   : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

double truncatedNumber(double value, std::string &text)
{
    text = canonicalNumber(value);
    if (smallWhole(value))
        return value;
    double back = value;
    auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    return res.ec == std::errc() ? back : value;
}

std::string debugForm(std::string_view text)
{
    std::string out = "\"";
    out += utf8::escaped(text, true);
    out += '"';
    return out;
}

std::string_view sqlSubstr(std::string_view text, std::size_t first, std::size_t count,
                           std::size_t *characters)
{
    const std::size_t end = first + count;
    if (text.size() >= end &&
        std::all_of(text.begin(), text.begin() + static_cast<long>(end),
                    [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; })) {
        if (characters != nullptr)
            *characters = count;
        return text.substr(first, count);
    }
    // SQLite's own walk: a lead byte of 0xc0 or more takes the continuation bytes after it.
    auto skip = [&](std::size_t &i, std::size_t wanted) {
        std::size_t done = 0;
        for (; done < wanted && i < text.size() && text[i] != '\0'; ++done)
            if (static_cast<unsigned char>(text[i++]) >= 0xc0)
                while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
                    ++i;
        return done;
    };
    std::size_t at = 0;
    skip(at, first);
    std::size_t stop = at;
    std::size_t taken = skip(stop, count);
    if (characters != nullptr)
        *characters = taken;
    return text.substr(at, stop - at);
}

} // namespace cindervale::text
