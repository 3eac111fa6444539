#pragma once

#include "store/Sqlite.h"
#include "wire/IngestPayload.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cindervale
{

class Logger;

// Who stored an upload, for the import ledger: the sender's name and the bytes it sent.
struct IngestLedger
{
    std::string source;
    std::int64_t bytes = 0;
};

// What one stored upload gives back: the counts, and the received items per metric key or kind.
struct IngestOutcome
{
    IngestResult result;
    std::map<std::string, std::int64_t> seen;
};

struct RecordsOutcome
{
    std::int64_t inserted = 0;
    std::int64_t duplicates = 0;
    std::map<std::string, std::int64_t> seen;
};

// One open connection to a member's "health.db". No lock of its own: callers serialise use.
class HealthStore
{
public:
    // Per key (metric key or source name): how many new records, and the greatest start text.
    using StatCounts = std::map<std::string, std::pair<std::int64_t, std::string>>;

    // A read-write open creates (when asked), configures and migrates; a read-only open only
    // opens. Throws ReceiverError.
    HealthStore(const std::filesystem::path &path, bool createIfMissing,
                std::shared_ptr<Logger> log, bool readOnly);
    ~HealthStore();
    HealthStore(const HealthStore &) = delete;
    HealthStore &operator=(const HealthStore &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    sqlite::Db &db() { return *m_db; }

    sqlite::Stmt prepare(std::string_view sql);
    void exec(const std::string &sql);

    void migrate();
    void addColumnIfMissing(const std::string &table, const std::string &column,
                            const std::string &type);
    // Only fixed table names: the name is pasted into the statement.
    std::int64_t count(std::string_view table);

    bool statsBuilt();
    void ensureStats();
    void bumpStats(const StatCounts &byType, const StatCounts &bySource);

    // Stores one upload or import batch in one transaction; on failure nothing of it remains.
    IngestOutcome ingestDetailed(const IngestPayload &payload,
                                 const std::optional<IngestLedger> &ledger = std::nullopt);
    // One ledger row; inside the caller's transaction, or on its own.
    void noteImport(const std::string &source, std::int64_t bytes, const IngestResult &r,
                    const std::map<std::string, std::int64_t> &types);

    // The steps of ingestDetailed; they run inside its transaction.
    RecordsOutcome ingestRecords(const std::vector<WireRecord> &records,
                                 std::set<std::string> &warnings);
    std::int64_t ingestWorkouts(const std::vector<WireWorkout> &workouts);
    std::int64_t ingestSummaries(const std::vector<WireActivitySummary> &summaries);
    std::int64_t ingestECG(const std::vector<WireECG> &recordings);
    std::int64_t ingestRoutes(const std::vector<WireRoute> &routes);

    // ISO 8601 internet time ("2024-05-01T07:30:00Z", "…+08:00"), whole seconds only, as
    // seconds since 1970.
    static std::optional<double> parseIsoTime(std::string_view text);

private:
    // Statements used per record or per item are prepared once per connection and reused.
    sqlite::Stmt &cached(std::optional<sqlite::Stmt> &slot, std::string_view sql);
    // Whether a one-parameter lookup finds a row.
    bool taken(std::optional<sqlite::Stmt> &slot, std::string_view sql, std::string_view value);

    std::unique_ptr<sqlite::Db> m_db;
    std::shared_ptr<Logger> m_log;
    std::filesystem::path m_path;

    struct Cache
    {
        std::optional<sqlite::Stmt> recordLookup, recordInsert, statTypes, statSources,
            importInsert, workoutInsert, humidityInsert, summaryInsert, ecgByTime, ecgDayCount,
            ecgByFile, ecgInsert, ecgSampleInsert, routeByTime, routeByFile, routeInsert,
            routePointInsert;
    } m_cache;
};

} // namespace cindervale
