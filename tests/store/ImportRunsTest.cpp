// Export imports as runs: taken back after a failure, whatever uploads stored in between; kept
// after completion, cancellation or an interruption.
#include "DatabaseRows.h"
#include "TempDir.h"
#include "platform/Host.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using namespace cindervale;
using test::everyRow;

namespace
{

WireRecord record(const char *type, const std::string &start, double num,
                  const char *source = "Watch")
{
    WireRecord r;
    r.type = std::string("HKQuantityTypeIdentifier") + type;
    r.source = source;
    r.device = "Watch6,2";
    r.unit = "count";
    r.start = start;
    r.end = start;
    r.num = num;
    return r;
}

std::string at(int day, int minute)
{
    char text[64];
    std::snprintf(text, sizeof text, "2024-05-%02d 07:%02d:00 +0800", day, minute);
    return text;
}

WireWorkout workout(const std::string &start, double km)
{
    WireWorkout w;
    w.activity_type = "Running";
    w.source = "Watch";
    w.start = start;
    w.end = start;
    w.distance_km = km;
    WorkoutHumidity reading;
    reading.raw_value = km * 10;
    reading.raw_unit = "%";
    reading.encoding = "healthkit_percent";
    w.humidity = reading;
    return w;
}

WireActivitySummary ring(const std::string &date, double energy)
{
    WireActivitySummary s;
    s.date = date;
    s.active_energy = energy;
    s.active_energy_unit = "kcal";
    return s;
}

WireECG ecg(const std::string &recordedAt)
{
    WireECG e;
    e.recorded_at = recordedAt;
    e.samples = std::vector<double>{1.5, -2.25, 3};
    e.sample_rate_hz = 512;
    return e;
}

WireRoute route(const std::string &file, const std::string &start)
{
    WireRoutePoint a, b;
    a.time = start;
    a.lat = 31.2;
    a.lon = 121.4;
    b.time = start;
    b.lat = 31.3;
    b.lon = 121.5;
    WireRoute r;
    r.file = file;
    r.points = std::vector<WireRoutePoint>{a, b};
    return r;
}

// Heart rates a minute apart from `minute` on, enough that their counter rows go many to a
// statement, their values repeating every 50.
void addHeartRates(IngestPayload &p, int day, int minute, int count)
{
    for (int i = 0; i < count; ++i)
        p.records->push_back(record("HeartRate", at(day, minute + i), 100 + (i % 50) * 0.5));
}

// What a member has before the import: steps (by default with fractions, whose totals are sums
// of doubles), heart rates, a workout with its humidity, a ring day, a recording and a route.
IngestPayload before(std::array<double, 3> steps = {0.1, 0.2, 1000.7})
{
    IngestPayload p;
    p.records = {record("StepCount", at(1, 0), steps[0]), record("StepCount", at(1, 1), steps[1]),
                 record("StepCount", at(2, 0), steps[2], "Phone"),
                 record("HeartRate", at(1, 0), 61), record("HeartRate", at(1, 1), 62)};
    addHeartRates(p, 1, 10, 70);
    p.workouts = {workout(at(1, 0), 5)};
    p.activity_summary = {ring("2024-05-01", 300)};
    p.ecg = {ecg(at(1, 0))};
    p.routes = {route("route_a.gpx", "2024-05-01T07:00:00Z")};
    return p;
}

// Two batches of an import: new records on days and sources the member has and has not, some it
// has already, a replaced workout, ring day and humidity reading, new ones, a recording and a
// route of its own besides those it has.
std::vector<IngestPayload> importBatches()
{
    IngestPayload first;
    first.records = {record("StepCount", at(1, 0), 0.1), record("StepCount", at(1, 2), 0.3),
                     record("StepCount", at(3, 0), 42),  record("HeartRate", at(1, 2), 70),
                     record("HeartRate", at(4, 0), 55),  record("BodyMass", at(3, 0), 71.5)};
    addHeartRates(first, 1, 100, 120); // adding to the member's counter rows and beside them
    first.workouts = {workout(at(1, 0), 6), workout(at(3, 0), 7)};
    first.activity_summary = {ring("2024-05-01", 400), ring("2024-05-03", 500)};
    IngestPayload second;
    second.records = {record("StepCount", at(2, 1), 7, "Phone"), record("StepCount", at(1, 3), 0.7),
                      record("HeartRate", at(1, 3), 80)};
    second.ecg = {ecg(at(1, 0)), ecg(at(3, 0))};
    second.routes = {route("route_a.gpx", "2024-05-01T07:00:00Z"),
                     route("route_b.gpx", "2024-05-03T07:00:00Z")};
    return {first, second};
}

void undo(HealthStore &store, std::int64_t run)
{
    int steps = 0;
    while (!store.undoImportStep(run))
        ASSERT_LT(++steps, 100);
    EXPECT_GT(steps, 0); // records, then a recording, then a route
}

class ImportRuns : public ::testing::Test
{
protected:
    test::TempDir dir;
    HealthStore store{dir / "health.db", true, nullptr, false};
};

} // namespace

TEST_F(ImportRuns, AFailedImportTakenBackLeavesEveryRowAsBefore)
{
    store.ingestDetailed(before());
    const auto rows = everyRow(store.db(), true);

    const std::int64_t run = store.beginImport();
    for (const IngestPayload &batch : importBatches())
        store.ingestDetailed(batch, std::nullopt, run);
    EXPECT_GT(store.count("records"), 5);
    EXPECT_EQ(store.count("ecg"), 2);
    undo(store, run);
    EXPECT_EQ(everyRow(store.db(), true), rows);
    EXPECT_TRUE(store.undoImportStep(run)); // nothing left to do
}

TEST_F(ImportRuns, ATakeBackNotesTheTypesOfItsRecordsHoweverFarApartTheirRowids)
{
    store.ingestDetailed(before());
    const auto rows = everyRow(store.db());
    const std::int64_t run = store.beginImport();
    store.ingestDetailed(importBatches()[0], std::nullopt, run);
    // A record of the run far past the others, of a type and source of its own, counted.
    store.exec("INSERT INTO records (rowid, type, source_name, start_date, start_day, value, "
               "value_num, import_run) SELECT MAX(rowid) + 250000, 'BodyTemperature', 'Far', "
               "'2024-05-09 07:00:00 +0800', '2024-05-09', '36.6', 36.6, " +
               std::to_string(run) +
               " FROM records; INSERT INTO stat_types (type, n, last) VALUES ('BodyTemperature', "
               "1, '2024-05-09 07:00:00 +0800'); INSERT INTO stat_sources (source_name, n, last) "
               "VALUES ('Far', 1, '2024-05-09 07:00:00 +0800')");
    undo(store, run);
    EXPECT_EQ(everyRow(store.db()), rows);
}

TEST_F(ImportRuns, WhatUploadsStoredMeanwhileStaysAsIfTheImportNeverRan)
{
    // The upload arrives between the import's batches. It carries a record, a recording and a
    // route the import stored, a record that adds to a day and source the import added to, and
    // a workout and a ring day the import replaced.
    IngestPayload upload;
    upload.records = {record("StepCount", at(1, 2), 0.3), record("StepCount", at(1, 4), 0.9),
                      record("HeartRate", at(4, 1), 58), record("StepCount", at(5, 0), 12)};
    upload.workouts = {workout(at(3, 0), 7.5)};
    upload.activity_summary = {ring("2024-05-01", 450)};
    upload.ecg = {ecg(at(3, 0))};
    upload.routes = {route("route_b.gpx", "2024-05-03T07:00:00Z")};
    IngestPayload second = importBatches()[1];
    second.ecg = {ecg(at(3, 0))};
    second.routes = {route("route_b.gpx", "2024-05-03T07:00:00Z")};
    IngestPayload first = importBatches()[0];
    first.ecg = second.ecg;
    first.routes = second.routes;

    test::TempDir other;
    HealthStore alone(other / "health.db", true, nullptr, false);
    alone.ingestDetailed(before());
    alone.ingestDetailed(upload);

    store.ingestDetailed(before());
    const std::int64_t run = store.beginImport();
    store.ingestDetailed(first, std::nullopt, run);
    const IngestOutcome meanwhile = store.ingestDetailed(upload);
    EXPECT_EQ(meanwhile.result.records_dup, 1);
    EXPECT_EQ(meanwhile.result.ecg_new, 0);
    store.ingestDetailed(second, std::nullopt, run);
    undo(store, run);
    EXPECT_EQ(everyRow(store.db()), everyRow(alone.db()));
}

TEST_F(ImportRuns, CompletedCancelledAndInterruptedRunsKeepTheirRows)
{
    store.ingestDetailed(before());
    auto kept = [&] {
        std::int64_t n = 0;
        for (const auto &[table, rows] : everyRow(store.db()))
            if (table.starts_with("import_kept_"))
                n += static_cast<std::int64_t>(rows.size());
        return n;
    };
    auto state = [&](std::int64_t run) {
        sqlite::Stmt stmt(store.db(), "SELECT state FROM import_runs WHERE id = ?");
        stmt.bind(1, run);
        return stmt.step() ? std::string(stmt.text(0)) : std::string("none");
    };

    const std::int64_t done = store.beginImport();
    store.ingestDetailed(importBatches()[0], std::nullopt, done);
    EXPECT_GT(kept(), 0);
    ImportLedger ledger{{"export.zip", 1234}, {}, {{"StepCount", 3}}};
    ledger.counts.records_new = 5;
    store.endImport(done, ledger);
    EXPECT_EQ(kept(), 0);
    EXPECT_EQ(state(done), "done");
    EXPECT_EQ(store.count("imports"), 1);
    const std::int64_t records = store.count("records");

    const std::int64_t cancelled = store.beginImport();
    EXPECT_GT(cancelled, done); // ids are never taken again while rows carry them
    store.ingestDetailed(importBatches()[1], std::nullopt, cancelled);
    store.endImport(cancelled, std::nullopt);
    EXPECT_EQ(state(cancelled), "cancelled");
    EXPECT_EQ(store.count("imports"), 1);
    EXPECT_GT(store.count("records"), records);

    // A process that died with a run open: its whole batches stay, its kept rows go.
    auto dies = [&](std::int64_t run) {
        sqlite::Stmt stmt(store.db(), "UPDATE import_runs SET pid = 999999999 WHERE id = ?");
        stmt.bind(1, run);
        stmt.run("pid:");
    };
    const std::int64_t interrupted = store.beginImport();
    IngestPayload more;
    more.records = {record("StepCount", at(9, 0), 9)};
    more.workouts = {workout(at(9, 0), 9)};
    store.ingestDetailed(more, std::nullopt, interrupted);
    dies(interrupted);
    // The member's own tables, without the runs' bookkeeping.
    auto data = [&] {
        auto rows = everyRow(store.db());
        std::erase_if(rows, [](const auto &table) { return table.first.starts_with("import_"); });
        return rows;
    };
    const auto rows = data();
    // ... and one that died while being taken back is taken back to the end.
    const std::int64_t undoing = store.beginImport();
    EXPECT_EQ(state(interrupted), "interrupted");
    EXPECT_EQ(kept(), 0);
    IngestPayload last;
    last.records = {record("StepCount", at(10, 0), 10)};
    last.ecg = {ecg(at(10, 0))};
    store.ingestDetailed(last, std::nullopt, undoing);
    EXPECT_FALSE(store.undoImportStep(undoing));
    dies(undoing);
    store.endImport(store.beginImport(), std::nullopt);
    sqlite::Stmt open(store.db(), "SELECT COUNT(*) FROM import_runs WHERE state = 'undoing'");
    ASSERT_TRUE(open.step());
    EXPECT_EQ(open.integer(0), 0);
    EXPECT_EQ(data(), rows);
}

namespace
{

// The member's own tables, without the runs' bookkeeping (the tables named "import_…"), and the
// ledger without the times its rows were written.
std::map<std::string, std::vector<std::string>> memberRows(HealthStore &store)
{
    auto rows = everyRow(store.db());
    std::erase_if(rows, [](const auto &table) { return table.first.starts_with("import_"); });
    for (std::string &row : rows["imports"]) {
        const std::size_t from = row.find(" | ") + 3;
        row.replace(from, row.find(" | ", from) - from, "''");
    }
    return rows;
}

WireRecord from(WireRecord r, const char *device)
{
    r.device = device;
    r.created = r.start;
    return r;
}

// A member, an import of several batches and a phone's uploads that overlap it every way: records
// both hold, records added to counter rows the import created, a type both bring that the member
// did not have, workouts, ring days and humidity readings both hold. Every number sums exactly,
// so that counters built up batch by batch and counters counted from the records agree.
struct Overlap
{
    IngestPayload member;
    std::vector<IngestPayload> batches;
    std::vector<IngestPayload> uploads;

    Overlap()
    {
        member = before({100, 250, 1000});

        IngestPayload b0;
        b0.records = {
            record("StepCount", at(1, 2), 300), record("StepCount", at(3, 0), 42),
            record("HeartRate", at(1, 2), 70),  record("HeartRate", at(4, 0), 55),
            record("BodyMass", at(3, 0), 71.5), record("StepCount", at(3, 1), 2, "Phone")};
        addHeartRates(b0, 1, 100, 120);
        b0.workouts = {workout(at(1, 0), 6), workout(at(3, 0), 7)};
        b0.activity_summary = {ring("2024-05-01", 400), ring("2024-05-03", 500)};
        IngestPayload b1;
        b1.records = {record("StepCount", at(5, 0), 11), record("BodyMass", at(4, 0), 72),
                      record("StepCount", at(3, 2), 7, "Phone")};
        b1.ecg = {ecg(at(3, 0))};
        b1.routes = {route("route_b.gpx", "2024-05-03T07:00:00Z")};
        IngestPayload b2;
        b2.records = {record("StepCount", at(6, 0), 5)};
        addHeartRates(b2, 6, 0, 80);
        IngestPayload b3;
        b3.workouts = {workout(at(6, 0), 3)};
        b3.activity_summary = {ring("2024-05-06", 600)};
        batches = {b0, b1, b2, b3};

        // Records the export also holds, from the phone's own device, and one of its own.
        IngestPayload u0;
        u0.records = {from(record("StepCount", at(1, 2), 300), "iPhone15,2"),
                      from(record("HeartRate", at(4, 0), 55), "iPhone15,2"),
                      record("StepCount", at(1, 5), 20)};
        // Added to rows the import created; a type the member did not have; one the import holds.
        IngestPayload u1;
        u1.records = {record("StepCount", at(3, 5), 8), record("HeartRate", at(4, 1), 58),
                      record("BodyMass", at(3, 10), 70), record("StepCount", at(6, 0), 5),
                      record("StepCount", at(3, 6), 4, "Phone")};
        // Workouts and ring days the import replaced or brought, and new ones.
        IngestPayload u2;
        u2.workouts = {workout(at(3, 0), 7.5), workout(at(7, 0), 2)};
        u2.activity_summary = {ring("2024-05-01", 450), ring("2024-05-03", 520)};
        // Half of the import's heart rates of a day, the rest of the day besides, and records of
        // its second batch.
        IngestPayload u3;
        u3.records = {record("BodyMass", at(4, 0), 72), record("StepCount", at(5, 0), 11)};
        addHeartRates(u3, 6, 40, 60);
        uploads = {u0, u1, u2, u3};
    }
};

} // namespace

TEST_F(ImportRuns,
       AFailedImportLeavesExactlyWhatTheUploadsAddedWhereverTheyFallAndTheNextImportRuns)
{
    const Overlap data;
    test::TempDir other;
    HealthStore alone(other / "health.db", true, nullptr, false);
    alone.ingestDetailed(data.member);
    for (std::size_t i = 0; i < data.uploads.size(); ++i)
        alone.ingestDetailed(data.uploads[i],
                             IngestLedger{"Cindervale/phone", static_cast<std::int64_t>(100 + i)});
    const auto expected = memberRows(alone);

    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::TempDir here;
        HealthStore target(here / "health.db", true, nullptr, false);
        target.ingestDetailed(data.member);
        // Each upload comes before one of the import's batches, after the last one, or between
        // the steps of the take-back; the uploads keep their order.
        std::mt19937 random(seed);
        const std::size_t slots = data.batches.size() + 3;
        std::vector<std::size_t> slot(data.uploads.size());
        for (std::size_t &s : slot)
            s = std::uniform_int_distribution<std::size_t>(0, slots - 1)(random);
        std::sort(slot.begin(), slot.end());
        std::size_t next = 0;
        auto uploadsUntil = [&](std::size_t at) {
            for (; next < slot.size() && slot[next] <= at; ++next)
                target.ingestDetailed(
                    data.uploads[next],
                    IngestLedger{"Cindervale/phone", static_cast<std::int64_t>(100 + next)});
        };
        const std::int64_t run = target.beginImport();
        for (std::size_t b = 0; b < data.batches.size(); ++b) {
            uploadsUntil(b);
            target.ingestDetailed(data.batches[b], std::nullopt, run);
        }
        std::size_t now = data.batches.size();
        uploadsUntil(now);
        for (int steps = 0; !target.undoImportStep(run); ++steps) {
            ASSERT_LT(steps, 100);
            uploadsUntil(++now);
        }
        uploadsUntil(slots);
        EXPECT_EQ(memberRows(target), expected);

        const std::int64_t sound = target.beginImport();
        target.ingestDetailed(data.batches[0], std::nullopt, sound);
        target.endImport(sound, ImportLedger{{"export.zip", 1}, {}, {}});
        sqlite::Stmt state(target.db(), "SELECT state FROM import_runs WHERE id = ?");
        state.bind(1, sound);
        ASSERT_TRUE(state.step());
        EXPECT_EQ(state.text(0), "done");
    }
}

TEST(ImportRunsOlderBuild, ATakeBackAnOlderBuildLeftHalfDoneIsFinishedWithCountersTrue)
{
    test::TempDir dir;
    const auto path = dir / "health.db";
    test::TempDir other;
    HealthStore alone(other / "health.db", true, nullptr, false);
    alone.ingestDetailed(before());
    const auto expected = memberRows(alone);
    {
        HealthStore store(path, true, nullptr, false);
        store.ingestDetailed(before());
        const std::int64_t run = store.beginImport();
        for (const IngestPayload &batch : importBatches())
            store.ingestDetailed(batch, std::nullopt, run);
        // As an older build left it: the counter rows the run added to kept aside instead of
        // noted, half its records removed without the counters, its process gone.
        for (const auto &[table, key] :
             {std::pair("stat_types", "type"), std::pair("stat_sources", "source_name"),
              std::pair("stat_years", "type"), std::pair("stat_daily", "type"),
              std::pair("stat_values", "type")}) {
            const std::string kept = std::string("import_kept_") + table;
            store.exec("CREATE TABLE " + kept +
                       " (run INTEGER NOT NULL, present INTEGER NOT NULL, " +
                       "kept_rowid INTEGER, " + key + " TEXT, PRIMARY KEY (run, " + key +
                       ")) WITHOUT ROWID");
            store.exec("INSERT OR IGNORE INTO " + kept + " (run, present, " + key +
                       ") SELECT import_run, 1, " +
                       (std::string(key) == "type" ? "type" : "COALESCE(source_name, '')") +
                       " FROM records WHERE import_run IS NOT NULL");
        }
        store.exec("DELETE FROM records WHERE import_run IS NOT NULL AND rowid % 2 = 0;"
                   "UPDATE import_runs SET state = 'undoing', pid = 999999999, boot = NULL");
    }
    HealthStore store(path, false, nullptr, false);
    store.finishStaleImports(false);
    EXPECT_EQ(memberRows(store), expected);
    sqlite::Stmt left(store.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE "
                                  "'import_kept_stat_%'");
    ASSERT_TRUE(left.step());
    EXPECT_EQ(left.integer(0), 0);
}

namespace
{

// A run of the member's import whose process is said to be another: set by `opener`, an
// assignment of import_runs' columns.
std::int64_t runOf(HealthStore &store, bool undoing, const std::string &opener)
{
    const std::int64_t run = store.beginImport();
    store.ingestDetailed(importBatches()[0], std::nullopt, run);
    if (undoing) {
        EXPECT_FALSE(store.undoImportStep(run));
    }
    store.exec("UPDATE import_runs SET " + opener + " WHERE id = " + std::to_string(run));
    return run;
}

std::string stateOf(HealthStore &store, std::int64_t run)
{
    sqlite::Stmt stmt(store.db(), "SELECT state FROM import_runs WHERE id = ?");
    stmt.bind(1, run);
    return stmt.step() ? std::string(stmt.text(0)) : std::string("none");
}

// The parent of this process: alive, and not this process.
std::string parentOpener(std::optional<std::int64_t> started)
{
    return "pid = " + std::to_string(::getppid()) +
           ", pid_start = " + (started ? std::to_string(*started) : "NULL") + ", boot = NULL";
}

} // namespace

TEST_F(ImportRuns, WhileAnotherLiveProcessHoldsARunOpenNoImportBeginsAndItsRowsStay)
{
    const auto parentStart = process::startTime(::getppid());
    ASSERT_TRUE(parentStart);
    const std::string parent = std::to_string(::getppid());
    store.ingestDetailed(before());
    for (const auto &[undoing, refusal] :
         {std::pair(false, "另一个进程(pid " + parent + ")正在往这个库导入,等它导完再导入"),
          std::pair(true,
                    "另一个进程(pid " + parent + ")正在撤回它往这个库的导入,等它撤回完再导入")}) {
        SCOPED_TRACE(refusal);
        const auto clean = memberRows(store);
        const std::int64_t other = runOf(store, undoing, parentOpener(parentStart));
        const auto rows = everyRow(store.db(), true);
        try {
            store.beginImport();
            ADD_FAILURE() << "a second run began";
        } catch (const ReceiverError &e) {
            EXPECT_EQ(e.message(), refusal);
        }
        EXPECT_EQ(everyRow(store.db(), true), rows);

        // Once that process is gone the next import finishes its run first, as ever.
        store.exec("UPDATE import_runs SET pid = 999999999 WHERE id = " + std::to_string(other));
        const std::int64_t next = store.beginImport();
        if (undoing) {
            EXPECT_EQ(memberRows(store), clean); // taken back to the end
        } else {
            EXPECT_EQ(stateOf(store, other), "interrupted");
        }
        store.endImport(next, std::nullopt);
    }
}

TEST(ImportRunsStale, ARunIsTakenForItsProcessOnlyWhileThatVeryProcessLives)
{
    const auto parentStart = process::startTime(::getppid());
    ASSERT_TRUE(parentStart);
    struct Case
    {
        const char *name;
        std::string opener;
        bool open;
    };
    std::vector<Case> cases = {
        {"the process lives", parentOpener(parentStart), true},
        {"an older build's run, without the start", parentOpener(std::nullopt), true},
        {"its id given to a process started later", parentOpener(*parentStart - 1), false},
        {"no process has its id", "pid = 999999999, pid_start = NULL, boot = NULL", false},
    };
    if (Host::bootId())
        cases.push_back({"the computer started again since",
                         parentOpener(parentStart) + ", boot = 'an earlier start'", false});
    for (const Case &c : cases)
        for (const bool undoing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (undoing ? ", being taken back" : ", importing"));
            test::TempDir dir;
            HealthStore store(dir / "health.db", true, nullptr, false);
            store.ingestDetailed(before());
            const auto rows = memberRows(store);
            const std::int64_t run = runOf(store, undoing, c.opener);
            store.finishStaleImports(false);
            const std::string state = undoing ? "undoing" : "running";
            if (c.open) {
                EXPECT_EQ(stateOf(store, run), state);
            } else if (undoing) {
                EXPECT_EQ(memberRows(store), rows); // taken back to the end
            } else {
                EXPECT_EQ(stateOf(store, run), "interrupted");
            }
        }
}

TEST(ImportRunsTakeOver, AnUploadTakingOverAnImportsRecordingOrRouteKeepsItsOwnContent)
{
    // The archive's long recording and route; the phone's short ones of the same times.
    WireECG longECG = ecg(at(3, 0));
    longECG.samples = std::vector<double>(15360, 7.5);
    WireRoute longRoute = route("route_b.gpx", "2024-05-03T07:00:00Z");
    longRoute.points->resize(6000, longRoute.points->back());
    struct Case
    {
        const char *name;
        IngestPayload archive, phone;
        const char *content; // the stored item's content, as the phone sent it
    };
    IngestPayload archiveECG, phoneECG, archiveRoute, phoneRoute;
    archiveECG.ecg = {longECG};
    phoneECG.ecg = {ecg(at(3, 0))};
    archiveRoute.routes = {longRoute};
    phoneRoute.routes = {route("phone.gpx", "2024-05-03T07:00:00Z")};
    const std::vector<Case> cases = {
        {"recording", archiveECG, phoneECG,
         "SELECT n_samples || ':' || (SELECT group_concat(uv) FROM ecg_samples WHERE ecg_id = "
         "ecg.id) FROM ecg WHERE recorded_at = '2024-05-03 07:00:00 +0800'"},
        {"route", archiveRoute, phoneRoute,
         "SELECT file || ':' || n_points || ':' || (SELECT group_concat(lat) FROM route_points "
         "WHERE route_id = routes.id) FROM routes WHERE start_time = '2024-05-03T07:00:00Z'"},
    };
    for (const Case &c : cases)
        for (const bool takenBack : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (takenBack ? ", taken back" : ", kept"));
            test::TempDir other;
            HealthStore alone(other / "health.db", true, nullptr, false);
            alone.ingestDetailed(before());
            alone.ingestDetailed(c.phone, IngestLedger{"Cindervale/phone", 10});

            test::TempDir here;
            HealthStore store(here / "health.db", true, nullptr, false);
            store.ingestDetailed(before());
            const std::int64_t run = store.beginImport();
            store.ingestDetailed(c.archive, std::nullopt, run);
            const IngestOutcome upload =
                store.ingestDetailed(c.phone, IngestLedger{"Cindervale/phone", 10});
            EXPECT_EQ(upload.result.ecg_new + upload.result.routes_new, 0); // the import's, so far
            if (takenBack)
                undo(store, run);
            else
                store.endImport(run, std::nullopt);

            auto content = [&](HealthStore &db) {
                sqlite::Stmt stmt(db.db(), c.content);
                return stmt.step() ? std::string(stmt.text(0)) : std::string("none");
            };
            EXPECT_EQ(content(store), content(alone));
            EXPECT_NE(
                content(store).find(c.phone.ecg ? "3:1.5,-2.25,3.0" : "phone.gpx:2:31.2,31.3"),
                std::string::npos)
                << content(store);
            // Taken back, the member holds what the phone alone would have left, the ledger
            // counting the phone's item; kept, the import's count stands for it.
            if (takenBack) {
                EXPECT_EQ(memberRows(store), memberRows(alone));
            }
        }
}

TEST_F(ImportRuns, AnUploadTakesTheRowsItCarriesOverFromEveryOpenRun)
{
    store.ingestDetailed(before());
    // Two runs open at once, each with the workout and ring day of the 3rd kept aside: the first
    // as new to it, the second as the first had stored them.
    const std::int64_t first = store.beginImport();
    store.ingestDetailed(importBatches()[0], std::nullopt, first);
    auto state = [&](const char *to) {
        store.exec(std::string("UPDATE import_runs SET state = '") + to +
                   "' WHERE id = " + std::to_string(first));
    };
    state("done");
    const std::int64_t second = store.beginImport();
    store.ingestDetailed(importBatches()[0], std::nullopt, second);
    state("running");

    IngestPayload upload;
    upload.workouts = {workout(at(3, 0), 7.5)};
    upload.activity_summary = {ring("2024-05-03", 520)};
    store.ingestDetailed(upload, IngestLedger{"Cindervale/phone", 10});
    auto rows = [&](const std::string &sql) {
        std::vector<std::string> out;
        sqlite::Stmt stmt(store.db(), sql);
        while (stmt.step())
            out.emplace_back(stmt.text(0));
        return out;
    };
    const std::string one = std::to_string(first), two = std::to_string(second);
    EXPECT_EQ(rows("SELECT run || ' ' || start_date FROM import_kept_workouts UNION ALL SELECT "
                   "run || ' ' || date FROM import_kept_activity_summary ORDER BY 1"),
              (std::vector<std::string>{one + " 2024-05-01", one + " " + at(1, 0),
                                        two + " 2024-05-01", two + " " + at(1, 0)}));
    // Only what was new to a run counts for the upload once that run is taken back.
    EXPECT_EQ(rows("SELECT run || ': ' || workouts || ' ' || summary FROM import_claims"),
              std::vector<std::string>{one + ": 1 1"});
}

TEST_F(ImportRuns, RowsKeptForOneRowidGoBackTheSmallestKeyToItAndTheOthersToNewOnes)
{
    store.ingestDetailed(before()); // its workout holds rowid 1
    const std::int64_t run = store.beginImport();
    // Three rows kept for rowid 50, two of them alike in their key's first columns; one for the
    // rowid the member's workout holds.
    sqlite::Stmt keep(store.db(), "INSERT INTO import_kept_workouts (run, present, kept_rowid, "
                                  "activity_type, source_name, start_date, end_date) VALUES "
                                  "(?1, 1, 50, 'Walking', 'Watch', 'a', 'a'), (?1, 1, 50, "
                                  "'Running', 'Watch', 'c', 'c'), (?1, 1, 50, 'Running', "
                                  "'Watch', 'b', 'z'), (?1, 1, 60, 'Yoga', 'Watch', 'd', 'd'), "
                                  "(?1, 1, 1, 'Cycling', 'Watch', 'e', 'e')");
    keep.bind(1, run);
    keep.run("keep:");
    undo(store, run);
    std::vector<std::string> rows;
    sqlite::Stmt all(store.db(), "SELECT CASE WHEN rowid > 60 THEN 'new' ELSE rowid END || ' ' || "
                                 "activity_type || ' ' || start_date FROM workouts ORDER BY 1");
    while (all.step())
        rows.emplace_back(all.text(0));
    EXPECT_EQ(rows, (std::vector<std::string>{"1 Running " + at(1, 0), "50 Running b", "60 Yoga d",
                                              "new Cycling e", "new Running c", "new Walking a"}));
}

namespace
{

// 50,000 records from the run's first rowid on, every 7th of them stored beside it by an upload
// and staying; with no run, only those.
void manyRecords(HealthStore &store, std::optional<std::int64_t> run)
{
    const std::string mark = run ? std::to_string(*run) : "NULL";
    store.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000), "
               "r(i, stays) AS (SELECT i, i % 7 = 0 FROM n) INSERT INTO records (type, "
               "source_name, start_date, value, import_run) SELECT IIF(stays, 'Stays', 'Bulk'), "
               "IIF(stays, 'Stays', 'Bulk'), i, i, IIF(stays, NULL, " +
               mark + ") FROM r" + (run ? "" : " WHERE stays"));
}

} // namespace

TEST(ImportRunsResumed, ATakeBackLeftAmongItsRecordsIsFinishedWithEveryRowAsBefore)
{
    test::TempDir other;
    HealthStore alone(other / "health.db", true, nullptr, false);
    alone.ingestDetailed(before());
    manyRecords(alone, std::nullopt);
    const auto expected = memberRows(alone);
    for (const bool olderBuild : {false, true}) {
        SCOPED_TRACE(olderBuild ? "left by an older build" : "left by this build");
        test::TempDir dir;
        const auto path = dir / "health.db";
        {
            HealthStore store(path, true, nullptr, false);
            store.ingestDetailed(before());
            const std::int64_t run = store.beginImport();
            store.ingestDetailed(importBatches()[0], std::nullopt, run);
            manyRecords(store, run);
            EXPECT_FALSE(store.undoImportStep(run)); // its records noted
            EXPECT_FALSE(store.undoImportStep(run)); // some of them removed
            sqlite::Stmt left(store.db(), "SELECT COUNT(*) FROM records WHERE import_run = ?");
            left.bind(1, run);
            ASSERT_TRUE(left.step());
            EXPECT_GT(left.integer(0), 0);
            left.reset();
            // An older build's database has neither where the take-back stopped nor the indexes
            // of the kept rows.
            if (olderBuild)
                store.exec("ALTER TABLE import_runs DROP COLUMN removed; DROP INDEX "
                           "ix_kept_workouts_rowid; DROP INDEX ix_kept_activity_summary_rowid; "
                           "DROP INDEX ix_kept_workout_humidity_rowid");
            store.exec("UPDATE import_runs SET pid = 999999999, boot = NULL");
        }
        HealthStore store(path, false, nullptr, false);
        store.finishStaleImports(false);
        EXPECT_EQ(memberRows(store), expected);
    }
}
