#pragma once

#include "mcp/HealthMetric.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cindervale
{

class HealthStore;

// The reads of a member's database that only the MCP server makes, on a store it opened
// read-only. Days are "yyyy-MM-dd" texts, passed to SQL unchanged; every range is inclusive.
// A statement that cannot be prepared, and a step that fails, throw ReceiverError: no shorter
// result is ever handed on as the whole one.
namespace McpQueries
{

// One value per day with data, ascending by day, in the metric's stored unit (sleep: minutes
// asleep in the night that began on that day; only nights inside the range).
std::vector<std::pair<std::string, double>> series(HealthStore &store, const HealthMetric &metric,
                                                   const std::string &from, const std::string &to);

struct DayRow
{
    std::string type;
    double value = 0;
    std::int64_t samples = 0;
    std::string unit;
};
// One row per record type with a numeric value on the day, ascending by type: the largest
// per-source total for cumulative types, else the mean of all the day's values.
std::vector<DayRow> dayDetail(HealthStore &store, const std::string &day);

struct DayWorkout
{
    std::string type;
    double minutes = 0;
    std::optional<double> km;
    std::optional<double> kcal;
};
// The workouts that started on the day, earliest first.
std::vector<DayWorkout> workoutsOn(HealthStore &store, const std::string &day);

// Further record types that dayDetail takes as daily totals, beside those of the total metrics.
const std::set<std::string, std::less<>> &cumulativeTypes();

} // namespace McpQueries

} // namespace cindervale
