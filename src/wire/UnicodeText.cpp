/*
 * Compares UTF-8 texts as Unicode strings. Byte-equal texts match at once, two all-ASCII texts
 * that differ cannot be equivalent, and any other pair is decomposed to NFD with ICU and then
 * compared.
 */
#include "wire/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace cindervale
{
bool isAscii(std::string_view text)
{
    for (char c : text) {
        // The cast keeps bytes from 0x80 up from reading as negative where char is signed.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) {
        return true;
    }
    if (isAscii(a) && isAscii(b)) {
        return false; // ASCII is its own normal form
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    icu::UnicodeString left = nfd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int32_t(a.size()))), status);
    icu::UnicodeString right = nfd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int32_t(b.size()))), status);
    // Both conversions share one status, and ICU calls do nothing once it holds a failure, so a
    // failure at any step makes the texts unequal.
    return U_SUCCESS(status) && left == right;
}

bool canonicallyEqual(const std::optional<std::string> &a, const std::optional<std::string> &b)
{
    return a.has_value() == b.has_value() && (!a || canonicallyEqual(*a, *b));
}

} // namespace cindervale
