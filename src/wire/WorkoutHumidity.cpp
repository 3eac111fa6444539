/*
 * Derives a trust status for a workout's humidity reading, reads the export's weather-humidity
 * text into a reading, compares readings, and maps them to and from JSON. status runs its checks
 * in a fixed order (representation, finite value, sign, legacy encoding, source trust, then the
 * 0–100 range), and the first one that fails names the result. fromExportText uses one lazily
 * compiled ICU pattern shared by every call. Both JSON functions walk the same field list,
 * humidityFields, so reading and writing use the same keys in the same order.
 */
#include "wire/WorkoutHumidity.h"

#include "wire/NumberText.h"
#include "wire/StrictJson.h"
#include "wire/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/regex.h>

namespace cindervale
{
namespace
{

// A bundle ID with this prefix is trusted only when the rest of it is a canonical UUID.
constexpr std::string_view kTrustedHealthPrefix = "com.apple.health.";

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 8-4-4-4-12 hexadecimal digits with hyphens, either letter case.
bool isCanonicalUuid(std::string_view text)
{
    // A canonical UUID is 32 hex digits plus 4 hyphens, which makes exactly 36 characters. Any
    // other length fails before the characters are checked.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHex(text[i])) {
            return false;
        }
    }
    return true;
}

// Trusts exactly two fixed IDs, or the prefix followed by a UUID and nothing else. A suffix after
// the UUID makes the remainder longer than 36 characters, so it fails.
bool isTrustedSource(std::string_view bundleId)
{
    if (bundleId == "com.apple.Workout" || bundleId == "com.apple.health") {
        return true;
    }
    return bundleId.starts_with(kTrustedHealthPrefix) &&
           isCanonicalUuid(bundleId.substr(kTrustedHealthPrefix.size()));
}

bool isRecognized(std::string_view encoding)
{
    const auto &known = WorkoutHumidity::recognizedEncodings;
    return std::find(known.begin(), known.end(), encoding) != known.end();
}

// Compiled once; a compiled pattern is immutable and may hand out matchers on any thread.
const icu::RegexPattern *exportPattern()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time. If compilation fails, the stored pointer stays null and every later call sees null.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        // The pattern takes an optional sign, then digits with an optional fraction or a bare
        // ".5"-style fraction, then an optional exponent, then "%", with whitespace allowed around
        // each part. For "63 %" group 1 is "63"; a plain "63" does not match.
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                R"(^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)\s*%\s*$)"),
            0, where, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

// The number captured from an export text, when the text has the percent form.
std::optional<std::optional<double>> matchExportPercent(std::string_view text)
{
    const icu::RegexPattern *pattern = exportPattern();
    if (pattern == nullptr) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    // The matcher is only dereferenced after its creation status has been checked. matches() must
    // cover the whole input, not just a substring.
    if (U_FAILURE(status) || !matcher->matches(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string captured;
    matcher->group(1, status).toUTF8String(captured);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::optional<double> number = readCNumber(captured);
    // A non-finite result is dropped, so the reading keeps the "%" unit with no value. status then
    // reports "invalid_value".
    if (number && !std::isfinite(*number)) {
        number.reset();
    }
    return number;
}

// The lambda is generic over const and non-const readings, so the writer and the reader share this
// one key list.
constexpr auto humidityFields = [](auto &humidity, auto &&visit) {
    visit("raw_value", humidity.raw_value);
    visit("raw_unit", humidity.raw_unit);
    visit("raw_text", humidity.raw_text);
    visit("encoding", humidity.encoding);
    visit("source_bundle_id", humidity.source_bundle_id);
    visit("source_version", humidity.source_version);
};

} // namespace

std::string WorkoutHumidity::status() const
{
    // A non-"%" unit or an unknown encoding fails first, even when the value would otherwise be
    // fine.
    if (!isRecognized(encoding) || !raw_unit || *raw_unit != "%") {
        return "unrecognized_representation";
    }
    if (!raw_value || !std::isfinite(*raw_value)) {
        return "invalid_value";
    }
    // The negative check comes before the encoding checks, so a legacy reading of -5 gives
    // "out_of_range".
    if (*raw_value < 0) {
        return "out_of_range";
    }
    // A legacy reading of 120 gives "legacy_unverified", because this test comes before the range
    // check.
    if (encoding == "legacy_percent") {
        return "legacy_unverified";
    }
    // xml_percent never passes this test. A HealthKit encoding needs a trusted source:
    // healthkit_percent at 63 from "com.apple.Workout" gives "valid", and at 120 gives
    // "out_of_range".
    if (encoding == "xml_percent" || !source_bundle_id || !isTrustedSource(*source_bundle_id)) {
        return "unverified_scale";
    }
    return *raw_value <= 100 ? "valid" : "out_of_range";
}

WorkoutHumidity WorkoutHumidity::fromExportText(std::string_view text)
{
    // raw_text always keeps the input, and the encoding is always "xml_percent". Without the
    // percent form there is no unit, so status gives "unrecognized_representation".
    WorkoutHumidity reading;
    reading.raw_text = std::string(text);
    reading.encoding = "xml_percent";
    if (auto number = matchExportPercent(text)) {
        reading.raw_unit.emplace(1, '%');
        reading.raw_value = *number;
    }
    return reading;
}

bool operator==(const WorkoutHumidity &a, const WorkoutHumidity &b)
{
    // Two readings with no value count as equal. A NaN value is unequal to everything, so such a
    // reading is not equal even to itself.
    const bool sameValue = a.raw_value.has_value() == b.raw_value.has_value() &&
                           (!a.raw_value || *a.raw_value == *b.raw_value);
    return sameValue && canonicallyEqual(a.raw_unit, b.raw_unit) &&
           canonicallyEqual(a.raw_text, b.raw_text) && canonicallyEqual(a.encoding, b.encoding) &&
           canonicallyEqual(a.source_bundle_id, b.source_bundle_id) &&
           canonicallyEqual(a.source_version, b.source_version);
}

void to_json(nlohmann::json &json, const WorkoutHumidity &humidity)
{
    json = StrictJson::writeRecord(humidity, humidityFields);
}

void from_json(const nlohmann::json &json, WorkoutHumidity &humidity)
{
    StrictJson::readRecord(json, humidity, humidityFields);
}

} // namespace cindervale
