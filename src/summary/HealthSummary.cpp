/*
 * Converts the summary types to and from JSON through StrictJson. Each type's keys and their order
 * are given once, in a field lambda that serves both writing and reading. Reading fills a fresh
 * value and moves it into the target only after readRecord returns, so a throw partway through
 * leaves the target as it was. DataState travels as one of four fixed texts, and reading an
 * unknown text throws StrictJson::Error.
 */
#include "summary/HealthSummary.h"

#include "wire/StrictJson.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace cindervale
{

namespace
{

// The one table of state names: rawValue searches it for writing and from_json for reading, so a
// state added here is both written and read.
constexpr std::array<std::pair<DataState, std::string_view>, 4> stateNames{{
    {DataState::present, "present"},
    {DataState::absentExpected, "absent_expected"},
    {DataState::absentSuspicious, "absent_suspicious"},
    {DataState::backfilling, "backfilling"},
}};

// Each lambda calls visit with a JSON key and the matching member, on a const value when writing
// and a mutable one when reading, so both directions share one key list.
constexpr auto metricFields = [](auto &v, auto &&visit) {
    visit("label", v.label);
    visit("value", v.value);
    visit("unit", v.unit);
    visit("samples", v.samples);
    visit("text", v.text);
    visit("state", v.state);
};

constexpr auto cardFields = [](auto &v, auto &&visit) {
    visit("key", v.key);
    visit("title", v.title);
    visit("state", v.state);
    visit("metrics", v.metrics);
    visit("needsDevice", v.needsDevice);
};

constexpr auto insightFields = [](auto &v, auto &&visit) {
    visit("key", v.key);
    visit("text", v.text);
};

constexpr auto summaryFields = [](auto &v, auto &&visit) {
    visit("personID", v.personID);
    visit("person", v.person);
    visit("generatedAt", v.generatedAt);
    visit("coverage", v.coverage);
    visit("cards", v.cards);
    visit("insights", v.insights);
};

// Reads into a default-constructed T, so a throw partway through leaves v holding none of the
// fields read so far.
template <class T, class Fields> void readWhole(const nlohmann::json &j, T &v, Fields fields)
{
    T read;
    StrictJson::readRecord(j, read, fields);
    v = std::move(read);
}

} // namespace

std::string_view rawValue(DataState state)
{
    for (const auto &[known, name] : stateNames)
        if (known == state)
            return name;
    // Reached only for a value outside the four enumerators, which is then written as "present".
    return "present";
}

void to_json(nlohmann::json &j, DataState state)
{
    j = std::string(rawValue(state));
}

void from_json(const nlohmann::json &j, DataState &state)
{
    std::string text;
    // A non-string is left to readValue; the match below is exact, so "Present" or "present " is
    // rejected.
    StrictJson::readValue(j, text);
    for (const auto &[known, name] : stateNames)
        if (name == text) {
            state = known;
            return;
        }
    throw StrictJson::Error({}, "unknown state \"" + text + "\"");
}

void to_json(nlohmann::json &j, const Metric &v)
{
    j = StrictJson::writeRecord(v, metricFields);
}

void from_json(const nlohmann::json &j, Metric &v)
{
    readWhole(j, v, metricFields);
}

void to_json(nlohmann::json &j, const SummaryCard &v)
{
    j = StrictJson::writeRecord(v, cardFields);
}

void from_json(const nlohmann::json &j, SummaryCard &v)
{
    readWhole(j, v, cardFields);
}

void to_json(nlohmann::json &j, const Insight &v)
{
    j = StrictJson::writeRecord(v, insightFields);
}

void from_json(const nlohmann::json &j, Insight &v)
{
    readWhole(j, v, insightFields);
}

void to_json(nlohmann::json &j, const HealthSummary &v)
{
    j = StrictJson::writeRecord(v, summaryFields);
}

void from_json(const nlohmann::json &j, HealthSummary &v)
{
    readWhole(j, v, summaryFields);
}

} // namespace cindervale
