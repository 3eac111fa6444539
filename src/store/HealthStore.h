#pragma once

#include "control/MemberOverview.h"
#include "control/SeriesResults.h"
#include "control/WorkoutResults.h"
#include "store/Sqlite.h"
#include "summary/SummaryDataSource.h"
#include "wire/IngestPayload.h"
#include "wire/MetricInfo.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace cindervale
{

class Logger;
namespace sqlite
{
class WalCheckpointer;
}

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

// Records handed to the store in parts while the rest is still being read. A part need stay valid
// only until the next is asked for, so that a large upload is never held decoded whole.
class RecordFeed
{
public:
    virtual ~RecordFeed() = default;
    // The next part, or nullptr once there are no more.
    virtual const std::vector<WireRecord> *next() = 0;
};

struct RecordsOutcome
{
    std::int64_t handed = 0; // every record, with or without a start
    std::int64_t inserted = 0;
    std::int64_t duplicates = 0;
    std::map<std::string, std::int64_t> seen;
};

// What a finished import leaves in the ledger: where it came from, its counts of new items and
// the items it saw per metric key or kind.
struct ImportLedger
{
    IngestLedger from;
    IngestResult counts;
    std::map<std::string, std::int64_t> types;
};

// One open connection to a member's "health.db". No lock of its own: callers serialise use.
class HealthStore : public SummaryDataSource
{
public:
    // Per key (metric key or source name): how many new records, and the greatest start text.
    using StatCounts = std::map<std::string, std::pair<std::int64_t, std::string>, std::less<>>;

    // A read-write open creates (when asked), configures and migrates; a read-only open only
    // opens. Throws ReceiverError.
    HealthStore(const std::filesystem::path &path, bool createIfMissing,
                std::shared_ptr<Logger> log, bool readOnly);
    ~HealthStore() override;
    HealthStore(const HealthStore &) = delete;
    HealthStore &operator=(const HealthStore &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    sqlite::Db &db() { return *m_db; }

    // Whether the file at the path is no longer the one this connection holds: moved away (a
    // member deleted into the trash), removed, or replaced. Such a connection writes nothing more
    // (every write transaction fails, naming which), but for taking an import back where its rows
    // are.
    bool moved() const;

    sqlite::Stmt prepare(std::string_view sql);
    void exec(const std::string &sql);

    void migrate();
    void addColumnIfMissing(const std::string &table, const std::string &column,
                            const std::string &type);
    // Only fixed table names: the name is pasted into the statement.
    std::int64_t count(std::string_view table);

    // Per (type, year): new records and their first and last day.
    struct YearCount
    {
        std::int64_t n = 0;
        std::string first;
        std::string last;
    };
    using YearCounts = std::map<std::pair<std::string, std::string>, YearCount>;
    // Per (summed type, day, source): the sum of the new records' numbers and their count; the
    // source is a view of its key in the batch's counters per source, which hold the one copy of a
    // name that may be long. Orders keys element by element with texts compared as views.
    struct ViewTupleLess
    {
        using is_transparent = void;
        static std::string_view view(const std::string &text) { return text; }
        static std::string_view view(std::string_view text) { return text; }
        static double view(double number) { return number; }
        template <class A, class B> bool operator()(const A &a, const B &b) const
        {
            auto views = [](const auto &...item) { return std::tuple(view(item)...); };
            return std::apply(views, a) < std::apply(views, b);
        }
    };
    using DayTotals = std::map<std::tuple<std::string, std::string, std::string_view>,
                               std::pair<double, std::int64_t>, ViewTupleLess>;

    // Per (measured type, day, value): how many new records hold that value.
    using DayValues =
        std::map<std::tuple<std::string, std::string, double>, std::int64_t, ViewTupleLess>;

    // What records add to the counter tables.
    struct CounterDeltas
    {
        StatCounts byType;
        StatCounts bySource;
        YearCounts years;
        DayTotals days;
        DayValues values;

        // The type's and the year's share of a group of records of one type and day, `n` records.
        void addGroup(const std::string &type, const std::string &day, std::int64_t n,
                      std::string_view last);
        // Every record counts under its type: without types there is nothing to add.
        bool empty() const { return byType.empty(); }
    };

    // The counter tables: complete once built (on a database that had records before them, the
    // first read-write ensureStats builds them), then kept by every stored batch in its own
    // transaction. Readers use them only when built.
    bool statsBuilt();
    bool summaryStatsBuilt();
    bool valueStatsBuilt();
    // Whether the totals over every type (records, types, records per year) are kept beside the
    // counters of each type, as triggers keep them whoever writes those.
    bool totalsKept();
    void ensureStats();
    // Adds a batch's new records to the counter tables.
    void bumpCounters(const CounterDeltas &deltas);
    // Whether the per-day, per-source totals of the type are kept (the catalog's summed types).
    static bool summedType(std::string_view type);
    // How counter totals add up, wherever they are summed (a batch's own, a stored total with a
    // batch's, a rebuild): saturating at the largest finite number, so that no total becomes
    // infinite or, from two opposite infinities, NaN (which SQLite stores as NULL). Equal to the
    // plain sum wherever that is finite.
    static double addTotal(double a, double b);
    // Whether the per-day counts of each value of the type are kept: the measurements whose daily
    // median the MCP server reports, which would otherwise read every record of a long range.
    static bool valueCountedType(std::string_view type);

    // Stores one upload or import batch in one transaction; on failure nothing of it remains.
    // A batch of an export import names its run (beginImport).
    IngestOutcome ingestDetailed(const IngestPayload &payload,
                                 const std::optional<IngestLedger> &ledger = std::nullopt,
                                 std::optional<std::int64_t> importRun = std::nullopt);
    // The same with the records stored part by part as `records` hands them over; the rest of
    // the batch is read from `rest` (its records aside), and its ledger row made, once the last
    // part is in.
    IngestOutcome ingestDetailed(RecordFeed &records, const IngestPayload &rest,
                                 const std::function<IngestLedger()> &ledger);
    // One ledger row; inside the caller's transaction, or on its own.
    void noteImport(const std::string &source, std::int64_t bytes, const IngestResult &r,
                    const std::map<std::string, std::int64_t> &types);

    // ---- Export imports that can be taken back ----
    // An import stores in many batches while uploads may arrive between them. Each import is a
    // run: the records, ECG recordings and routes it inserts carry the run's id, and before it
    // replaces a workout, a ring day or a humidity reading, the row as it was is kept aside. An
    // upload that carries what a run inserted or replaced takes the row over, and notes beside its
    // ledger row what it took over. Taking a run back removes the rows that still carry its id,
    // counts the counters of the types and sources they had again from the records that stay,
    // puts the kept rows back and adds what was taken over to the uploads' ledger rows: what is
    // left is exactly what the member would have without the import.

    // A database has one import at a time, whatever process runs it: a run is open from its
    // start until it ends or has been taken back, and records the process that opened it (its
    // id, its start time and the computer's start), so that a run whose process is gone, or
    // whose id another process has been given since, is told from one still under way.

    // Opens a run (building the counters first, so that they are never rebuilt under it) after
    // finishing the runs this process or a gone one left open (finishStaleImports). Refuses,
    // naming the process, while another live process holds a run open on the database: the
    // check and the new run are written in one transaction.
    std::int64_t beginImport();
    // An open run of another process that is still alive: its pid, and whether it is being
    // taken back.
    struct ForeignImport
    {
        std::int64_t pid = 0;
        bool undoing = false;
    };
    std::optional<ForeignImport> foreignImport();
    // Whether a take-back is left for this process to finish: a run being taken back whose
    // process is gone, or is this one.
    bool takeBackLeft();
    // Finishes runs left open by a process that is gone (and, with `own`, by this process, which
    // then runs no import): an interrupted import keeps its whole batches, one interrupted while
    // being taken back is taken over by this process and taken back to the end.
    void finishStaleImports(bool own);
    // Whether finishStaleImports(own) has anything to do.
    bool hasStaleImports(bool own);
    // The same one bounded step at a time, each in its own transaction, for a process that runs
    // no import of its own on the database; true once nothing is left.
    bool finishStaleImportStep();
    // Ends a run whose rows stay: completed (with its ledger row, in the same transaction) or
    // cancelled (without one).
    void endImport(std::int64_t run, const std::optional<ImportLedger> &ledger);
    // Takes a failed run back one bounded step at a time, each its own transaction, so that a
    // caller holding a writer lock can let uploads in between; true once nothing is left. It goes
    // on in a file that has moved (moved()): the run's rows are taken back where they are.
    bool undoImportStep(std::int64_t run);

    // What an upload took over from one open run: the items it would have counted as new
    // without the run.
    struct Claimed
    {
        std::int64_t records = 0, workouts = 0, summary = 0, ecg = 0, routes = 0;
    };

    // Which runs a batch belongs to and sees.
    struct IngestRun
    {
        std::optional<std::int64_t> own; // the import this batch belongs to
        std::vector<std::int64_t> open;  // every other run still open
        // What the batch took over, per run; noted with its ledger row.
        mutable std::map<std::int64_t, Claimed> claimed;
        // An upload while runs are open takes over the rows it carries.
        bool claims() const { return !own && !open.empty(); }
        bool isOpen(std::int64_t run) const
        {
            return std::find(open.begin(), open.end(), run) != open.end();
        }
    };

    // The steps of ingestDetailed; they run inside its transaction.
    // With `whole`, the feed hands over the whole batch as one part, and each group's keys are let
    // go as soon as it is done.
    RecordsOutcome ingestRecords(RecordFeed &records, bool whole, std::set<std::string> &warnings,
                                 const IngestRun &run = {});
    IngestOutcome ingestBatch(RecordFeed &records, bool whole, const IngestPayload &rest,
                              const std::function<std::optional<IngestLedger>()> &ledger,
                              std::optional<std::int64_t> importRun);
    std::int64_t ingestWorkouts(const std::vector<WireWorkout> &workouts,
                                const IngestRun &run = {});
    std::int64_t ingestSummaries(const std::vector<WireActivitySummary> &summaries,
                                 const IngestRun &run = {});
    std::int64_t ingestECG(const std::vector<WireECG> &recordings, const IngestRun &run = {});
    std::int64_t ingestRoutes(const std::vector<WireRoute> &routes, const IngestRun &run = {});

    // ISO 8601 internet time ("2024-05-01T07:30:00Z", "…+08:00"), whole seconds only, as
    // seconds since 1970.
    static std::optional<double> parseIsoTime(std::string_view text);

    // ---- Reading a member's data (overview, series, cards, summary, workouts) ----

    // Records per metric key (from the counters when complete), then the four other kinds.
    std::vector<ItemStat> itemStats();
    // Source devices, names that differ only in white space merged, most records first.
    std::vector<DeviceStat> deviceStats();
    // Sync sessions from the newest `limitRows` ledger rows, newest first, at most 300.
    std::vector<SyncSession> syncSessions(std::int64_t limitRows, double gap);

    // One catalog metric day by day; `from` bounds the days of the per-day kinds only.
    MetricSeries metricSeries(const std::string &key, const std::optional<std::string> &from);

    struct WearDay
    {
        std::int64_t hours = 0; // distinct clock hours with a heart-rate record
        std::int64_t first = 0;
        std::int64_t last = 0;
    };
    struct WearTable
    {
        std::string startDay; // the first day with at least 10 such hours
        std::map<std::string, WearDay> days;
    };
    // Heart-rate hours per day from `from` on; none when no day reaches 10 hours.
    std::optional<WearTable> wearByDay(const std::string &from);
    // Metric key -> the activity_summary column holding its ring goal.
    static const std::map<std::string, std::string, std::less<>> &ringGoalColumn();
    // Splits segments sorted by start wherever one starts more than `gap` seconds after the
    // latest end before it.
    static std::vector<std::vector<SleepSegment>> sessions(const std::vector<SleepSegment> &sorted,
                                                           double gap);
    // Linear interpolation between the nearest ranks of a sorted, non-empty list.
    static double quantile(const std::vector<double> &sorted, double q);

    // Every home card of the member at `now` (seconds since 1970); person_id left empty.
    MetricCards metricCards(double now);
    // The value of the newest record of `type` on the day `on`.
    std::optional<double> latestReading(const std::string &type, const std::string &on);
    struct SameTime
    {
        double cur = 0;
        std::vector<double> base;
    };
    // Today's figure up to `hhmm` against the same figure of each earlier day from `from`.
    std::optional<SameTime> sameTimeCompare(const std::string &key, const MetricInfo::Entry &info,
                                            const std::string &today, const std::string &from,
                                            const std::string &hhmm);
    // The local day of a stored stamp (Apple stamp, ISO 8601 time or bare day).
    static std::optional<std::string> localDay(std::string_view stamp);

    SummaryCoverage coverage() override;
    // The coverage without its source names (devices left empty), for whoever reads no names.
    SummaryCoverage coverageCounts();
    // Every record type that may have records on the day (those whose counted days of its year
    // enclose it), ascending, without a pass over every type; none when the counters cannot tell.
    std::optional<std::vector<std::string>> typesAround(const std::string &day);
    std::map<std::string, double> dailyTotals(const std::string &type, const std::string &from,
                                              const std::string &to) override;
    std::vector<double> values(const std::string &type, const std::string &from,
                               const std::string &to) override;
    std::vector<SleepRecord> sleepSegments(const std::string &from, const std::string &to) override;
    WorkoutStats workoutStats(const std::string &from, const std::string &to) override;
    std::optional<LatestValue> latestValue(const std::string &type) override;
    std::map<std::string, std::int64_t> yearlyCounts() override;
    std::set<std::string> presentTypes() override;
    std::set<std::string> presentAmong(const std::set<std::string> &types) override;

    // Workouts whose start day lies in the range, newest first, with their humidity reading.
    std::vector<WorkoutEntry> workoutDetails(const std::optional<std::string> &from,
                                             const std::optional<std::string> &to);
    // One page of a workout's heart-rate samples from one source.
    WorkoutHeartRate workoutHeartRate(const std::string &workoutID,
                                      const std::optional<std::string> &source, std::int64_t limit,
                                      std::int64_t offset);

private:
    // The tables whose rows an import's run keeps aside: the workouts, ring days and humidity
    // readings it replaces.
    enum class Kept : std::size_t
    {
        workouts,
        ringDays,
        humidity,
    };
    void migrateImportRuns();
    void migrateIngest();
    // Gives each workout its identifier in a column of its own, indexed, so that one is found
    // without reading the others.
    void migrateWorkoutIds();
    // Makes the totals and the triggers that keep them, and counts them once from the counters.
    void migrateTotals();
    // The workout the list names by this identifier, as the list gives it.
    std::optional<WorkoutEntry> workoutById(const std::string &workoutID);
    class HumidityReadings;
    // BEGIN IMMEDIATE, refused once the file has moved (moved()).
    sqlite::Transaction writeTransaction();
    bool hasTable(std::string_view name);
    bool hasColumn(std::string_view table, std::string_view column);
    IngestRun ingestRun(std::optional<std::int64_t> own);
    // Ends a run inside the caller's transaction.
    void closeImport(std::int64_t run, std::string_view state,
                     const std::optional<ImportLedger> &ledger);
    // One step of finishStaleImports; `adopted` is the run this process took over to take back,
    // between steps.
    bool finishStaleStep(bool own, std::optional<std::int64_t> &adopted);
    // An upload takes over the recording or route that an open run inserted at this time: the
    // run's row goes, so that the upload's own takes its place; true when there was one.
    bool takeOver(std::string_view table, std::string_view children, std::string_view link,
                  std::string_view column, std::string_view value, const IngestRun &run,
                  std::int64_t Claimed::*item);
    // Keeps the row of `key` in a kept table aside for the run, unless it already is.
    void keepRow(Kept table, const std::vector<sqlite::Cell> &key, std::int64_t run);
    // Before a batch replaces the row of `key`: an import keeps it aside, an upload takes it over.
    void keepAside(Kept table, const std::vector<sqlite::Cell> &key, const IngestRun &run);
    // Notes beside the batch's ledger row what it took over from open runs.
    void noteClaims(std::int64_t ledgerRow, const IngestRun &run);
    // Counts the counter rows of one type (all but its sources) again from its records.
    void recountType(std::string_view type);

    // Builders of the series and cards.
    std::vector<ItemStat> itemStatsLive();
    // metricSeries, with or without the wear hours; the workouts' days from `workoutsFrom` on
    // (all of them when it is empty), where a card needs no earlier day.
    MetricSeries buildSeries(const std::string &key, const std::optional<std::string> &from,
                             bool withWear, const std::string &workoutsFrom = {});
    std::vector<SeriesPoint> perSourceMax(std::string_view sql, const std::string &key,
                                          const std::string &bound, bool withHours);
    std::vector<SeriesPoint> durationSeries(const std::string &key, const std::string &bound);
    // With `wear`, also fills it with what wearByDay(bound) gives; only for heart rate.
    std::vector<SeriesPoint> meanSeries(const std::string &key, bool energy,
                                        const std::string &bound,
                                        std::optional<WearTable> *wear = nullptr);
    std::vector<SeriesPoint> workoutSeries(const std::string &from);
    std::vector<SeriesPoint> routeSeries();
    std::vector<SeriesPoint> inlineSeries(std::string_view sql);
    struct SleepResult
    {
        std::vector<SeriesPoint> points;
        std::vector<SleepSegment> segments;
        std::vector<SeriesPoint> naps;
    };
    SleepResult sleepSeries();
    std::map<std::string, double> ringGoals(const std::string &column);
    std::vector<SeriesEvent> events(const std::string &key, const MetricInfo::Entry &info,
                                    const std::vector<SeriesPoint> &points);
    static CardCompare meanCompare(double cur, const std::vector<SeriesPoint> &points,
                                   const std::string &before);

    // Statements used per record or per item are prepared once per connection and reused.
    sqlite::Stmt &cached(std::optional<sqlite::Stmt> &slot, std::string_view sql);
    // Whether a one-parameter lookup finds a row.
    bool taken(std::optional<sqlite::Stmt> &slot, std::string_view sql, std::string_view value);
    // Keeps the number to try next for a file name; see `Cache::nextNumber`.
    void noteNextNumber(const std::string &name, std::int64_t next);

    std::unique_ptr<sqlite::Db> m_db;
    std::unique_ptr<sqlite::WalCheckpointer> m_checkpointer; // closed before the connection
    std::shared_ptr<Logger> m_log;
    std::filesystem::path m_path;

    struct Cache
    {
        // The inserts of new records, by how many rows each writes.
        std::vector<std::optional<sqlite::Stmt>> recordInserts;
        std::optional<sqlite::Stmt> recordLookup, recordCount, recordsTop, recordSourceLatest,
            sourceSpellings, recordKeyLookup, recordRowid, recordClaim, recordClaimByKey,
            importInsert, workoutInsert, humidityInsert, summaryInsert, ecgByTime, ecgDayCount,
            ecgByFile, ecgInsert, ecgSampleInsert, routeByTime, routeByFile, routeInsert,
            routePointInsert;
        // Per counter table: its upsert of one and of many rows.
        struct CounterStatements
        {
            std::optional<sqlite::Stmt> upsert, upsertMany;
        };
        std::vector<CounterStatements> counters;
        // Per kept table: keeping aside, taking over.
        struct KeptStatements
        {
            std::optional<sqlite::Stmt> keep, claim;
        };
        std::vector<KeptStatements> kept;
        // The number to try next for a file name ("ecg " + day, "route " + base), as this
        // connection last gave one out: many recordings of one day, or routes of one name, would
        // otherwise count or try every number before theirs. A hint only: the taken names are
        // still skipped, and the hints go when this connection removes a recording or route.
        std::unordered_map<std::string, std::int64_t> nextNumber;
        // The (type, day) groups that this connection found holding more records than a batch
        // brought: the next batches look their records up without counting the group again. A
        // hint only, of cost: both ways give the same answers. Forgotten past a bound.
        std::unordered_set<std::string> manyHeld;
    } m_cache;
};

} // namespace cindervale
