#include "store/HealthStore.h"

#include "platform/ReceiverError.h"
#include "store/Logger.h"
#include "store/WalCheckpointer.h"
#include "wire/MetricCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <system_error>

namespace cindervale
{

namespace
{

constexpr std::chrono::milliseconds kBusyTimeout{60000};
// Write-ahead log pages before a checkpoint on the side, and before the writer does one itself.
constexpr int kCheckpointPages = 1000;
constexpr int kCheckpointCeiling = 4000;

const char *const kSchema =
    "CREATE TABLE IF NOT EXISTS imports ("
    "id            INTEGER PRIMARY KEY,"
    "imported_at   TEXT NOT NULL,"
    "source_file   TEXT NOT NULL,"
    "source_bytes  INTEGER,"
    "n_records     INTEGER, n_workouts INTEGER, n_summary INTEGER,"
    "n_ecg         INTEGER, n_routes   INTEGER"
    ");"
    "CREATE TABLE IF NOT EXISTS records ("
    "type        TEXT NOT NULL,"
    "source_name TEXT, device TEXT, unit TEXT,"
    "start_date  TEXT NOT NULL, start_day TEXT, end_date TEXT, "
    "creation_date TEXT,"
    "value       TEXT, value_num REAL,"
    "UNIQUE (type, source_name, start_date, end_date, value)"
    ");"
    "CREATE TABLE IF NOT EXISTS workouts ("
    "activity_type TEXT, duration_min REAL,"
    "source_name TEXT, start_date TEXT NOT NULL, start_day TEXT,"
    "end_date TEXT, creation_date TEXT,"
    "distance_km REAL, active_energy_kcal REAL, basal_energy_kcal REAL,"
    "hr_avg REAL, hr_min REAL, hr_max REAL,"
    "elevation_m REAL, avg_mets REAL, indoor INTEGER,"
    "temp_c REAL, humidity_pct REAL,"
    "UNIQUE (activity_type, source_name, start_date, end_date)"
    ");"
    "CREATE TABLE IF NOT EXISTS activity_summary ("
    "date TEXT PRIMARY KEY,"
    "active_energy REAL, active_energy_goal REAL, active_energy_unit TEXT,"
    "move_time REAL, move_time_goal REAL,"
    "exercise_time REAL, exercise_time_goal REAL,"
    "stand_hours REAL, stand_hours_goal REAL"
    ");"
    "CREATE TABLE IF NOT EXISTS ecg ("
    "id INTEGER PRIMARY KEY,"
    "file TEXT NOT NULL UNIQUE, person TEXT, birth_date TEXT,"
    "recorded_at TEXT, classification TEXT, symptoms TEXT,"
    "sw_version TEXT, device TEXT, sample_rate_hz REAL,"
    "lead TEXT, unit TEXT, n_samples INTEGER, duration_s REAL"
    ");"
    "CREATE TABLE IF NOT EXISTS ecg_samples ("
    "ecg_id INTEGER NOT NULL REFERENCES ecg(id),"
    "idx INTEGER NOT NULL, uv REAL,"
    "PRIMARY KEY (ecg_id, idx)"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS routes ("
    "id INTEGER PRIMARY KEY,"
    "file TEXT NOT NULL UNIQUE, name TEXT,"
    "start_time TEXT, end_time TEXT, n_points INTEGER,"
    "duration_s REAL, distance_m REAL, ele_gain_m REAL,"
    "ele_min REAL, ele_max REAL, avg_speed_ms REAL, max_speed_ms REAL"
    ");"
    "CREATE TABLE IF NOT EXISTS route_points ("
    "route_id INTEGER NOT NULL REFERENCES routes(id),"
    "idx INTEGER NOT NULL, time TEXT, lat REAL, lon REAL, ele REAL,"
    "speed REAL, course REAL, hacc REAL, vacc REAL,"
    "PRIMARY KEY (route_id, idx)"
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS ix_rec_type_day ON records(type, start_day);"
    "CREATE INDEX IF NOT EXISTS ix_wo_day ON workouts(start_day);"
    // A recording is looked up by its time, and its file named by its day's count: without
    // these each stored recording would read every other.
    "CREATE INDEX IF NOT EXISTS ix_ecg_time ON ecg(recorded_at);"
    "CREATE INDEX IF NOT EXISTS ix_ecg_day ON ecg(substr(recorded_at,1,10));"
    // A route is looked up by its start before it is stored, by an import and an upload alike.
    "CREATE INDEX IF NOT EXISTS ix_route_time ON routes(start_time);";

const char *const kWorkoutHumidity =
    "CREATE TABLE IF NOT EXISTS workout_humidity (workout_id TEXT PRIMARY KEY, data TEXT NOT NULL)";

const char *const kCounterTables =
    "CREATE TABLE IF NOT EXISTS stat_types ("
    "type TEXT PRIMARY KEY, n INTEGER NOT NULL, last TEXT);"
    "CREATE TABLE IF NOT EXISTS stat_sources ("
    "source_name TEXT PRIMARY KEY, n INTEGER NOT NULL, last TEXT);"
    "CREATE TABLE IF NOT EXISTS stat_meta (k TEXT PRIMARY KEY, v TEXT);"
    // What the summary would otherwise scan every record for: records and their day range per
    // type and year ('' for a day without a year), and per-day, per-source totals of the summed
    // types. A NULL source stays a group of its own, as in the records.
    "CREATE TABLE IF NOT EXISTS stat_years ("
    "type TEXT NOT NULL, year TEXT NOT NULL, n INTEGER NOT NULL, first_day TEXT, last_day TEXT,"
    "PRIMARY KEY (type, year)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS stat_daily ("
    "type TEXT NOT NULL, day TEXT NOT NULL, source_name TEXT, total REAL NOT NULL,"
    "n INTEGER NOT NULL, UNIQUE (type, day, source_name));"
    // How many records of a measured type hold each value on each day: a day's median without
    // reading its records.
    "CREATE TABLE IF NOT EXISTS stat_values ("
    "type TEXT NOT NULL, day TEXT NOT NULL, value REAL NOT NULL, n INTEGER NOT NULL,"
    "PRIMARY KEY (type, day, value)) WITHOUT ROWID;";

// What the records give the counters of types and of years; a WHERE clause and the grouping
// follow.
const std::string kTypeRows =
    "INSERT INTO stat_types (type, n, last) SELECT type, COUNT(*), MAX(start_date) FROM records";
const std::string kYearRows =
    "INSERT INTO stat_years (type, year, n, first_day, last_day)"
    "SELECT type, CASE WHEN length(start_day) >= 4 THEN substr(start_day, 1, 4) ELSE '' END,"
    "COUNT(*), MIN(start_day), MAX(start_day) FROM records";

const std::string kRebuildStats = "DELETE FROM stat_types;"
                                  "DELETE FROM stat_sources;" +
                                  kTypeRows +
                                  " GROUP BY type;"
                                  "INSERT INTO stat_sources (source_name, n, last)"
                                  "SELECT COALESCE(source_name, ''), COUNT(*), MAX(start_date)"
                                  "FROM records GROUP BY 1;"
                                  "INSERT OR REPLACE INTO stat_meta (k, v) VALUES ('built', '1');";

const std::string kRebuildYears = "DELETE FROM stat_years;"
                                  "DELETE FROM stat_daily;" +
                                  kYearRows + " GROUP BY 1, 2;";

// Per measured type, filled one type at a time along the (type, start_day) index.
const char *const kRebuildValues =
    "INSERT INTO stat_values (type, day, value, n)"
    "SELECT type, start_day, value_num, COUNT(*) FROM records "
    "WHERE type=? AND start_day IS NOT NULL AND value_num IS NOT NULL GROUP BY 2, 3";

// The measurements whose per-day values are counted.
constexpr std::string_view kValueCountedTypes[] = {
    "RestingHeartRate", "HeartRate",        "HeartRateVariabilitySDNN",
    "RespiratoryRate",  "OxygenSaturation", "VO2Max",
    "BodyMass",         "BodyMassIndex",    "BodyFatPercentage"};

// Per summed type, filled one type at a time along the (type, start_day) index.
const char *const kRebuildDaily =
    "INSERT INTO stat_daily (type, day, source_name, total, n)"
    "SELECT type, start_day, source_name, sum_total(value_num), COUNT(*) FROM records "
    "WHERE type=? AND start_day IS NOT NULL AND value_num IS NOT NULL GROUP BY 2, 3";

// A counter table as a batch adds to it: its key and value columns, and how a batch's row adds
// to a stored one (the upsert's SET clause).
struct CounterTable
{
    std::string_view name;
    std::vector<std::string_view> columns; // the keys, then the values
    std::string_view keys;
    std::string_view update;
};

// In the order in which bumpCounters hands over the rows.
const std::vector<CounterTable> &counterTables()
{
    static const std::vector<CounterTable> tables = {
        {"stat_types",
         {"type", "n", "last"},
         "type",
         "n = n + excluded.n, last = MAX(COALESCE(last, ''), excluded.last)"},
        {"stat_sources",
         {"source_name", "n", "last"},
         "source_name",
         "n = n + excluded.n, last = MAX(COALESCE(last, ''), excluded.last)"},
        {"stat_years",
         {"type", "year", "n", "first_day", "last_day"},
         "type, year",
         "n = n + excluded.n,"
         "first_day = MIN(COALESCE(first_day, excluded.first_day), excluded.first_day),"
         "last_day = MAX(COALESCE(last_day, excluded.last_day), excluded.last_day)"},
        {"stat_daily",
         {"type", "day", "source_name", "total", "n"},
         "type, day, source_name",
         "total = add_total(total, excluded.total), n = n + excluded.n"},
        {"stat_values", {"type", "day", "value", "n"}, "type, day, value", "n = n + excluded.n"},
    };
    return tables;
}

void checkFolderAndFile(const std::filesystem::path &path)
{
    std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder.empty() ? "." : folder, ec))
        throw ReceiverError("数据目录不可用(盘没挂载?):" + folder.string());
    if (!std::filesystem::exists(path, ec))
        throw ReceiverError("库文件不存在:" + path.string());
}

} // namespace

HealthStore::HealthStore(const std::filesystem::path &path, bool createIfMissing,
                         std::shared_ptr<Logger> log, bool readOnly)
    : m_log(std::move(log)), m_path(path)
{
    if (createIfMissing) {
        std::filesystem::path folder = path.parent_path();
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec)
                throw ReceiverError(ec.message());
        }
    } else {
        checkFolderAndFile(path);
    }
    // A writer is used by one thread at a time (the receiver's writer lock, the command-line
    // import's own store), so SQLite's own locking on every call is left out of its road; readers
    // may be shared between threads and keep it.
    int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX
                         : SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (createIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    m_db = std::make_unique<sqlite::Db>(path.string(), flags, kBusyTimeout);
    if (readOnly)
        return;
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // The counters' sums, for the statements that keep and rebuild them.
    m_db->defineScalar("add_total", addTotal);
    m_db->defineFold("sum_total", addTotal);
    m_checkpointer = std::make_unique<sqlite::WalCheckpointer>(
        m_db->handle(), path.string(), kCheckpointPages, kCheckpointCeiling);
    migrate();
}

sqlite::Transaction HealthStore::writeTransaction()
{
    sqlite::Transaction tx(*m_db);
    // Looked at holding the lock that every writer takes: a file taken from its path before this
    // got it (a member deleted into the trash, a file removed or put in its place) is written
    // neither there nor here, and nothing is made in its place.
    if (m_db->hasMoved()) {
        std::error_code ec;
        throw ReceiverError(
            std::filesystem::exists(m_path, ec)
                ? "库文件被换掉了(原处现在是另一个文件),没有往里写:" + m_path.string()
                : "库文件被移走或删掉了(删除成员时它移到最近删除),没有往里写:" + m_path.string());
    }
    return tx;
}

bool HealthStore::moved() const
{
    return m_db->hasMoved();
}

HealthStore::~HealthStore() = default;

sqlite::Stmt HealthStore::prepare(std::string_view sql)
{
    return sqlite::Stmt(*m_db, sql);
}

void HealthStore::exec(const std::string &sql)
{
    m_db->exec(sql);
}

sqlite::Stmt &HealthStore::cached(std::optional<sqlite::Stmt> &slot, std::string_view sql)
{
    if (!slot)
        slot.emplace(*m_db, sql);
    return *slot;
}

void HealthStore::migrate()
{
    exec(kSchema);
    addColumnIfMissing("imports", "types", "TEXT");
    exec(kWorkoutHumidity);
    exec(kCounterTables);
    migrateImportRuns();
    migrateIngest();
    migrateWorkoutIds();
    migrateTotals();
    if (statsBuilt() && summaryStatsBuilt() && valueStatsBuilt())
        return;
    // An empty database has its counters complete. Counted under the write lock that marks them:
    // another process may be storing the first records right now.
    sqlite::Transaction tx = writeTransaction();
    auto any = prepare("SELECT COUNT(*) FROM (SELECT 1 FROM records LIMIT 1)");
    std::int64_t n = any.step() ? any.integer(0) : 0;
    if (n == 0)
        exec("INSERT OR IGNORE INTO stat_meta (k, v) VALUES ('built', '1'), ('summary', '1'),"
             "('values', '1')");
    tx.commit();
}

void HealthStore::addColumnIfMissing(const std::string &table, const std::string &column,
                                     const std::string &type)
{
    if (hasColumn(table, column))
        return;
    // Looked at again under the write lock: another process may be adding it to the same new
    // database.
    sqlite::Transaction tx = writeTransaction();
    if (!hasColumn(table, column))
        exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + type);
    tx.commit();
}

bool HealthStore::hasTable(std::string_view name)
{
    auto found = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    found.bind(1, name);
    return found.step();
}

bool HealthStore::hasColumn(std::string_view table, std::string_view column)
{
    auto found = prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    found.bind(1, table);
    found.bind(2, column);
    return found.step();
}

std::int64_t HealthStore::count(std::string_view table)
{
    auto stmt = prepare("SELECT COUNT(*) FROM " + std::string(table));
    return stmt.stepRaw() == SQLITE_ROW ? stmt.integer(0) : 0;
}

namespace
{

bool metaSet(HealthStore &store, std::string_view key)
{
    // A database from before the counters has no such table when it is opened read-only, and so
    // never migrated: its readers take the plain queries.
    auto table =
        store.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='stat_meta'");
    if (!table.step())
        return false;
    auto stmt = store.prepare("SELECT v FROM stat_meta WHERE k=?");
    stmt.bind(1, std::string(key));
    return stmt.stepRaw() == SQLITE_ROW && !stmt.isNull(0) && stmt.text(0) == "1";
}

} // namespace

bool HealthStore::statsBuilt()
{
    return metaSet(*this, "built");
}

bool HealthStore::summaryStatsBuilt()
{
    return metaSet(*this, "summary");
}

bool HealthStore::valueStatsBuilt()
{
    return metaSet(*this, "values");
}

bool HealthStore::totalsKept()
{
    return metaSet(*this, "totals");
}

bool HealthStore::valueCountedType(std::string_view type)
{
    return std::find(std::begin(kValueCountedTypes), std::end(kValueCountedTypes), type) !=
           std::end(kValueCountedTypes);
}

double HealthStore::addTotal(double a, double b)
{
    static constexpr double most = std::numeric_limits<double>::max();
    auto bounded = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -most, most); };
    return bounded(bounded(a) + bounded(b));
}

bool HealthStore::summedType(std::string_view type)
{
    const MetricInfo::Entry *info = MetricInfo::entry(type);
    return info != nullptr && info->agg == MetricInfo::Agg::sum;
}

void HealthStore::ensureStats()
{
    if (!statsBuilt()) {
        if (m_log)
            m_log->info("首页计数表:首次重算 " + m_path.string());
        sqlite::Transaction tx = writeTransaction();
        exec(kRebuildStats);
        tx.commit();
    }
    if (!summaryStatsBuilt()) {
        if (m_log)
            m_log->info("摘要计数表:首次重算 " + m_path.string());
        sqlite::Transaction tx = writeTransaction();
        exec(kRebuildYears);
        auto daily = prepare(kRebuildDaily);
        for (const MetricCatalog::Item &item : MetricCatalog::all()) {
            if (!summedType(item.key))
                continue;
            sqlite::StmtUse use(daily);
            use->bind(1, std::string(item.key));
            use->run("重算 stat_daily 失败:");
        }
        exec("INSERT OR REPLACE INTO stat_meta (k, v) VALUES ('summary', '1')");
        tx.commit();
    }
    if (!valueStatsBuilt()) {
        if (m_log)
            m_log->info("取值计数表:首次重算 " + m_path.string());
        sqlite::Transaction tx = writeTransaction();
        exec("DELETE FROM stat_values");
        auto values = prepare(kRebuildValues);
        for (std::string_view type : kValueCountedTypes) {
            sqlite::StmtUse use(values);
            use->bind(1, type);
            use->run("重算 stat_values 失败:");
        }
        exec("INSERT OR REPLACE INTO stat_meta (k, v) VALUES ('values', '1')");
        tx.commit();
    }
}

void HealthStore::bumpCounters(const CounterDeltas &deltas)
{
    if (deltas.empty())
        return;
    using Rows = std::vector<std::vector<sqlite::Cell>>;
    std::vector<Rows> tables(counterTables().size());
    auto counted = [](const StatCounts &counts, Rows &rows) {
        for (const auto &[key, entry] : counts)
            rows.push_back({std::string_view(key), entry.first, std::string_view(entry.second)});
    };
    counted(deltas.byType, tables[0]);
    counted(deltas.bySource, tables[1]);
    for (const auto &[key, entry] : deltas.years)
        tables[2].push_back({std::string_view(key.first), std::string_view(key.second), entry.n,
                             std::string_view(entry.first), std::string_view(entry.last)});
    for (const auto &[key, entry] : deltas.days)
        tables[3].push_back({std::string_view(std::get<0>(key)), std::string_view(std::get<1>(key)),
                             std::string_view(std::get<2>(key)), entry.first, entry.second});
    for (const auto &[key, n] : deltas.values)
        tables[4].push_back({std::string_view(std::get<0>(key)), std::string_view(std::get<1>(key)),
                             std::get<2>(key), n});

    m_cache.counters.resize(counterTables().size());
    for (std::size_t table = 0; table < tables.size(); ++table) {
        const CounterTable &t = counterTables()[table];
        const Rows &rows = tables[table];
        Cache::CounterStatements &statements = m_cache.counters[table];
        const std::size_t width = t.columns.size();
        // Rows go many to a statement where there are enough: a statement's own cost is most of
        // what a counter row costs. Each row adds to a row of its own, so their order does not
        // matter.
        constexpr std::size_t many = 64;
        auto upsert = [&](std::size_t count) {
            std::string sql = "INSERT INTO " + std::string(t.name) + " (";
            for (std::size_t i = 0; i < width; ++i)
                sql.append(i ? ", " : "").append(t.columns[i]);
            sql += ") VALUES ";
            for (std::size_t i = 0; i < count * width; ++i)
                sql += (i % width ? ", ?" : i ? "), (?" : "(?") + std::to_string(i + 1);
            return sql + ") ON CONFLICT (" + std::string(t.keys) + ") DO UPDATE SET " +
                   std::string(t.update);
        };
        std::size_t done = 0;
        while (done < rows.size()) {
            const std::size_t count = rows.size() - done >= many ? many : 1;
            std::optional<sqlite::Stmt> &slot =
                count == many ? statements.upsertMany : statements.upsert;
            sqlite::StmtUse use(slot ? *slot : cached(slot, upsert(count)));
            // The rows' texts are the deltas' own, which outlive the statement's step: bound
            // without a copy, as a batch's source names may be long.
            for (std::size_t r = 0; r < count; ++r, ++done)
                for (std::size_t i = 0; i < width; ++i) {
                    const int at = 1 + static_cast<int>(r * width + i);
                    if (const auto *text = std::get_if<std::string_view>(&rows[done][i]))
                        use->bindKept(at, *text);
                    else
                        use->bindCell(at, rows[done][i]);
                }
            use->run("更新 " + std::string(t.name) + " 失败:");
        }
    }
}

void HealthStore::recountType(std::string_view type)
{
    // Rows that stay keep their rowids, and with them their place among the others: each is
    // zeroed, given what its records hold, and removed when none are left.
    std::vector<std::string> statements = {
        "UPDATE stat_types SET n = 0 WHERE type = ?1",
        kTypeRows + " WHERE type = ?1 GROUP BY type ON CONFLICT (type) DO UPDATE SET n = "
                    "excluded.n, last = excluded.last",
        "DELETE FROM stat_types WHERE type = ?1 AND n = 0",
        "DELETE FROM stat_years WHERE type = ?1", kYearRows + " WHERE type = ?1 GROUP BY 2"};
    if (summedType(type))
        statements.insert(statements.end(),
                          {"UPDATE stat_daily SET n = 0 WHERE type = ?1",
                           std::string(kRebuildDaily) +
                               " ON CONFLICT (type, day, source_name) DO UPDATE SET total = "
                               "excluded.total, n = excluded.n",
                           "DELETE FROM stat_daily WHERE type = ?1 AND n = 0"});
    if (valueCountedType(type))
        statements.insert(statements.end(),
                          {"DELETE FROM stat_values WHERE type = ?1", kRebuildValues});
    for (const std::string &sql : statements) {
        auto stmt = prepare(sql);
        stmt.bind(1, type);
        stmt.run("重算计数表失败:");
    }
}

} // namespace cindervale
