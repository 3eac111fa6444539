#include "store/StoreText.h"

#include "platform/Utf8Text.h"

#include <charconv>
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

std::string canonicalNumber(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

double truncatedNumber(double value, std::string &text)
{
    text = canonicalNumber(value);
    double back = value;
    auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    return res.ec == std::errc() ? back : value;
}

std::string debugForm(std::string_view text)
{
    return "\"" + utf8::escaped(text, true) + "\"";
}

} // namespace cindervale::text
