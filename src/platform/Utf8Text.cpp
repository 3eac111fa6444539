/*
 * Checks, repairs, trims, case-maps, cuts and escapes UTF-8 text. It decodes with ICU's U8_NEXT
 * and U8_PREV macros, which give a negative value for an ill-formed sequence. Validation scans
 * runs of ASCII a word or an SSE2 block at a time and decodes only the bytes those scans flag.
 * Cutting by user-perceived characters uses one ICU character break iterator per thread. Case
 * mapping goes through an ICU UnicodeString. Every result is either a view into the input or a new
 * string; no function keeps state between calls other than that per-thread iterator.
 */
#include "platform/Utf8Text.h"

#include "platform/CharacterBreaks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cindervale::utf8
{

namespace
{

// Drops decoded code points from the front, then from the back, each time stopping at the first
// one drop rejects. The result is a view into s. An ill-formed sequence decodes to a negative
// value, so whether it stays depends on what drop says for it.
template <typename Pred> std::string_view trimIf(std::string_view s, Pred drop)
{
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    int32_t start = 0;
    auto end = static_cast<int32_t>(s.size());
    while (start < end) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(p, next, end, c);
        if (!drop(c))
            break;
        start = next;
    }
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, start, prev, c);
        if (!drop(c))
            break;
        end = prev;
    }
    return s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

icu::UnicodeString toUnicode(std::string_view s)
{
    // The length is narrowed to int32_t, as ICU's StringPiece takes.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

} // namespace

icu::BreakIterator *characterBreaks()
{
    // A BreakIterator keeps its position and text, so sharing one between threads is not allowed;
    // each thread builds its own once. It stays null when ICU fails, and callers must check for
    // that.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaks.get();
}

bool valid(std::string_view s)
{
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        // Runs of ASCII, most of any text, go eight bytes at a time.
        std::uint64_t high = 0;
        // If fewer than 8 bytes remain, high stays 0 and the bytes go one at a time below.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            high = word & 0x8080808080808080ull;
            if (high != 0)
                break;
            i += 8;
        }
        if (std::endian::native == std::endian::little && high != 0)
            i += std::countr_zero(high) / 8; // to the first byte that is not ASCII
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string repaired(std::string_view s)
{
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    std::string out;
    out.reserve(s.size() + 8);
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // One U+FFFD stands for each ill-formed sequence as U8_NEXT consumes it, so its length
        // depends on where U8_NEXT stops.
        if (c < 0)
            out.append("\xEF\xBF\xBD");
        else
            out.append(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

namespace
{

// What U8_NEXT reads of the character at `i`: its value (negative when ill-formed) and length.
// Never more than four bytes, so texts of any length.
std::pair<UChar32, std::size_t> characterAt(const uint8_t *p, std::size_t n, std::size_t i)
{
    // The index handed to U8_NEXT is relative to p + i and at most 4, so it never overflows
    // int32_t, whatever the text's length.
    const auto window = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    int32_t next = 0;
    UChar32 c;
    U8_NEXT(p + i, next, window, c);
    return {c, static_cast<std::size_t>(next)};
}

bool xmlCharacter(UChar32 c)
{
    // Below 0x20 only tab, line feed and carriage return pass. DEL (0x7F) and the C1 controls are
    // accepted here.
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF; // U8_NEXT gives no surrogates
}

} // namespace

bool xmlText(std::string_view s)
{
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Printable ASCII, nearly all of an export, passes in blocks; a block stops at the first
        // byte below 0x20 or with its high bit set, which is looked at on its own.
#if defined(__SSE2__)
        // A signed compare with 0x20 flags both: bytes with the high bit set are negative.
        const __m128i space = _mm_set1_epi8(0x20);
        // Signed compare: 0x1F is flagged as below 0x20, and 0xC3 reads as -61 and is flagged too,
        // while 0x7F (127) is not. movemask packs one bit per byte, so countr_zero is the offset
        // of the first flagged byte.
        while (n - i >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const auto flagged =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, space)));
            if (flagged != 0) {
                i += static_cast<std::size_t>(std::countr_zero(flagged));
                break;
            }
            i += 16;
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes a word. A byte below 0x20 may flag the bytes above it too (the borrow),
            // never one below, so the lowest flag is a byte to look at.
            constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            while (n - i >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                // Per byte b, (b - 0x20) & ~b has its high bit set when b is below 0x20; OR with
                // word adds bytes whose high bit is set. Example: tab 0x09 gives 0xE9 & 0xF6 =
                // 0xE0, which is flagged.
                const std::uint64_t flagged = (((word - 0x20 * ones) & ~word) | word) & highs;
                if (flagged != 0) {
                    i += static_cast<std::size_t>(std::countr_zero(flagged) / 8);
                    break;
                }
                i += 8;
            }
            if (i >= n)
                break;
        }
        // After a flagged stop, this byte is a control or a non-ASCII lead byte and is decoded;
        // tab, line feed and return then pass through xmlCharacter.
        if (p[i] >= 0x20 && p[i] < 0x80) {
            ++i;
            continue;
        }
        const auto [c, length] = characterAt(p, n, i);
        if (c < 0 || !xmlCharacter(c))
            return false;
        i += length;
    }
    return true;
}

std::string repairedForXML(std::string_view s)
{
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    const std::size_t n = s.size();
    std::string out;
    out.reserve(n + 8);
    for (std::size_t i = 0; i < n;) {
        const auto [c, length] = characterAt(p, n, i);
        // Each ill-formed sequence, as far as U8_NEXT reads it, and each character XML disallows
        // becomes one U+FFFD. Allowed characters are copied byte for byte.
        if (c < 0 || !xmlCharacter(c))
            out.append("\xEF\xBF\xBD");
        else
            out.append(s.substr(i, length));
        i += length;
    }
    return out;
}

void repairForXML(std::string &text)
{
    // The check comes first, so text that already passes is neither copied nor reallocated.
    if (!xmlText(text))
        text = repairedForXML(text);
}

std::string_view trimBlanks(std::string_view s)
{
    // Stored stamps nearly always start and end in plain ASCII: skip the decoding then.
    auto plain = [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t';
    };
    // The only ASCII blanks are space and tab, so ends that are other ASCII bytes mean nothing to
    // trim. Example: "a b" returns at once, while " a" is decoded.
    if (s.empty() || (plain(s.front()) && plain(s.back())))
        return s;
    return trimIf(s, [](UChar32 c) { return u_isblank(c) != 0; });
}

std::string_view trimWhitespace(std::string_view s)
{
    return trimIf(s, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string lower(std::string_view s)
{
    std::string out;
    // The root locale keeps results the same under any user locale. Full mapping can change the
    // length, as with "ß" uppercased to "SS".
    toUnicode(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string upper(std::string_view s)
{
    std::string out;
    toUnicode(s).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string_view firstCharacters(std::string_view s, std::size_t count, std::size_t *counted)
{
    // ASCII, nearly every stamp: a character a byte, except a carriage return with its line feed.
    const std::size_t n = std::min(count, s.size());
    std::size_t ascii = 0;
    while (ascii < n && static_cast<unsigned char>(s[ascii]) < 0x80)
        ++ascii;
    // The ASCII prefix is taken only if the next byte cannot join the last character. A non-ASCII
    // next byte may be a combining mark, and carriage return plus line feed make one character.
    // Example: "abc" with count 2 gives "ab", while "a\r\nb" goes to ICU and gives "a\r\n".
    if (ascii == n && (n == s.size() || (static_cast<unsigned char>(s[n]) < 0x80 &&
                                         !(n > 0 && s[n - 1] == '\r' && s[n] == '\n')))) {
        if (counted != nullptr)
            *counted = n;
        return s.substr(0, n);
    }

    const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
    // ICU indexes with int32_t, so a longer text is examined only up to INT32_MAX bytes.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    std::size_t taken = 0;
    int32_t end = 0;
    icu::BreakIterator *breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, s.data(), length, &status);
    if (breaks != nullptr && U_SUCCESS(status))
        breaks->setText(&text, status);
    if (breaks != nullptr && U_SUCCESS(status)) {
        // Each next() moves to the following character boundary; end is the last boundary reached,
        // and taken counts the characters before it.
        breaks->first();
        while (taken < count) {
            const int32_t next = breaks->next();
            if (next == icu::BreakIterator::DONE)
                break;
            end = next;
            ++taken;
        }
    } else {
        // Without ICU's character rules: code points.
        while (taken < count && end < length) {
            U8_FWD_1(bytes, end, length);
            ++taken;
        }
    }
    // The UText lives on the stack but was opened, so it is closed on both paths.
    utext_close(&text);
    if (counted != nullptr)
        *counted = taken;
    return s.substr(0, static_cast<std::size_t>(end));
}

std::string escaped(std::string_view text, bool quotes)
{
    std::string out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        switch (c) {
        case '"':
            out += quotes ? "\\\"" : "\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        // U8_NEXT decodes a NUL byte as 0, so it gets its own short escape.
        case 0:
            out += "\\0";
            continue;
        default:
            break;
        }
        if (c < 0 || u_iscntrl(c) || (c != ' ' && u_isUWhiteSpace(c))) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}",
                          c < 0 ? static_cast<unsigned>(s[start]) : static_cast<unsigned>(c));
            out += buf;
            if (c < 0)
                i = start + 1;
            continue;
        }
        out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

} // namespace cindervale::utf8
