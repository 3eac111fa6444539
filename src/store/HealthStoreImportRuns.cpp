// Export imports as runs that can be taken back: the rows an import inserts carry its run's id,
// the rows it replaces are kept aside, and a failed run is undone step by step, its counters
// counted again from the records that stay.
#include "platform/Host.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"
#include "store/Logger.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

namespace cindervale
{

namespace
{

// A table whose rows an import replaces (workouts, ring days, humidity readings). Its kept rows
// live in "import_kept_" + name: the run, whether the row was there, the row's rowid, then the
// key and value columns. Every column of the table is listed, so a column added to one of these
// tables must be added here too.
struct KeptTable
{
    std::string_view name;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> values;
    // Where an upload that takes over a row the import added counts it; none for rows that no
    // ledger counts.
    std::int64_t HealthStore::Claimed::*counted;
};

constexpr std::string_view openRuns =
    "SELECT id FROM import_runs WHERE state IN ('running', 'undoing')";

// In the order of HealthStore::Kept.
const std::vector<KeptTable> &keptTables()
{
    static const std::vector<KeptTable> tables = {
        {"workouts",
         {"activity_type", "source_name", "start_date", "end_date"},
         {"duration_min", "start_day", "creation_date", "distance_km", "active_energy_kcal",
          "basal_energy_kcal", "hr_avg", "hr_min", "hr_max", "elevation_m", "avg_mets", "indoor",
          "temp_c", "humidity_pct", "workout_id"},
         &HealthStore::Claimed::workouts},
        {"activity_summary",
         {"date"},
         {"active_energy", "active_energy_goal", "active_energy_unit", "move_time",
          "move_time_goal", "exercise_time", "exercise_time_goal", "stand_hours",
          "stand_hours_goal"},
         &HealthStore::Claimed::summary},
        {"workout_humidity", {"workout_id"}, {"data"}, nullptr},
    };
    return tables;
}

// The counter tables whose rows older builds kept aside per run, with the column that names the
// type or source each row counts.
constexpr std::pair<std::string_view, std::string_view> olderKeptCounters[] = {
    {"stat_types", "type"}, {"stat_sources", "source_name"}, {"stat_years", "type"},
    {"stat_daily", "type"}, {"stat_values", "type"},
};

std::string keptName(std::string_view table)
{
    return "import_kept_" + std::string(table);
}

std::string keptIndex(std::string_view table)
{
    return "ix_kept_" + std::string(table) + "_rowid";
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

std::string names(const std::vector<std::string_view> &items, std::string_view prefix = {})
{
    return joined(items, ", ", [&](std::string_view c, std::size_t) {
        return std::string(prefix) + std::string(c);
    });
}

// "k1 = ?first AND k2 = ?first+1 …".
std::string keyMatch(const KeptTable &t, int first)
{
    return joined(t.keys, " AND ", [&](std::string_view c, std::size_t i) {
        return std::string(c) + " = ?" + std::to_string(first + static_cast<int>(i));
    });
}

std::string parameters(std::size_t count, int first)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? ", ?" : "?") + std::to_string(first + static_cast<int>(i));
    return out;
}

std::string columns(const KeptTable &t, std::string_view prefix = {})
{
    return names(t.keys, prefix) + ", " + names(t.values, prefix);
}

// The process that opened a run, as the run records it.
struct Opener
{
    std::int64_t pid = 0;
    std::optional<std::string> boot;
    std::optional<std::int64_t> started; // runs of older builds do not say
};

Opener thisProcess()
{
    return {::getpid(), Host::bootId(), process::startTime(::getpid())};
}

// Whether the process that opened a run is gone: the computer has started again since (after
// which its pid may name another process), no process runs with its pid any more (a killed one
// whose parent has not collected it yet included), or the one that has it started at another
// time (the pid was given again).
bool gone(const Opener &o)
{
    if (o.boot)
        if (const std::optional<std::string> now = Host::bootId(); now && *now != *o.boot)
            return true;
    if (!process::running(static_cast<pid_t>(o.pid)))
        return true;
    if (o.started)
        if (const auto now = process::startTime(static_cast<pid_t>(o.pid));
            now && *now != *o.started)
            return true;
    return false;
}

// Whether a run is left over: its process is gone or, with `own`, is this one.
bool stale(const Opener &o, bool own)
{
    return gone(o) || (own && o.pid == ::getpid());
}

// The open runs with their openers: id, state, then the opener from column 2 on.
constexpr std::string_view openRunsAndOpeners =
    "SELECT id, state, pid, boot, pid_start FROM import_runs WHERE state IN ('running', "
    "'undoing') ORDER BY id";

Opener openerOf(const sqlite::Stmt &row)
{
    Opener o{row.integer(2), std::nullopt, std::nullopt};
    if (const auto boot = row.optionalText(3))
        o.boot = std::string(*boot);
    if (!row.isNull(4))
        o.started = row.integer(4);
    return o;
}

// Binds the opener's three columns from `first` on.
void bindOpener(sqlite::Stmt &stmt, int first, const Opener &o)
{
    stmt.bind(first, o.pid);
    if (o.boot)
        stmt.bind(first + 1, *o.boot);
    if (o.started)
        stmt.bind(first + 2, *o.started);
}

// The types and sources whose counters a take-back counts again once the records are gone.
constexpr std::string_view typeCounter = "type", sourceCounter = "source";

} // namespace

void HealthStore::migrateImportRuns()
{
    for (const char *table : {"records", "ecg", "routes"})
        addColumnIfMissing(table, "import_run", "INTEGER");
    // A take-back finds its recordings and routes one at a time: without these, each would read
    // every one the member holds.
    exec("CREATE INDEX IF NOT EXISTS ix_ecg_run ON ecg(import_run) WHERE import_run IS NOT NULL;"
         "CREATE INDEX IF NOT EXISTS ix_route_run ON routes(import_run) WHERE import_run IS NOT "
         "NULL");
    exec("CREATE TABLE IF NOT EXISTS import_runs (id INTEGER PRIMARY KEY, started_at REAL NOT NULL,"
         "pid INTEGER NOT NULL, first_record INTEGER NOT NULL, state TEXT NOT NULL)");
    addColumnIfMissing("import_runs", "boot", "TEXT");
    addColumnIfMissing("import_runs", "pid_start", "INTEGER");
    addColumnIfMissing("import_runs", "noted", "INTEGER");
    addColumnIfMissing("import_runs", "removed", "INTEGER");
    for (const KeptTable &t : keptTables()) {
        exec("CREATE TABLE IF NOT EXISTS " + keptName(t.name) +
             " (run INTEGER NOT NULL, present INTEGER NOT NULL, kept_rowid INTEGER, " + columns(t) +
             ", PRIMARY KEY (run, " + names(t.keys) + ")) WITHOUT ROWID");
        // A column added to the table since: rows kept before it was there give it back unknown.
        for (std::string_view column : t.values)
            addColumnIfMissing(keptName(t.name), std::string(column), "");
        // A take-back finds the rows kept for one rowid through this: by the key, each would read
        // every row kept before it.
        exec("CREATE INDEX IF NOT EXISTS " + keptIndex(t.name) + " ON " + keptName(t.name) +
             " (run, kept_rowid)");
    }
    exec("CREATE TABLE IF NOT EXISTS import_recount (run INTEGER NOT NULL, counter TEXT NOT NULL,"
         "key TEXT NOT NULL, PRIMARY KEY (run, counter, key)) WITHOUT ROWID");
    exec("CREATE TABLE IF NOT EXISTS import_claims (run INTEGER NOT NULL, ledger INTEGER NOT NULL,"
         "records INTEGER NOT NULL, workouts INTEGER NOT NULL, summary INTEGER NOT NULL,"
         "ecg INTEGER NOT NULL, routes INTEGER NOT NULL, PRIMARY KEY (run, ledger)) WITHOUT ROWID");
    // Older builds kept counter rows aside per run. A run they left open has its types and
    // sources counted again instead, which also finishes a take-back they left half done.
    for (const auto &[table, column] : olderKeptCounters) {
        if (!hasTable(keptName(table)))
            continue;
        sqlite::Transaction tx = writeTransaction();
        if (!hasTable(keptName(table)))
            continue; // another process opening it did it meanwhile
        exec("INSERT OR IGNORE INTO import_recount (run, counter, key) SELECT run, '" +
             std::string(column == "type" ? typeCounter : sourceCounter) + "', " +
             std::string(column) + " FROM " + keptName(table));
        exec("DROP TABLE " + keptName(table));
        tx.commit();
    }
}

HealthStore::IngestRun HealthStore::ingestRun(std::optional<std::int64_t> own)
{
    IngestRun run{own, {}, {}};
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
        joined(t.values, ", ", [](std::string_view, std::size_t) { return std::string("NULL"); });
    sqlite::StmtUse use(cached(
        m_cache.kept[static_cast<std::size_t>(table)].keep,
        "INSERT OR IGNORE INTO " + keptName(t.name) + " (run, present, kept_rowid, " + columns(t) +
            ") SELECT ?1, present, r, " + columns(t) + " FROM (SELECT 1 AS present, rowid AS r, " +
            columns(t) + " FROM " + std::string(t.name) + " WHERE " + keyMatch(t, 2) +
            " UNION ALL SELECT 0, NULL, " + parameters(t.keys.size(), 2) + ", " + absent +
            ") ORDER BY present DESC LIMIT 1"));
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
        // An upload replaces the row: it is the upload's now, whatever becomes of the runs. One
        // that a run added would have been new to the upload. Looked up in each open run, which
        // leads the kept rows' key: by the key alone, each lookup would read every kept row.
        const KeptTable &t = keptTables()[static_cast<std::size_t>(table)];
        m_cache.kept.resize(keptTables().size());
        sqlite::Stmt &claim = cached(m_cache.kept[static_cast<std::size_t>(table)].claim,
                                     "DELETE FROM " + keptName(t.name) + " WHERE run = ?1 AND " +
                                         keyMatch(t, 2) + " RETURNING present");
        for (const std::int64_t open : run.open) {
            sqlite::StmtUse use(claim);
            use->bind(1, open);
            for (std::size_t i = 0; i < key.size(); ++i)
                use->bindCell(2 + static_cast<int>(i), key[i]);
            while (use->step("接管导入的行失败:"))
                if (t.counted && use->integer(0) == 0)
                    ++(run.claimed[open].*t.counted);
        }
    }
}

void HealthStore::noteClaims(std::int64_t ledgerRow, const IngestRun &run)
{
    for (const auto &[id, c] : run.claimed) {
        auto note = prepare("INSERT INTO import_claims (run, ledger, records, workouts, summary, "
                            "ecg, routes) VALUES (?, ?, ?, ?, ?, ?, ?)");
        note.bind(1, id);
        note.bind(2, ledgerRow);
        std::int64_t column = 3;
        for (std::int64_t n : {c.records, c.workouts, c.summary, c.ecg, c.routes})
            note.bind(static_cast<int>(column++), n);
        note.run("记录接管的条目失败:");
    }
}

std::optional<HealthStore::ForeignImport> HealthStore::foreignImport()
{
    auto open = prepare(openRunsAndOpeners);
    while (open.step()) {
        const Opener o = openerOf(open);
        if (o.pid != ::getpid() && !gone(o))
            return ForeignImport{o.pid, open.text(1) == "undoing"};
    }
    return std::nullopt;
}

bool HealthStore::takeBackLeft()
{
    auto open = prepare(openRunsAndOpeners);
    while (open.step())
        if (open.text(1) == "undoing" && stale(openerOf(open), true))
            return true;
    return false;
}

std::int64_t HealthStore::beginImport()
{
    ensureStats();
    for (;;) {
        // This process runs one import at a time, so its own open runs are left over as well.
        finishStaleImports(true);
        sqlite::Transaction tx = writeTransaction();
        // Looked at again under the write lock that the new run is written under: of two
        // processes starting at once, the second finds the first's run.
        if (const auto other = foreignImport()) {
            const std::string pid = std::to_string(other->pid);
            throw ReceiverError(other->undoing
                                    ? "另一个进程(pid " + pid +
                                          ")正在撤回它往这个库的导入,等它撤回完再导入"
                                    : "另一个进程(pid " + pid + ")正在往这个库导入,等它导完再导入");
        }
        if (hasStaleImports(true))
            continue; // ended just now: finished first
        auto insert = prepare("INSERT INTO import_runs (started_at, pid, boot, pid_start, "
                              "first_record, state) SELECT ?, ?, ?, ?, COALESCE(MAX(rowid), 0) + "
                              "1, 'running' FROM records");
        insert.bind(
            1, std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                   .count());
        bindOpener(insert, 2, thisProcess());
        insert.run("开始导入失败:");
        const std::int64_t run = m_db->lastInsertRowid();
        tx.commit();
        return run;
    }
}

bool HealthStore::hasStaleImports(bool own)
{
    auto open = prepare(openRunsAndOpeners);
    while (open.step()) {
        const Opener o = openerOf(open);
        if (stale(o, own))
            return true;
    }
    return false;
}

void HealthStore::finishStaleImports(bool own)
{
    std::optional<std::int64_t> adopted;
    while (!finishStaleStep(own, adopted)) {
    }
}

bool HealthStore::finishStaleImportStep()
{
    // Looked at without the write lock first: another process's import may hold it a long time,
    // and most of the time nothing is left.
    if (!hasStaleImports(true))
        return true;
    // Runs this process took over are its own: each step finds them again.
    std::optional<std::int64_t> adopted;
    return finishStaleStep(true, adopted);
}

bool HealthStore::finishStaleStep(bool own, std::optional<std::int64_t> &adopted)
{
    if (!adopted) {
        sqlite::Transaction tx = writeTransaction();
        std::optional<std::pair<std::int64_t, bool>> found; // the run, and whether undoing
        {
            auto open = prepare(openRunsAndOpeners);
            while (!found && open.step()) {
                const Opener o = openerOf(open);
                if (stale(o, own))
                    found.emplace(open.integer(0), open.text(1) == "undoing");
            }
        }
        if (!found)
            return true;
        if (found->second) {
            // Taken over first: no other process starts an import or takes the run back
            // meanwhile.
            auto adopt = prepare("UPDATE import_runs SET pid = ?, boot = ?, pid_start = ? WHERE "
                                 "id = ?");
            bindOpener(adopt, 1, thisProcess());
            adopt.bind(4, found->first);
            adopt.run("接手撤回导入失败:");
            adopted = found->first;
        } else {
            closeImport(found->first, "interrupted", std::nullopt);
        }
        tx.commit();
        if (!adopted)
            return false;
    }
    if (undoImportStep(*adopted)) {
        if (m_log)
            m_log->info("上次没撤回完的导入已撤回:" + m_path.string());
        adopted.reset();
    }
    return false;
}

void HealthStore::closeImport(std::int64_t run, std::string_view state,
                              const std::optional<ImportLedger> &ledger)
{
    std::vector<std::string> bookkeeping = {"import_recount", "import_claims"};
    for (const KeptTable &t : keptTables())
        bookkeeping.push_back(keptName(t.name));
    for (const std::string &table : bookkeeping) {
        auto drop = prepare("DELETE FROM " + table + " WHERE run = ?");
        drop.bind(1, run);
        drop.run("结束导入失败:");
    }
    auto close = prepare("UPDATE import_runs SET state = ? WHERE id = ?");
    close.bind(1, state);
    close.bind(2, run);
    close.run("结束导入失败:");
    if (ledger)
        noteImport(ledger->from.source, ledger->from.bytes, ledger->counts, ledger->types);
}

void HealthStore::endImport(std::int64_t run, const std::optional<ImportLedger> &ledger)
{
    sqlite::Transaction tx = writeTransaction();
    closeImport(run, ledger ? "done" : "cancelled", ledger);
    tx.commit();
}

bool HealthStore::undoImportStep(std::int64_t run)
{
    constexpr std::int64_t recordsPerStep = 20000;
    // A pass over this many rowids notes their types and sources in about the time a step
    // deletes its records.
    constexpr std::int64_t rowidsNotedPerStep = 100000;
    // Also once the file has moved: the run is taken back where its rows went (a member's trash),
    // through the connection that still holds that file with its log and index.
    sqlite::Transaction tx(*m_db);
    std::int64_t firstRecord = 0;
    bool begun = false;
    std::optional<std::int64_t> noted; // how far its records have been noted, while they are
    std::int64_t removed = 0;          // how far they have been removed
    {
        auto found = prepare("SELECT first_record, state, noted, COALESCE(removed, first_record) "
                             "FROM import_runs WHERE id = ?");
        found.bind(1, run);
        if (!found.step())
            return true; // nothing of it left
        firstRecord = found.integer(0);
        begun = found.text(1) == "undoing";
        if (!found.isNull(2))
            noted = found.integer(2);
        removed = found.integer(3);
    }
    auto statement = [&](const std::string &sql) {
        sqlite::Stmt stmt = prepare(sql);
        stmt.bind(1, run);
        return stmt;
    };

    // First the types and sources of its records are noted, to be counted again once the
    // records are gone: a range of rowids at a time, each in one pass, which costs less than
    // noting them as they go.
    if (!begun || noted) {
        const std::int64_t from = begun ? *noted : firstRecord;
        const std::int64_t to = from + rowidsNotedPerStep;
        std::set<std::pair<std::string_view, std::string>> touched;
        {
            auto held = statement("SELECT DISTINCT type, COALESCE(source_name, '') FROM records "
                                  "WHERE rowid >= ?2 AND rowid < ?3 AND import_run = ?1");
            held.bind(2, from);
            held.bind(3, to);
            while (held.step("撤回导入失败:")) {
                touched.emplace(typeCounter, held.text(0));
                touched.emplace(sourceCounter, held.text(1));
            }
        }
        auto note = prepare("INSERT OR IGNORE INTO import_recount (run, counter, key) VALUES "
                            "(?, ?, ?)");
        for (const auto &[counter, key] : touched) {
            sqlite::StmtUse use(note);
            use->bind(1, run);
            use->bind(2, counter);
            use->bind(3, key);
            use->run("撤回导入失败:");
        }
        // Past the last record, every one is noted: none is deleted before.
        auto next = statement("UPDATE import_runs SET state = 'undoing', noted = CASE WHEN ?2 > "
                              "(SELECT COALESCE(MAX(rowid), 0) FROM records) THEN NULL ELSE ?2 "
                              "END WHERE id = ?1");
        next.bind(2, to);
        next.run("撤回导入失败:");
        tx.commit();
        return false;
    }
    // Then its records, a bounded number at a time; rows it inserted that an upload took over
    // have lost the mark and stay. Each step reads on from where the last one stopped: rows that
    // stay are read once, not at every step.
    {
        std::int64_t count = 0, last = 0;
        {
            auto records = statement("DELETE FROM records WHERE rowid IN (SELECT rowid FROM "
                                     "records WHERE rowid >= ?2 AND import_run = ?1 LIMIT ?3) "
                                     "RETURNING rowid");
            records.bind(2, removed);
            records.bind(3, recordsPerStep);
            for (; records.step("撤回导入失败:"); ++count)
                last = std::max(last, records.integer(0));
        }
        // Where the next step reads on: past its last record removed where this one stopped at
        // its bound, and never past the end, where any record written later comes.
        auto next = statement("UPDATE import_runs SET removed = (SELECT MIN(COALESCE(?2, past), "
                              "past) FROM (SELECT COALESCE(MAX(rowid), 0) + 1 AS past FROM "
                              "records)) WHERE id = ?1");
        if (count == recordsPerStep)
            next.bind(2, last + 1);
        next.run("撤回导入失败:");
        if (count > 0) {
            tx.commit();
            return false;
        }
    }
    // Then one recording or route at a time, with its samples or points.
    for (auto [parent, children, link] : {std::tuple("ecg", "ecg_samples", "ecg_id"),
                                          std::tuple("routes", "route_points", "route_id")}) {
        auto one =
            statement(std::string("SELECT id FROM ") + parent + " WHERE import_run = ?1 LIMIT 1");
        if (!one.step())
            continue;
        const std::int64_t id = one.integer(0);
        m_cache.nextNumber.clear(); // a file name comes free
        for (auto [table, column] : {std::pair(children, link), std::pair(parent, "id")}) {
            auto drop = prepare(std::string("DELETE FROM ") + table + " WHERE " + column + " = ?");
            drop.bind(1, id);
            drop.run("撤回导入失败:");
        }
        tx.commit();
        return false;
    }
    // Then the counters of one type at a time, and those of all its sources in one pass over
    // the records.
    std::optional<std::string> type;
    {
        auto next = statement("SELECT key FROM import_recount WHERE run = ?1 AND counter = ?2 "
                              "LIMIT 1");
        next.bind(2, typeCounter);
        if (next.step())
            type = std::string(next.text(0));
    }
    if (type) {
        recountType(*type);
        auto done =
            statement("DELETE FROM import_recount WHERE run = ?1 AND counter = ?2 AND key = ?3");
        done.bind(2, typeCounter);
        done.bind(3, *type);
        done.run("撤回导入失败:");
        tx.commit();
        return false;
    }
    bool sourcesLeft = false;
    {
        auto left = statement("SELECT 1 FROM import_recount WHERE run = ?1 AND counter = ?2");
        left.bind(2, sourceCounter);
        sourcesLeft = left.step();
    }
    if (sourcesLeft) {
        const std::string sources =
            "(SELECT key FROM import_recount WHERE run = ?1 AND counter = ?2)";
        // As the types' rows: zeroed, counted, removed when no record is left.
        for (const std::string &sql :
             {"UPDATE stat_sources SET n = 0 WHERE source_name IN " + sources,
              "INSERT INTO stat_sources (source_name, n, last) SELECT COALESCE(source_name, ''), "
              "COUNT(*), MAX(start_date) FROM records WHERE COALESCE(source_name, '') IN " +
                  sources +
                  " GROUP BY 1 ON CONFLICT (source_name) DO UPDATE SET n = excluded.n, last = "
                  "excluded.last",
              "DELETE FROM stat_sources WHERE source_name IN " + sources + " AND n = 0",
              std::string("DELETE FROM import_recount WHERE run = ?1 AND counter = ?2")}) {
            sqlite::Stmt stmt = statement(sql);
            stmt.bind(2, sourceCounter);
            stmt.run("撤回导入失败:");
        }
        tx.commit();
        return false;
    }

    // Last, the rows it replaced as they were, the ledger rows of the uploads that took its rows
    // over as they would be without it, and the run itself.
    for (const KeptTable &t : keptTables()) {
        const std::string kept = keptName(t.name);
        statement("DELETE FROM " + std::string(t.name) + " WHERE (" + names(t.keys) +
                  ") IN (SELECT " + names(t.keys) + " FROM " + kept + " WHERE run = ?1)")
            .run("撤回导入失败:");
        // Rows go back to their own rowids where those are free, and only then the others to
        // new ones, which SQLite takes past the largest in use: a rowid it chose never meets one
        // put back after it. Of rows kept for one rowid the smallest key gets it, the others
        // found through the rowid's index, which the planner passes over without statistics.
        statement("INSERT INTO " + std::string(t.name) + " (rowid, " + columns(t) +
                  ") SELECT u.kept_rowid, " + columns(t, "u.") + " FROM " + kept +
                  " u WHERE u.run = ?1 AND u.present = 1 AND u.kept_rowid IS NOT NULL AND NOT "
                  "EXISTS (SELECT 1 FROM " +
                  std::string(t.name) +
                  " WHERE rowid = u.kept_rowid) AND NOT EXISTS (SELECT 1 FROM " + kept +
                  " v INDEXED BY " + keptIndex(t.name) +
                  " WHERE v.run = ?1 AND v.present = 1 AND v.kept_rowid = u.kept_rowid AND (" +
                  names(t.keys, "v.") + ") < (" + names(t.keys, "u.") + "))")
            .run("撤回导入失败:");
        statement("INSERT INTO " + std::string(t.name) + " (" + columns(t) + ") SELECT " +
                  columns(t, "u.") + " FROM " + kept +
                  " u WHERE u.run = ?1 AND u.present = 1 AND NOT EXISTS (SELECT 1 FROM " +
                  std::string(t.name) + " WHERE " +
                  joined(t.keys, " AND ",
                         [](std::string_view c, std::size_t) {
                             return std::string(c) + " IS u." + std::string(c);
                         }) +
                  ")")
            .run("撤回导入失败:");
        statement("DELETE FROM " + kept + " WHERE run = ?1").run("撤回导入失败:");
    }
    statement("UPDATE imports SET n_records = COALESCE(n_records, 0) + c.records, n_workouts = "
              "COALESCE(n_workouts, 0) + c.workouts, n_summary = COALESCE(n_summary, 0) + "
              "c.summary, n_ecg = COALESCE(n_ecg, 0) + c.ecg, n_routes = COALESCE(n_routes, 0) + "
              "c.routes FROM import_claims c WHERE c.run = ?1 AND imports.id = c.ledger")
        .run("撤回导入失败:");
    statement("DELETE FROM import_claims WHERE run = ?1").run("撤回导入失败:");
    statement("DELETE FROM import_recount WHERE run = ?1").run("撤回导入失败:");
    statement("DELETE FROM import_runs WHERE id = ?1").run("撤回导入失败:");
    tx.commit();
    return true;
}

} // namespace cindervale
