/*
 * Stands in for the store in summary tests: public fields hold what each query returns, and the
 * tests fill them directly. The overrides filter by day with plain comparison of "YYYY-MM-DD"
 * text, inclusive at both ends, so a start after the end yields nothing, as with the store.
 * workoutStats ignores its range, and yearlyCounts throws when failYears is set, so callers'
 * failure handling can be driven.
 */
#pragma once

#include "summary/SummaryDataSource.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace cindervale::test
{

// A data source in memory: daily totals and values per type, sleep segments, workout stats and
// latest values as the test sets them; ranges are applied as the store applies them.
class FakeSource : public SummaryDataSource
{
public:
    SummaryCoverage cover;
    std::map<std::string, std::map<std::string, double>> totals; // type -> day -> total
    // Each pair is a day and a value, returned in the order they were added.
    std::map<std::string, std::vector<std::pair<std::string, double>>> readings; // type -> values
    std::vector<SleepRecord> sleep;                                              // day = start
    WorkoutStats workouts;
    std::map<std::string, LatestValue> latest;
    // Returned unchanged by yearlyCounts unless failYears is set.
    std::map<std::string, std::int64_t> years;
    std::set<std::string> types;
    // When true, yearlyCounts throws a runtime_error instead of returning years.
    bool failYears = false;

    SummaryCoverage coverage() override { return cover; }
    std::map<std::string, double> dailyTotals(const std::string &type, const std::string &from,
                                              const std::string &to) override
    {
        std::map<std::string, double> out;
        // operator[] adds an empty map for a type never set, so an unknown type simply yields
        // nothing.
        for (const auto &[day, total] : totals[type])
            if (day >= from && day <= to)
                out[day] = total;
        return out;
    }
    std::vector<double> values(const std::string &type, const std::string &from,
                               const std::string &to) override
    {
        std::vector<double> out;
        for (const auto &[day, value] : readings[type])
            if (day >= from && day <= to)
                out.push_back(value);
        return out;
    }
    std::vector<SleepRecord> sleepSegments(const std::string &from, const std::string &to) override
    {
        std::vector<SleepRecord> out;
        for (const SleepRecord &r : sleep)
            if (r.start.substr(0, 10) >= from && r.start.substr(0, 10) <= to)
                out.push_back(r);
        return out;
    }
    // The range is ignored: every window gets the same stats.
    WorkoutStats workoutStats(const std::string &, const std::string &) override
    {
        return workouts;
    }
    std::optional<LatestValue> latestValue(const std::string &type) override
    {
        // A type never set gives no value rather than a default one.
        auto found = latest.find(type);
        if (found == latest.end())
            return std::nullopt;
        return found->second;
    }
    std::map<std::string, std::int64_t> yearlyCounts() override
    {
        if (failYears)
            throw std::runtime_error("no years");
        return years;
    }
    std::set<std::string> presentTypes() override { return types; }
};

} // namespace cindervale::test
