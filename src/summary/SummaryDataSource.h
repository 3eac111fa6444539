#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cindervale
{

// How much of a member's history is stored and how far the phone has filled it in. The data
// source fills the first five fields; the summary engine derives the rest.
struct SummaryCoverage
{
    std::string firstDay;
    std::string lastDay;
    std::int64_t records = 0;
    std::int64_t typeCount = 0;
    std::vector<std::string> devices;
    std::vector<std::string> collected;
    std::vector<std::string> absentExpected;
    std::vector<std::string> suspicious;
    bool backfilling = false;
    std::string completeFrom;
    std::string backfillFrontier;
    std::map<std::string, std::int64_t> yearly;
    std::optional<double> lastSyncAt;

    bool operator==(const SummaryCoverage &) const = default;
};

void to_json(nlohmann::json &j, const SummaryCoverage &v);
void from_json(const nlohmann::json &j, SummaryCoverage &v);

// What the summary engine reads of one member while it builds a summary. Days are "yyyy-MM-dd",
// both ends of a range inclusive; metric keys are the short type names. Every call may throw
// ReceiverError, which the engine passes on (except from yearlyCounts, read as empty).
class SummaryDataSource
{
public:
    // One stored sleep-analysis entry: its stamps as stored and its value text.
    struct SleepRecord
    {
        std::string start;
        std::string end;
        std::string value;

        bool operator==(const SleepRecord &) const = default;
    };

    struct WorkoutStats
    {
        std::int64_t count = 0;
        double minutes = 0;
        std::vector<std::pair<std::string, std::int64_t>> byType; // most frequent first

        bool operator==(const WorkoutStats &) const = default;
    };

    struct LatestValue
    {
        std::string day;
        double value = 0;

        bool operator==(const LatestValue &) const = default;
    };

    virtual ~SummaryDataSource() = default;

    // firstDay, lastDay, records, typeCount and devices; every other field empty.
    virtual SummaryCoverage coverage() = 0;
    // Per day with data: the day's total.
    virtual std::map<std::string, double>
    dailyTotals(const std::string &type, const std::string &from, const std::string &to) = 0;
    // Every value of the key in the range, in no defined order.
    virtual std::vector<double> values(const std::string &type, const std::string &from,
                                       const std::string &to) = 0;
    virtual std::vector<SleepRecord> sleepSegments(const std::string &from,
                                                   const std::string &to) = 0;
    virtual WorkoutStats workoutStats(const std::string &from, const std::string &to) = 0;
    // The newest value of the key, if any.
    virtual std::optional<LatestValue> latestValue(const std::string &type) = 0;
    // Records per year ("yyyy").
    virtual std::map<std::string, std::int64_t> yearlyCounts() = 0;
    // Metric keys with at least one record.
    virtual std::set<std::string> presentTypes() = 0;
    // Those of `types` that presentTypes() holds, for a caller that asks about a few: a source
    // that can look a type up needs no list of every type.
    virtual std::set<std::string> presentAmong(const std::set<std::string> &types);
};

} // namespace cindervale
