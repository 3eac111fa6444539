#pragma once

#include <array>
#include <string>
#include <string_view>

namespace cindervale
{

// The sixteen metric keys an AI client may name, each bound to the record type the database keeps
// it under, the unit the tools report it in, and how one day's value is formed.
struct HealthMetric
{
    enum class Kind
    {
        total,  // the largest per-source total of the day
        sleep,  // minutes asleep in the night that belongs to the day
        median, // the median of the day's measurements
    };

    std::string_view rawValue;
    std::string_view storeType;
    std::string_view unit;
    Kind kind;

    // Every metric, in the order the schemas and the catalog list them.
    static const std::array<HealthMetric, 16> &allCases();
    // The metric whose key is exactly the text (case matters, no trimming); null otherwise.
    static const HealthMetric *fromRawValue(std::string_view key);
    // "steps(count), distance(km), …", "无单位" standing for an empty unit; the same in both
    // languages.
    static std::string catalog();
};

} // namespace cindervale
