// Export imports as runs that can be taken back: the rows an import inserts carry its run's id,
// the rows it replaces or adds to are kept aside, and a failed run is undone step by step.
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sqlite3.h>
#include <unistd.h>

namespace cindervale
{

namespace
{

// A table whose rows an import replaces (workouts, ring days, humidity readings) or adds to (the
// counters). Its kept rows live in "import_kept_" + name: the run, whether the row was there,
// the row's rowid, then the key and value columns. Every column of the table is listed, so a
// column added to one of these tables must be added here too.
struct KeptTable
{
    std::string_view name;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> values;
    bool rowid = true;
    // Counters only: the values of a row not there yet, and how a batch adds to a row (the
    // upsert's SET clause, also applied to kept rows).
    std::vector<std::string_view> absent;
    std::string_view update;
};

constexpr std::string_view openRuns =
    "SELECT id FROM import_runs WHERE state IN ('running', 'undoing')";

// In the order of HealthStore::Kept.
const std::vector<KeptTable> &keptTables()
{
    static const std::vector<KeptTable> tables = {
        {"stat_types",
         {"type"},
         {"n", "last"},
         true,
         {"0", "NULL"},
         "n = n + excluded.n, last = MAX(COALESCE(last, ''), excluded.last)"},
        {"stat_sources",
         {"source_name"},
         {"n", "last"},
         true,
         {"0", "NULL"},
         "n = n + excluded.n, last = MAX(COALESCE(last, ''), excluded.last)"},
        {"stat_years",
         {"type", "year"},
         {"n", "first_day", "last_day"},
         false,
         {"0", "NULL", "NULL"},
         "n = n + excluded.n,"
         "first_day = MIN(COALESCE(first_day, excluded.first_day), excluded.first_day),"
         "last_day = MAX(COALESCE(last_day, excluded.last_day), excluded.last_day)"},
        {"stat_daily",
         {"type", "day", "source_name"},
         {"total", "n"},
         true,
         {"0.0", "0"},
         "total = add_total(total, excluded.total), n = n + excluded.n"},
        {"stat_values", {"type", "day", "value"}, {"n"}, false, {"0"}, "n = n + excluded.n"},
        {"workouts",
         {"activity_type", "source_name", "start_date", "end_date"},
         {"duration_min", "start_day", "creation_date", "distance_km", "active_energy_kcal",
          "basal_energy_kcal", "hr_avg", "hr_min", "hr_max", "elevation_m", "avg_mets", "indoor",
          "temp_c", "humidity_pct"},
         true,
         {},
         {}},
        {"activity_summary",
         {"date"},
         {"active_energy", "active_energy_goal", "active_energy_unit", "move_time",
          "move_time_goal", "exercise_time", "exercise_time_goal", "stand_hours",
          "stand_hours_goal"},
         true,
         {},
         {}},
        {"workout_humidity", {"workout_id"}, {"data"}, true, {}, {}},
    };
    return tables;
}

std::string keptName(const KeptTable &t)
{
    return "import_kept_" + std::string(t.name);
}

// Each item of the list through `f`, joined with `separator`.
template <class F>
std::string joined(const std::vector<std::string_view> &items, std::string_view separator, F f)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += f(items[i], i);
    }
    return out;
}

std::string names(const std::vector<std::string_view> &items)
{
    return joined(items, ", ", [](std::string_view c, std::size_t) { return std::string(c); });
}

// "k1 = ?first AND k2 = ?first+1 …", columns qualified by `prefix`.
std::string keyMatch(const KeptTable &t, int first, std::string_view prefix = {})
{
    return joined(t.keys, " AND ", [&](std::string_view c, std::size_t i) {
        return std::string(prefix) + std::string(c) + " = ?" +
               std::to_string(first + static_cast<int>(i));
    });
}

std::string parameters(std::size_t count, int first)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? ", ?" : "?") + std::to_string(first + static_cast<int>(i));
    return out;
}

std::string columns(const KeptTable &t)
{
    return names(t.keys) + ", " + names(t.values);
}

// A batch's counter rows for one table: key cells, then value cells.
using Rows = std::vector<std::vector<sqlite::Cell>>;

// A pid that names no process any more.
bool gone(std::int64_t pid)
{
    return pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

} // namespace

void HealthStore::migrateImportRuns()
{
    for (const char *table : {"records", "ecg", "routes"})
        addColumnIfMissing(table, "import_run", "INTEGER");
    exec("CREATE TABLE IF NOT EXISTS import_runs (id INTEGER PRIMARY KEY, started_at REAL NOT NULL,"
         "pid INTEGER NOT NULL, first_record INTEGER NOT NULL, state TEXT NOT NULL)");
    for (const KeptTable &t : keptTables())
        exec("CREATE TABLE IF NOT EXISTS " + keptName(t) +
             " (run INTEGER NOT NULL, present INTEGER NOT NULL, kept_rowid INTEGER, " + columns(t) +
             ", PRIMARY KEY (run, " + names(t.keys) + ")) WITHOUT ROWID");
}

HealthStore::IngestRun HealthStore::ingestRun(std::optional<std::int64_t> own)
{
    IngestRun run{own, {}};
    auto stmt = prepare(openRuns);
    while (stmt.step())
        if (stmt.integer(0) != own.value_or(0))
            run.open.push_back(stmt.integer(0));
    return run;
}

void HealthStore::keepRow(Kept table, const std::vector<sqlite::Cell> &key, std::int64_t run)
{
    const KeptTable &t = keptTables()[static_cast<std::size_t>(table)];
    m_cache.kept.resize(keptTables().size());
    // The row as it is before the run's first change to it; absent values when there is none.
    const std::string absent =
        t.absent.empty() ? joined(t.values, ", ",
                                  [](std::string_view, std::size_t) { return std::string("NULL"); })
                         : names(t.absent);
    sqlite::StmtUse use(cached(
        m_cache.kept[static_cast<std::size_t>(table)].keep,
        "INSERT OR IGNORE INTO " + keptName(t) + " (run, present, kept_rowid, " + columns(t) +
            ") SELECT ?1, present, r, " + columns(t) + " FROM (SELECT 1 AS present, " +
            (t.rowid ? "rowid" : "NULL") + " AS r, " + columns(t) + " FROM " + std::string(t.name) +
            " WHERE " + keyMatch(t, 2) + " UNION ALL SELECT 0, NULL, " +
            parameters(t.keys.size(), 2) + ", " + absent + ") ORDER BY present DESC LIMIT 1"));
    use->bind(1, run);
    for (std::size_t i = 0; i < key.size(); ++i)
        use->bindCell(2 + static_cast<int>(i), key[i]);
    use->run("暂存导入前的行失败:");
}

void HealthStore::keepAside(Kept table, const std::vector<sqlite::Cell> &key, const IngestRun &run)
{
    if (run.own) {
        keepRow(table, key, *run.own);
    } else if (run.claims()) {
        // An upload replaces the row: it is the upload's now, whatever becomes of the runs.
        const KeptTable &t = keptTables()[static_cast<std::size_t>(table)];
        m_cache.kept.resize(keptTables().size());
        sqlite::StmtUse use(cached(m_cache.kept[static_cast<std::size_t>(table)].claim,
                                   "DELETE FROM " + keptName(t) + " WHERE " + keyMatch(t, 1)));
        for (std::size_t i = 0; i < key.size(); ++i)
            use->bindCell(1 + static_cast<int>(i), key[i]);
        use->run("接管导入的行失败:");
    }
}

void HealthStore::applyCounterRows(Kept table, const Rows &rows, const IngestRun &run, bool mirror)
{
    if (rows.empty() || (mirror && run.open.empty()))
        return;
    const KeptTable &t = keptTables()[static_cast<std::size_t>(table)];
    m_cache.kept.resize(keptTables().size());
    Cache::KeptStatements &statements = m_cache.kept[static_cast<std::size_t>(table)];
    const std::size_t width = t.keys.size() + t.values.size();
    const std::string failure = "更新 " + std::string(t.name) + " 失败:";
    for (const std::vector<sqlite::Cell> &row : rows) {
        if (mirror) {
            // What other open runs keep of this row grows as the row would without them, so
            // that taking one back restores the row with this batch in it.
            sqlite::StmtUse use(cached(
                statements.mirror,
                "INSERT INTO " + keptName(t) + " (run, present, " + columns(t) +
                    ") SELECT r.id, 1, " + parameters(width, 2) +
                    " FROM import_runs r WHERE r.state IN ('running', 'undoing') AND r.id <> ?1 "
                    "AND EXISTS (SELECT 1 FROM " +
                    keptName(t) + " u WHERE u.run = r.id AND " + keyMatch(t, 2, "u.") +
                    ") ON CONFLICT (run, " + names(t.keys) + ") DO UPDATE SET " +
                    std::string(t.update) + ", present = 1"));
            use->bind(1, run.own.value_or(0));
            for (std::size_t i = 0; i < width; ++i)
                use->bindCell(2 + static_cast<int>(i), row[i]);
            use->run(failure);
            continue;
        }
        if (run.own)
            keepRow(table,
                    std::vector<sqlite::Cell>(row.begin(),
                                              row.begin() + static_cast<long>(t.keys.size())),
                    *run.own);
    }
    if (mirror)
        return;
    // Rows go many to a statement where there are enough: a statement's own cost is most of what
    // a counter row costs. Each row adds to a row of its own, so their order does not matter.
    constexpr std::size_t many = 64;
    auto upsert = [&](std::size_t count) {
        std::string values;
        for (std::size_t i = 0; i < count; ++i)
            values += (i ? "), (" : "") + parameters(width, 1 + static_cast<int>(i * width));
        return "INSERT INTO " + std::string(t.name) + " (" + columns(t) + ") VALUES (" + values +
               ") ON CONFLICT (" + names(t.keys) + ") DO UPDATE SET " + std::string(t.update);
    };
    std::size_t done = 0;
    while (done < rows.size()) {
        const std::size_t count = rows.size() - done >= many ? many : 1;
        std::optional<sqlite::Stmt> &slot =
            count == many ? statements.upsertMany : statements.upsert;
        sqlite::StmtUse use(slot ? *slot : cached(slot, upsert(count)));
        for (std::size_t r = 0; r < count; ++r, ++done)
            for (std::size_t i = 0; i < width; ++i)
                use->bindCell(1 + static_cast<int>(r * width + i), rows[done][i]);
        use->run(failure);
    }
}

void HealthStore::applyCounters(const CounterDeltas &deltas, const IngestRun &run, bool mirror)
{
    if (deltas.empty())
        return;
    auto counted = [](const StatCounts &counts) {
        Rows rows;
        for (const auto &[key, entry] : counts)
            rows.push_back({std::string_view(key), entry.first, std::string_view(entry.second)});
        return rows;
    };
    applyCounterRows(Kept::statTypes, counted(deltas.byType), run, mirror);
    applyCounterRows(Kept::statSources, counted(deltas.bySource), run, mirror);
    Rows rows;
    for (const auto &[key, entry] : deltas.years)
        rows.push_back({std::string_view(key.first), std::string_view(key.second), entry.n,
                        std::string_view(entry.first), std::string_view(entry.last)});
    applyCounterRows(Kept::statYears, rows, run, mirror);
    rows.clear();
    for (const auto &[key, entry] : deltas.days)
        rows.push_back({std::string_view(std::get<0>(key)), std::string_view(std::get<1>(key)),
                        std::string_view(std::get<2>(key)), entry.first, entry.second});
    applyCounterRows(Kept::statDaily, rows, run, mirror);
    rows.clear();
    for (const auto &[key, n] : deltas.values)
        rows.push_back({std::string_view(std::get<0>(key)), std::string_view(std::get<1>(key)),
                        std::get<2>(key), n});
    applyCounterRows(Kept::statValues, rows, run, mirror);
}

void HealthStore::bumpCounters(const CounterDeltas &deltas)
{
    applyCounters(deltas, {}, false);
}

std::int64_t HealthStore::beginImport()
{
    ensureStats();
    // Runs still open whose process is gone. This process runs one import at a time, so its own
    // open runs are left over as well.
    std::vector<std::pair<std::int64_t, std::string>> stale;
    {
        auto stmt = prepare("SELECT id, pid, state FROM import_runs WHERE state IN ('running', "
                            "'undoing')");
        while (stmt.step())
            if (stmt.integer(1) == ::getpid() || gone(stmt.integer(1)))
                stale.emplace_back(stmt.integer(0), std::string(stmt.text(2)));
    }
    for (const auto &[id, state] : stale) {
        if (state == "undoing")
            while (!undoImportStep(id)) {
            }
        else
            closeImport(id, "interrupted", std::nullopt);
    }
    sqlite::Transaction tx(*m_db);
    auto insert = prepare("INSERT INTO import_runs (started_at, pid, first_record, state) "
                          "SELECT ?, ?, COALESCE(MAX(rowid), 0) + 1, 'running' FROM records");
    insert.bind(
        1,
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    insert.bind(2, static_cast<std::int64_t>(::getpid()));
    insert.run("开始导入失败:");
    const std::int64_t run = m_db->lastInsertRowid();
    tx.commit();
    return run;
}

void HealthStore::closeImport(std::int64_t run, std::string_view state,
                              const std::optional<ImportLedger> &ledger)
{
    sqlite::Transaction tx(*m_db);
    for (const KeptTable &t : keptTables()) {
        auto drop = prepare("DELETE FROM " + keptName(t) + " WHERE run = ?");
        drop.bind(1, run);
        drop.run("结束导入失败:");
    }
    auto close = prepare("UPDATE import_runs SET state = ? WHERE id = ?");
    close.bind(1, state);
    close.bind(2, run);
    close.run("结束导入失败:");
    if (ledger)
        noteImport(ledger->from.source, ledger->from.bytes, ledger->counts, ledger->types);
    tx.commit();
}

void HealthStore::endImport(std::int64_t run, const std::optional<ImportLedger> &ledger)
{
    closeImport(run, ledger ? "done" : "cancelled", ledger);
}

bool HealthStore::undoImportStep(std::int64_t run)
{
    constexpr std::int64_t recordsPerStep = 20000;
    sqlite::Transaction tx(*m_db);
    std::int64_t firstRecord = 0;
    {
        auto found = prepare("SELECT first_record FROM import_runs WHERE id = ?");
        found.bind(1, run);
        if (!found.step())
            return true; // nothing of it left
        firstRecord = found.integer(0);
    }
    auto statement = [&](const std::string &sql) {
        sqlite::Stmt stmt = prepare(sql);
        stmt.bind(1, run);
        return stmt;
    };
    statement("UPDATE import_runs SET state = 'undoing' WHERE id = ?1").run("撤回导入失败:");

    // Its records, a bounded number at a time; rows it inserted that an upload took over have
    // lost the mark and stay.
    auto records = statement("DELETE FROM records WHERE rowid IN (SELECT rowid FROM records "
                             "WHERE rowid >= ?2 AND import_run = ?1 LIMIT ?3)");
    records.bind(2, firstRecord);
    records.bind(3, recordsPerStep);
    records.run("撤回导入失败:");
    if (m_db->changes() > 0) {
        tx.commit();
        return false;
    }
    // Then one recording or route at a time, with its samples or points.
    for (auto [parent, children, link] : {std::tuple("ecg", "ecg_samples", "ecg_id"),
                                          std::tuple("routes", "route_points", "route_id")}) {
        auto one =
            statement(std::string("SELECT id FROM ") + parent + " WHERE import_run = ?1 LIMIT 1");
        if (!one.step())
            continue;
        const std::int64_t id = one.integer(0);
        for (auto [table, column] : {std::pair(children, link), std::pair(parent, "id")}) {
            auto drop = prepare(std::string("DELETE FROM ") + table + " WHERE " + column + " = ?");
            drop.bind(1, id);
            drop.run("撤回导入失败:");
        }
        tx.commit();
        return false;
    }
    // Last, the rows it replaced or added to, as they would be without it, and the run itself.
    for (const KeptTable &t : keptTables()) {
        const std::string kept = keptName(t);
        statement("DELETE FROM " + std::string(t.name) + " WHERE (" + names(t.keys) +
                  ") IN (SELECT " + names(t.keys) + " FROM " + kept + " WHERE run = ?1)")
            .run("撤回导入失败:");
        const std::string rowid =
            t.rowid ? "CASE WHEN EXISTS (SELECT 1 FROM " + std::string(t.name) +
                          " WHERE rowid = u.kept_rowid) THEN NULL ELSE u.kept_rowid END, "
                    : std::string();
        statement("INSERT INTO " + std::string(t.name) + " (" + (t.rowid ? "rowid, " : "") +
                  columns(t) + ") SELECT " + rowid + columns(t) + " FROM " + kept +
                  " u WHERE u.run = ?1 AND u.present = 1")
            .run("撤回导入失败:");
        statement("DELETE FROM " + kept + " WHERE run = ?1").run("撤回导入失败:");
    }
    statement("DELETE FROM import_runs WHERE id = ?1").run("撤回导入失败:");
    tx.commit();
    return true;
}

} // namespace cindervale
