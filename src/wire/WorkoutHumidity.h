#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// A workout's weather humidity as it was received, with its provenance. Whether the value can be
// trusted as a percentage is derived (status), never stored.
struct WorkoutHumidity
{
    std::optional<double> raw_value;
    std::optional<std::string> raw_unit;
    std::optional<std::string> raw_text;
    std::string encoding;
    std::optional<std::string> source_bundle_id;
    std::optional<std::string> source_version;

    // The encodings a status can be derived for, in this order.
    static constexpr std::array<std::string_view, 5> recognizedEncodings{
        "healthkit_value", "healthkit_percent", "healthkit_fraction", "xml_percent",
        "legacy_percent"};

    // One of "unrecognized_representation", "invalid_value", "out_of_range",
    // "legacy_unverified", "unverified_scale", "valid".
    std::string status() const;

    // The reading of the export's weather-humidity text, such as "63 %".
    static WorkoutHumidity fromExportText(std::string_view text);

    // Field by field; texts as Unicode strings, raw_value numerically (NaN equals nothing).
    friend bool operator==(const WorkoutHumidity &a, const WorkoutHumidity &b);
};

// Strict: "encoding" is required; missing optionals are left out when written.
void to_json(nlohmann::json &json, const WorkoutHumidity &humidity);
void from_json(const nlohmann::json &json, WorkoutHumidity &humidity);

} // namespace cindervale
