/*
 * Answers the MCP server's per-day reads by querying a member's HealthStore directly. series picks
 * a path by metric kind: daily totals from the store, asleep minutes per night from sleep
 * segments, or a daily median. The median comes from per-day value counts when the store has them,
 * and otherwise from every raw record. dayDetail and workoutsOn list one day's record types and
 * workouts. dayDetail uses cumulative, and through it cumulativeTypes, to choose between the
 * largest per-source total and the mean of all samples.
 */
#include "mcp/McpQueries.h"

#include "store/HealthStore.h"
#include "summary/SummaryCalendar.h"
#include "summary/SummaryEngine.h"

#include <algorithm>
#include <map>

namespace cindervale::McpQueries
{

namespace
{

// Passed to every step call below. A failing step throws instead of returning false, so each while
// loop ends only when the rows run out.
constexpr std::string_view kStepFailure = "读取失败:";

// The day a number of days from a day text; the text itself when it is not a day.
std::string shiftedDay(const std::string &day, int days)
{
    std::optional<SummaryCalendar::Date> date = SummaryCalendar::parseDay(day);
    if (!date)
        return day;
    // The shift goes through the day number, so month and year ends roll over and a negative count
    // moves backwards.
    return SummaryCalendar::text(
        SummaryCalendar::fromDayNumber(SummaryCalendar::dayNumber(*date) + days));
}

// The median of a day's values given as (value, count) in ascending value order: the middle
// value, or the mean of the two middle ones, exactly as sorting every value would give it.
double countedMedian(const std::vector<std::pair<double, std::int64_t>> &counts)
{
    // The number of values the counts stand for. The middle position is taken from this total, not
    // from the number of distinct values.
    std::int64_t total = 0;
    for (const auto &entry : counts)
        total += entry.second;
    // Walks the runs, subtracting each run's count from the position until it falls inside one.
    // For counts (60,2),(70,1),(80,1), position 1 lands in the first run and gives 60, while
    // position 2 passes it with 0 left and gives 70.
    auto at = [&](std::int64_t position) {
        for (const auto &[value, n] : counts) {
            if (position < n)
                return value;
            position -= n;
        }
        return counts.back().first;
    };
    // halved first, as SummaryEngine::median does, so that two large values cannot overflow
    return total % 2 == 1 ? at(total / 2) : at(total / 2 - 1) / 2 + at(total / 2) / 2;
}

// From the per-day value counts that the receiver keeps with every stored batch.
std::vector<std::pair<std::string, double>> countedMedianSeries(HealthStore &store,
                                                                const HealthMetric &metric,
                                                                const std::string &from,
                                                                const std::string &to)
{
    // Ordering by day and then by value gives countedMedian its ascending runs. The n > 0 filter
    // keeps zero counts out of the total, so a day holding only such rows yields no point.
    auto stmt = store.prepare("SELECT day, value, n FROM stat_values\n"
                              "WHERE type=? AND day BETWEEN ? AND ? AND n > 0 ORDER BY day, value");
    stmt.bind(1, metric.storeType);
    stmt.bind(2, from);
    stmt.bind(3, to);
    std::vector<std::pair<std::string, double>> points;
    std::vector<std::pair<double, std::int64_t>> counts;
    std::string day;
    // Emits the day collected so far and starts a new one. It runs on each change of day and once
    // after the loop, and emits nothing while counts is still empty, as it is before the first
    // row.
    auto close = [&] {
        if (!counts.empty())
            points.emplace_back(day, countedMedian(counts));
        counts.clear();
    };
    while (stmt.step(kStepFailure)) {
        if (stmt.text(0) != day) {
            close();
            day = stmt.text(0);
        }
        counts.emplace_back(stmt.real(1), stmt.integer(2));
    }
    close();
    return points;
}

std::vector<std::pair<std::string, double>> medianSeries(HealthStore &store,
                                                         const HealthMetric &metric,
                                                         const std::string &from,
                                                         const std::string &to)
{
    // Counts are used only when the type is one the store counts and the store reports them built.
    // Any other case reads the records table row by row.
    if (HealthStore::valueCountedType(metric.storeType) && store.valueStatsBuilt())
        return countedMedianSeries(store, metric, from, to);
    // A database without the counts (one from before them, opened read-only and so never
    // migrated): every record of the range.
    auto stmt = store.prepare("SELECT start_day, value_num FROM records\n"
                              "WHERE type=? AND start_day BETWEEN ? AND ? AND value_num IS NOT "
                              "NULL\nORDER BY start_day");
    stmt.bind(1, metric.storeType);
    stmt.bind(2, from);
    stmt.bind(3, to);
    std::vector<std::pair<std::string, double>> points;
    std::vector<double> values;
    std::string day;
    auto close = [&] {
        if (!values.empty())
            points.emplace_back(day, *SummaryEngine::median(std::move(values)));
        values.clear();
    };
    while (stmt.step(kStepFailure)) {
        // A row without a start day is skipped without closing the day being collected.
        if (stmt.isNull(0))
            continue;
        if (stmt.text(0) != day) {
            close();
            day = stmt.text(0);
        }
        values.push_back(stmt.real(1));
    }
    close();
    return points;
}

// Sleep is read a day wider on each side, so a night on the edge of the range is neither cut
// nor counted in the neighbouring range as well; only nights inside the range are kept.
std::vector<std::pair<std::string, double>> sleepSeries(HealthStore &store, const std::string &from,
                                                        const std::string &to)
{
    std::vector<std::pair<std::string, double>> points;
    // A reversed range returns empty without touching the store. shiftedDay would otherwise widen
    // it into a read that the filter below would empty anyway.
    if (to < from)
        return points;
    // asleepNights is keyed by the day the night began. The one-day margin lets an edge night be
    // read whole, and the range check then drops the margin nights.
    for (const auto &[night, span] :
         SummaryEngine::asleepNights(store.sleepSegments(shiftedDay(from, -1), shiftedDay(to, 1))))
        if (night >= from && night <= to)
            points.emplace_back(night, span.minutes);
    return points;
}

// A type counts as cumulative if it is in the extra set or is the stored type of any total-kind
// metric.
bool cumulative(std::string_view type)
{
    if (cumulativeTypes().count(type) > 0)
        return true;
    return std::any_of(HealthMetric::allCases().begin(), HealthMetric::allCases().end(),
                       [&](const HealthMetric &metric) {
                           return metric.kind == HealthMetric::Kind::total &&
                                  metric.storeType == type;
                       });
}

} // namespace

std::vector<std::pair<std::string, double>> series(HealthStore &store, const HealthMetric &metric,
                                                   const std::string &from, const std::string &to)
{
    switch (metric.kind) {
    case HealthMetric::Kind::total: {
        std::map<std::string, double> totals =
            store.dailyTotals(std::string(metric.storeType), from, to);
        // The map is ordered by its day keys, so the copied vector is already ascending by day.
        return {totals.begin(), totals.end()};
    }
    case HealthMetric::Kind::sleep:
        return sleepSeries(store, from, to);
    case HealthMetric::Kind::median:
        break;
    }
    // Reached by the median case, which breaks out of the switch.
    return medianSeries(store, metric, from, to);
}

std::vector<DayRow> dayDetail(HealthStore &store, const std::string &day)
{
    // The day alone matches no index: each type's rows of the day come from the (type,
    // start_day) index. The types are those the counters place around the day, a few hundred to
    // a statement; without the counters, every type, from the first column of that index, one
    // seek each.
    constexpr std::string_view perType =
        "SELECT r.type, r.unit, COUNT(*), SUM(r.value_num), r.source_name\n"
        "FROM t CROSS JOIN records r ON r.type = t.type AND r.start_day = ?1\n"
        "WHERE r.value_num IS NOT NULL\n"
        "GROUP BY r.type, r.source_name ORDER BY r.type, r.source_name";
    std::vector<sqlite::Stmt> statements;
    // When typesAround gives a list, only those types are probed. Otherwise the skip-scan branch
    // below enumerates every type.
    if (std::optional<std::vector<std::string>> types = store.typesAround(day)) {
        // Types are split into chunks of this size, one statement each. For example, 1200 types
        // become statements of 500, 500 and 200.
        constexpr std::size_t perStatement = 500;
        for (std::size_t first = 0; first < types->size(); first += perStatement) {
            const std::size_t count = std::min(perStatement, types->size() - first);
            std::string values;
            for (std::size_t i = 0; i < count; ++i)
                values += (i ? ", (?" : "(?") + std::to_string(i + 2) + ")";
            sqlite::Stmt &stmt = statements.emplace_back(
                store.prepare("WITH t(type) AS (VALUES " + values + ")\n" + std::string(perType)));
            for (std::size_t i = 0; i < count; ++i)
                stmt.bind(static_cast<int>(i + 2), (*types)[first + i]);
        }
    } else {
        // Each step of the recursion seeks the next larger type. It stops after MIN over no rows
        // yields NULL, so each distinct type is visited once with no list supplied.
        statements.push_back(
            store.prepare("WITH RECURSIVE t(type) AS (SELECT MIN(type) FROM records\n"
                          "  UNION ALL SELECT (SELECT MIN(type) FROM records WHERE type > t.type) "
                          "FROM t\n  WHERE t.type IS NOT NULL)\n" +
                          std::string(perType)));
    }
    // One row of the grouped query, that is, one source's records of one type on the day.
    struct Group
    {
        double sum;
        std::int64_t count;
        std::string unit;
    };
    // Keyed by type, so the rows come out ascending by type even when several chunked statements
    // return them.
    std::map<std::string, std::vector<Group>> byType;
    for (sqlite::Stmt &stmt : statements) {
        // The day is bound here for every statement, after the type placeholders were bound as
        // each statement was built.
        stmt.bind(1, day);
        while (stmt.step(kStepFailure)) {
            // Rows whose type column is NULL are skipped.
            if (stmt.isNull(0))
                continue;
            byType[std::string(stmt.text(0))].push_back(
                {stmt.real(3), stmt.integer(2), std::string(stmt.text(1))});
        }
    }
    std::vector<DayRow> rows;
    for (const auto &[type, groups] : byType) {
        // The unit comes from the first group, which is the one with the lowest source name given
        // the ORDER BY.
        DayRow row{type, 0, 0, groups.front().unit};
        double sum = 0, largest = groups.front().sum;
        for (const Group &group : groups) {
            row.samples += group.count;
            sum += group.sum;
            largest = std::max(largest, group.sum);
        }
        // For cumulative types with source totals of 100 and 120, the value is 120. Otherwise
        // groups of 2 samples summing to 10 and 3 summing to 18 give 28 / 5 = 5.6. The max with 1
        // guards the division for a zero count.
        row.value = cumulative(type)
                        ? largest
                        : sum / static_cast<double>(std::max<std::int64_t>(row.samples, 1));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DayWorkout> workoutsOn(HealthStore &store, const std::string &day)
{
    auto stmt = store.prepare("SELECT activity_type, duration_min, distance_km, "
                              "active_energy_kcal\nFROM workouts WHERE start_day=? ORDER BY "
                              "start_date");
    stmt.bind(1, day);
    std::vector<DayWorkout> workouts;
    while (stmt.step(kStepFailure))
        workouts.push_back({stmt.isNull(0) ? std::string("?") : std::string(stmt.text(0)),
                            stmt.real(1), stmt.optionalReal(2), stmt.optionalReal(3)});
    return workouts;
}

const std::set<std::string, std::less<>> &cumulativeTypes()
{
    // std::less<> makes the comparator transparent, so cumulative can look up a string_view
    // without building a std::string.
    static const std::set<std::string, std::less<>> types{"BasalEnergyBurned",
                                                          "FlightsClimbed",
                                                          "TimeInDaylight",
                                                          "DistanceCycling",
                                                          "DistanceSwimming",
                                                          "DistanceWheelchair",
                                                          "DistanceDownhillSnowSports",
                                                          "SwimmingStrokeCount",
                                                          "PushCount",
                                                          "NikeFuel",
                                                          "AppleMoveTime",
                                                          "DietaryWater",
                                                          "DietaryEnergyConsumed",
                                                          "NumberOfTimesFallen",
                                                          "PhysicalEffort"};
    return types;
}

} // namespace cindervale::McpQueries
