#include "store/HealthStore.h"

#include <algorithm>

namespace cindervale
{

namespace
{

// A step that fails throws: a shorter result must never pass for the whole one.
bool row(sqlite::Stmt &stmt)
{
    return stmt.step("读取失败:");
}

void bindRange(sqlite::Stmt &stmt, int first, const std::string &from, const std::string &to)
{
    stmt.bind(first, from);
    stmt.bind(first + 1, to);
}

} // namespace

SummaryCoverage HealthStore::coverageCounts()
{
    SummaryCoverage coverage;
    const bool counted = statsBuilt() && summaryStatsBuilt();
    if (counted) {
        auto types = prepare("SELECT COALESCE(SUM(n), 0), COUNT(*) FROM stat_types WHERE n > 0");
        if (row(types)) {
            coverage.records = types.integer(0);
            coverage.typeCount = types.integer(1);
        }
        auto days = prepare("SELECT MIN(first_day), MAX(last_day) FROM stat_years WHERE n > 0");
        if (row(days)) {
            coverage.firstDay = days.text(0);
            coverage.lastDay = days.text(1);
        }
    } else {
        {
            auto stmt = prepare("SELECT COUNT(*) FROM records");
            if (row(stmt))
                coverage.records = stmt.integer(0);
        }
        auto stmt =
            prepare("SELECT MIN(start_day), MAX(start_day), COUNT(DISTINCT type) FROM records");
        if (row(stmt)) {
            coverage.firstDay = stmt.text(0);
            coverage.lastDay = stmt.text(1);
            coverage.typeCount = stmt.integer(2);
        }
    }
    return coverage;
}

SummaryCoverage HealthStore::coverage()
{
    SummaryCoverage coverage = coverageCounts();
    const bool counted = statsBuilt() && summaryStatsBuilt();
    auto collect = [&](std::string_view sql) {
        auto stmt = prepare(sql);
        while (row(stmt))
            if (!stmt.text(0).empty())
                coverage.devices.emplace_back(stmt.text(0));
    };
    if (statsBuilt())
        collect("SELECT source_name FROM stat_sources WHERE n > 0 ORDER BY last DESC, 1");
    // Complete counters hold every source: only their absence sends the search to the records.
    if (coverage.devices.empty() && !counted)
        collect("SELECT source_name FROM records GROUP BY 1 ORDER BY MAX(start_date) DESC, 1");
    return coverage;
}

std::map<std::string, double>
HealthStore::dailyTotals(const std::string &type, const std::string &from, const std::string &to)
{
    const bool counted = summedType(type) && summaryStatsBuilt();
    auto stmt = prepare(counted ? "SELECT day, source_name, total FROM stat_daily\n"
                                  "WHERE type=? AND day BETWEEN ? AND ?"
                                : "SELECT start_day, source_name, SUM(value_num) FROM records\n"
                                  "WHERE type=? AND start_day BETWEEN ? AND ? AND value_num IS "
                                  "NOT NULL\nGROUP BY 1, 2");
    stmt.bind(1, type);
    bindRange(stmt, 2, from, to);
    std::map<std::string, double> totals;
    while (row(stmt)) {
        if (stmt.isNull(0))
            continue;
        double &total = totals[std::string(stmt.text(0))];
        total = std::max(total, stmt.real(2));
    }
    return totals;
}

std::vector<double> HealthStore::values(const std::string &type, const std::string &from,
                                        const std::string &to)
{
    auto stmt = prepare("SELECT value_num FROM records\n"
                        "WHERE type=? AND start_day BETWEEN ? AND ? AND value_num IS NOT NULL");
    stmt.bind(1, type);
    bindRange(stmt, 2, from, to);
    std::vector<double> out;
    while (row(stmt))
        out.push_back(stmt.real(0));
    return out;
}

std::vector<SummaryDataSource::SleepRecord> HealthStore::sleepSegments(const std::string &from,
                                                                       const std::string &to)
{
    auto stmt = prepare("SELECT start_date, end_date, value FROM records\n"
                        "WHERE type='SleepAnalysis' AND start_day BETWEEN ? AND ?");
    bindRange(stmt, 1, from, to);
    std::vector<SleepRecord> out;
    while (row(stmt))
        out.push_back(
            {std::string(stmt.text(0)), std::string(stmt.text(1)), std::string(stmt.text(2))});
    return out;
}

SummaryDataSource::WorkoutStats HealthStore::workoutStats(const std::string &from,
                                                          const std::string &to)
{
    WorkoutStats stats;
    auto totals = prepare("SELECT COUNT(*), COALESCE(SUM(duration_min), 0) FROM workouts\n"
                          "WHERE start_day BETWEEN ? AND ?");
    bindRange(totals, 1, from, to);
    if (row(totals)) {
        stats.count = totals.integer(0);
        stats.minutes = totals.real(1);
    }
    auto byType = prepare("SELECT activity_type, COUNT(*) FROM workouts\n"
                          "WHERE start_day BETWEEN ? AND ?\n"
                          "GROUP BY 1 ORDER BY 2 DESC, 1");
    bindRange(byType, 1, from, to);
    while (row(byType))
        stats.byType.emplace_back(byType.isNull(0) ? "?" : std::string(byType.text(0)),
                                  byType.integer(1));
    return stats;
}

std::optional<SummaryDataSource::LatestValue> HealthStore::latestValue(const std::string &type)
{
    auto stmt = prepare("SELECT start_day, value_num FROM records\n"
                        "WHERE type=? AND value_num IS NOT NULL\n"
                        "ORDER BY start_date DESC LIMIT 1");
    stmt.bind(1, type);
    if (!row(stmt))
        return std::nullopt;
    return LatestValue{std::string(stmt.text(0)), stmt.real(1)};
}

std::map<std::string, std::int64_t> HealthStore::yearlyCounts()
{
    auto stmt = prepare(summaryStatsBuilt()
                            ? "SELECT year, SUM(n) FROM stat_years WHERE year != '' AND n > 0\n"
                              "GROUP BY year ORDER BY year"
                            : "SELECT substr(start_day, 1, 4) AS y, COUNT(*) FROM records\n"
                              "WHERE start_day IS NOT NULL AND length(start_day) >= 4\n"
                              "GROUP BY y ORDER BY y");
    std::map<std::string, std::int64_t> counts;
    while (row(stmt))
        counts[std::string(stmt.text(0))] = stmt.integer(1);
    return counts;
}

std::set<std::string> HealthStore::presentTypes()
{
    auto stmt =
        prepare(statsBuilt() && summaryStatsBuilt() ? "SELECT type FROM stat_types WHERE n > 0"
                                                    : "SELECT DISTINCT type FROM records");
    std::set<std::string> types;
    while (row(stmt))
        if (!stmt.isNull(0))
            types.emplace(stmt.text(0));
    return types;
}

} // namespace cindervale
