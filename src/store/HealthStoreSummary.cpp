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

// What the coverage and the years add up over every type, kept as the counters of the types and
// years change: by triggers, so that whatever writes the counters (an upload, a rebuild, a
// take-back, another build) keeps them too. Only counters above 0 count, as the readers count them;
// a year whose records are all gone has no row, as before it had any.
const char *const kTotals =
    "CREATE TABLE IF NOT EXISTS stat_totals (k INTEGER PRIMARY KEY CHECK (k = 0),"
    "records INTEGER NOT NULL, types INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS stat_year_totals (year TEXT PRIMARY KEY, n INTEGER NOT NULL)"
    " WITHOUT ROWID;"
    // The first and last day: the least and greatest of the years' counted days.
    "CREATE INDEX IF NOT EXISTS ix_years_first ON stat_years(first_day) WHERE n > 0;"
    "CREATE INDEX IF NOT EXISTS ix_years_last ON stat_years(last_day) WHERE n > 0;"
    "CREATE TRIGGER IF NOT EXISTS stat_types_added AFTER INSERT ON stat_types BEGIN"
    " UPDATE stat_totals SET records = records + MAX(NEW.n, 0), types = types + (NEW.n > 0);"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS stat_types_changed AFTER UPDATE OF n ON stat_types BEGIN"
    " UPDATE stat_totals SET records = records + MAX(NEW.n, 0) - MAX(OLD.n, 0),"
    " types = types + (NEW.n > 0) - (OLD.n > 0); END;"
    "CREATE TRIGGER IF NOT EXISTS stat_types_removed AFTER DELETE ON stat_types BEGIN"
    " UPDATE stat_totals SET records = records - MAX(OLD.n, 0), types = types - (OLD.n > 0);"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS stat_years_added AFTER INSERT ON stat_years BEGIN"
    " INSERT INTO stat_year_totals (year, n) VALUES (NEW.year, MAX(NEW.n, 0))"
    " ON CONFLICT (year) DO UPDATE SET n = n + excluded.n;"
    " DELETE FROM stat_year_totals WHERE year = NEW.year AND n = 0; END;"
    "CREATE TRIGGER IF NOT EXISTS stat_years_changed AFTER UPDATE OF year, n ON stat_years BEGIN"
    " UPDATE stat_year_totals SET n = n - MAX(OLD.n, 0) WHERE year = OLD.year;"
    " INSERT INTO stat_year_totals (year, n) VALUES (NEW.year, MAX(NEW.n, 0))"
    " ON CONFLICT (year) DO UPDATE SET n = n + excluded.n;"
    " DELETE FROM stat_year_totals WHERE year IN (OLD.year, NEW.year) AND n = 0; END;"
    "CREATE TRIGGER IF NOT EXISTS stat_years_removed AFTER DELETE ON stat_years BEGIN"
    " UPDATE stat_year_totals SET n = n - MAX(OLD.n, 0) WHERE year = OLD.year;"
    " DELETE FROM stat_year_totals WHERE year = OLD.year AND n = 0; END;";

} // namespace

void HealthStore::migrateTotals()
{
    if (totalsKept())
        return;
    // Counted under the write lock that makes the triggers: no batch changes the counters between.
    sqlite::Transaction tx = writeTransaction();
    if (!totalsKept()) {
        exec(kTotals);
        exec("DELETE FROM stat_totals; DELETE FROM stat_year_totals;"
             "INSERT INTO stat_totals (k, records, types)"
             " SELECT 0, COALESCE(SUM(MAX(n, 0)), 0), COALESCE(SUM(n > 0), 0) FROM stat_types;"
             "INSERT INTO stat_year_totals (year, n)"
             " SELECT year, SUM(MAX(n, 0)) FROM stat_years GROUP BY year HAVING SUM(MAX(n, 0)) > 0;"
             "INSERT OR REPLACE INTO stat_meta (k, v) VALUES ('totals', '1')");
    }
    tx.commit();
}

SummaryCoverage HealthStore::coverageCounts()
{
    SummaryCoverage coverage;
    const bool counted = statsBuilt() && summaryStatsBuilt();
    if (counted) {
        const bool totals = totalsKept();
        auto types = prepare(totals ? "SELECT records, types FROM stat_totals"
                                    : "SELECT COALESCE(SUM(n), 0), COUNT(*) FROM stat_types "
                                      "WHERE n > 0");
        if (row(types)) {
            coverage.records = types.integer(0);
            coverage.typeCount = types.integer(1);
        }
        // With the totals come the indexes of the days: one seek for each end.
        auto days = prepare(totals ? "SELECT (SELECT MIN(first_day) FROM stat_years WHERE n > 0),"
                                     " (SELECT MAX(last_day) FROM stat_years WHERE n > 0)"
                                   : "SELECT MIN(first_day), MAX(last_day) FROM stat_years "
                                     "WHERE n > 0");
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

std::optional<std::vector<std::string>> HealthStore::typesAround(const std::string &day)
{
    if (!summaryStatsBuilt() || !totalsKept())
        return std::nullopt;
    std::string year;
    {
        auto stmt = prepare("SELECT CASE WHEN length(?1) >= 4 THEN substr(?1, 1, 4) ELSE '' END");
        stmt.bind(1, day);
        if (row(stmt))
            year = stmt.text(0);
    }
    // A type has records on the day only if its row of the day's year starts on or before the
    // day and ends on or after it. Two walks out from the day, one along each end's index: the
    // rows starting on or before it, latest first, and those ending on or after it, earliest
    // first, each only as far as the day's year (whose days are the texts beginning with it).
    // Taken a row of each in turn, the walk that ends first has met every such type: the cost is
    // twice the shorter walk, never every type of the year.
    auto before = prepare("SELECT type, year, first_day, last_day FROM stat_years INDEXED BY "
                          "ix_years_first WHERE n > 0 AND first_day <= ? ORDER BY first_day DESC");
    auto after = prepare("SELECT type, year, last_day, first_day FROM stat_years INDEXED BY "
                         "ix_years_last WHERE n > 0 AND last_day >= ? ORDER BY last_day");
    struct Side
    {
        sqlite::Stmt &stmt;
        bool before;
        std::vector<std::string> types;
    };
    Side sides[] = {{before, true, {}}, {after, false, {}}};
    for (Side &side : sides)
        side.stmt.bind(1, day);
    while (true) {
        for (Side &side : sides) {
            if (!row(side.stmt) || !side.stmt.text(2).starts_with(year)) {
                std::sort(side.types.begin(), side.types.end());
                return std::move(side.types);
            }
            const std::string_view other = side.stmt.text(3);
            if (side.stmt.text(1) == year && !side.stmt.isNull(3) &&
                (side.before ? other >= day : other <= day))
                side.types.emplace_back(side.stmt.text(0));
        }
    }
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
    const bool counted = summaryStatsBuilt();
    auto stmt = prepare(
        counted && totalsKept() ? "SELECT year, n FROM stat_year_totals WHERE year != '' AND n > 0"
        : counted               ? "SELECT year, SUM(n) FROM stat_years WHERE year != '' AND n > 0\n"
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

std::set<std::string> HealthStore::presentAmong(const std::set<std::string> &types)
{
    auto stmt = prepare(statsBuilt() && summaryStatsBuilt()
                            ? "SELECT 1 FROM stat_types WHERE type = ? AND n > 0"
                            : "SELECT 1 FROM records WHERE type = ? LIMIT 1");
    std::set<std::string> present;
    for (const std::string &type : types) {
        stmt.reset();
        stmt.bind(1, type);
        if (row(stmt))
            present.insert(type);
    }
    return present;
}

} // namespace cindervale
