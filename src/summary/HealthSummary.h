#pragma once

#include "summary/SummaryDataSource.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The state of one summary line or card.
enum class DataState
{
    present,
    absentExpected,   // no data, for a reason that needs no concern
    absentSuspicious, // no data where data would be expected
    backfilling,      // no data yet while the phone fills in history
};

std::string_view rawValue(DataState state);
void to_json(nlohmann::json &j, DataState state);
void from_json(const nlohmann::json &j, DataState &state);

// One line of a card; `text` is the finished value text, or the state text without a number.
struct Metric
{
    std::string label;
    std::optional<double> value;
    std::string unit;
    std::optional<std::int64_t> samples;
    std::string text;
    DataState state = DataState::present;

    bool operator==(const Metric &) const = default;
};

struct SummaryCard
{
    std::string key; // overview, activity, heart, sleep, workouts or body
    std::string title;
    DataState state = DataState::present;
    std::vector<Metric> metrics;
    std::optional<std::string> needsDevice;

    bool operator==(const SummaryCard &) const = default;
};

struct Insight
{
    std::string key; // weekday, resting_hr or best_month
    std::string text;

    bool operator==(const Insight &) const = default;
};

// One member's data condensed: coverage, six cards, up to three observations. Its JSON keys are
// the field names (lowerCamelCase); reading is strict, unknown keys are ignored.
struct HealthSummary
{
    std::string personID;
    std::string person;
    double generatedAt = 0;
    SummaryCoverage coverage;
    std::vector<SummaryCard> cards;
    std::vector<Insight> insights;

    bool operator==(const HealthSummary &) const = default;
};

void to_json(nlohmann::json &j, const Metric &v);
void from_json(const nlohmann::json &j, Metric &v);
void to_json(nlohmann::json &j, const SummaryCard &v);
void from_json(const nlohmann::json &j, SummaryCard &v);
void to_json(nlohmann::json &j, const Insight &v);
void from_json(const nlohmann::json &j, Insight &v);
void to_json(nlohmann::json &j, const HealthSummary &v);
void from_json(const nlohmann::json &j, HealthSummary &v);

} // namespace cindervale
