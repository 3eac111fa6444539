/*
 * Exercises HealthStore's upload path, ingestDetailed, against a fresh SQLite database for each
 * test. It checks how records, workouts, activity days, ECG recordings and routes are
 * deduplicated, counted, named and noted in the imports ledger. Helper functions build wire
 * objects with fixed units and times. The Ingest fixture owns a temp dir and a store, and reads
 * results back through SQL with column, one and snapshot. Several tests compare two paths that
 * should agree: one batch against parts, a day read whole against one looked up, one connection
 * against two. Cost is measured in SQLite progress ticks rather than time, and a trigger forces a
 * mid-upload failure to check that it leaves no trace.
 */
#include "DatabaseRows.h"
#include "TempDir.h"
#include "control/WorkoutResults.h"
#include "platform/Crypto.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using namespace cindervale;

namespace
{

// Every record gets the unit "count/min". The value text is set only when num is present, so
// passing nullopt leaves value unset for the caller to fill, as the sleep record below does.
// std::to_string prints six decimals, so 72.123456789 becomes "72.123457" before the store sees
// it.
WireRecord record(std::string type, std::string start, std::optional<double> num,
                  std::string source = "Watch")
{
    WireRecord r;
    r.type = std::move(type);
    r.source = std::move(source);
    r.unit = "count/min";
    r.start = std::move(start);
    r.num = num;
    if (num)
        r.value = std::to_string(*num);
    return r;
}

// Places the record on 2024-05-01 at 07:MM with end equal to start; minute 5 prints as "07:05:00"
// through %02d.
WireRecord heartRate(int minute, double bpm, std::string source = "Watch")
{
    char start[64];
    std::snprintf(start, sizeof start, "2024-05-01 07:%02d:00 +0800", minute);
    WireRecord r = record("HKQuantityTypeIdentifierHeartRate", start, bpm, std::move(source));
    r.end = r.start;
    return r;
}

// Only the records section is set; workouts, summaries, ECG and routes stay absent.
IngestPayload withRecords(std::vector<WireRecord> records)
{
    IngestPayload p;
    p.records = std::move(records);
    return p;
}

// Elevation defaults to absent; callers reset lat or time afterwards to build points the store
// must drop or treat as untimed.
WireRoutePoint point(std::optional<std::string> time, double lat, double lon,
                     std::optional<double> ele = std::nullopt)
{
    WireRoutePoint p;
    p.time = std::move(time);
    p.lat = lat;
    p.lon = lon;
    p.ele = ele;
    return p;
}

// A single point at 31.2, 121.4 stamped with start; a nullopt file makes the store choose the name
// itself.
WireRoute route(std::optional<std::string> file, std::string start)
{
    WireRoute r;
    r.file = std::move(file);
    r.points = std::vector<WireRoutePoint>{point(start, 31.2, 121.4)};
    return r;
}

// All samples are 12.5; callers pass an empty time or zero samples to build recordings the store
// must skip.
WireECG ecg(std::string recordedAt, size_t samples)
{
    WireECG e;
    e.recorded_at = std::move(recordedAt);
    e.samples = std::vector<double>(samples, 12.5);
    return e;
}

class Ingest : public ::testing::Test
{
protected:
    test::TempDir dir;
    // Other tests open a second HealthStore on this same path with false as the second argument,
    // so the path must stay fixed for the fixture's life.
    HealthStore store{dir / "member" / "health.db", true, nullptr, false};

    // Reads column 0 of every row as text, turning SQL NULL into the literal "NULL" so it can be
    // compared like any other value.
    std::vector<std::string> column(const std::string &sql)
    {
        auto stmt = store.prepare(sql);
        std::vector<std::string> out;
        while (stmt.step())
            out.emplace_back(stmt.isNull(0) ? "NULL" : std::string(stmt.text(0)));
        return out;
    }
    // On any row count other than one, returns "rows: N" instead of failing, so the mismatch shows
    // up in the assertion message.
    std::string one(const std::string &sql)
    {
        auto rows = column(sql);
        return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
    }
    // Everything an upload may touch, as one text.
    std::string snapshot()
    {
        // Row counts of every table come first and the counter tables' contents follow, so
        // comparing two snapshots catches a stray row and a counter bumped twice alike.
        std::string all;
        for (const char *table :
             {"records", "workouts", "workout_humidity", "activity_summary", "ecg", "ecg_samples",
              "routes", "route_points", "imports", "stat_types", "stat_sources", "stat_meta"})
            all += std::string(table) + ":" + std::to_string(store.count(table)) + "\n";
        for (const auto &row : column("SELECT type || n || last FROM stat_types"))
            all += row + "\n";
        for (const auto &row : column("SELECT source_name || n || last FROM stat_sources"))
            all += row + "\n";
        return all;
    }
};

} // namespace

// Sending the same eleven records twice must leave the second upload with all duplicates,
// identical per-type counts, and a database unchanged down to the counters.
TEST_F(Ingest, SameUploadTwiceIsNewThenDuplicateWithCountersKeptOnce)
{
    std::vector<WireRecord> records;
    for (int m = 0; m < 10; ++m)
        records.push_back(heartRate(m, 60 + m, m % 2 ? "Watch" : "Phone"));
    records.push_back(record("HKQuantityTypeIdentifierStepCount", "2024-05-02 09:00:00 +0800", 12));

    auto first = store.ingestDetailed(withRecords(records));
    EXPECT_TRUE(first.result.ok);
    EXPECT_EQ(first.result.records_seen, 11);
    EXPECT_EQ(first.result.records_new, 11);
    EXPECT_EQ(first.result.records_dup, 0);
    // Keys of seen drop the HealthKit identifier prefix, so HeartRate stands for
    // HKQuantityTypeIdentifierHeartRate.
    EXPECT_EQ(first.seen,
              (std::map<std::string, std::int64_t>{{"HeartRate", 10}, {"StepCount", 1}}));
    std::string after = snapshot();

    auto second = store.ingestDetailed(withRecords(records));
    EXPECT_EQ(second.result.records_new, 0);
    EXPECT_EQ(second.result.records_dup, 11);
    EXPECT_EQ(second.seen, first.seen);
    EXPECT_EQ(snapshot(), after);
    EXPECT_EQ(column("SELECT type || ' ' || n || ' ' || last FROM stat_types ORDER BY type"),
              (std::vector<std::string>{"HeartRate 10 2024-05-01 07:09:00 +0800",
                                        "StepCount 1 2024-05-02 09:00:00 +0800"}));
    EXPECT_EQ(column("SELECT source_name || ' ' || n FROM stat_sources ORDER BY 1"),
              (std::vector<std::string>{"Phone 5", "Watch 6"}));
}

// Each case changes one field of an otherwise identical pair, and the pair must never collapse,
// whether it arrives in one batch or across two uploads.
TEST_F(Ingest, RecordsThatDifferInOneKeyFieldAreAllStored)
{
    struct Case
    {
        const char *field;
        std::function<void(WireRecord &)> change;
    };
    const std::vector<Case> cases = {
        {"source", [](WireRecord &r) { r.source = "Phone"; }},
        {"start", [](WireRecord &r) { r.start = "2024-05-01 07:00:30 +0800"; }},
        {"end", [](WireRecord &r) { r.end = "2024-05-01 07:01:00 +0800"; }},
        {"value", [](WireRecord &r) { r.num = 71; }},
    };
    // Each case makes its own two temp-dir stores, so nothing carries over from the previous case
    // or from the fixture's store.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        WireRecord base = heartRate(0, 70);
        WireRecord other = base;
        c.change(other);
        // in one batch
        test::TempDir one;
        HealthStore together{one / "health.db", true, nullptr, false};
        EXPECT_EQ(together.ingestDetailed(withRecords({base, other})).result.records_new, 2);
        EXPECT_EQ(together.count("records"), 2);
        // and in two
        test::TempDir two;
        HealthStore apart{two / "health.db", true, nullptr, false};
        apart.ingestDetailed(withRecords({base}));
        EXPECT_EQ(apart.ingestDetailed(withRecords({other})).result.records_new, 1);
        EXPECT_EQ(apart.count("records"), 2);
    }
}

// Two 5001-character texts differ only in their last character. Both must be kept, so
// deduplication compares the whole text across batches, not a prefix. num is cleared so the text
// is the only difference.
TEST_F(Ingest, LongTextValuesAreToldApartWholeAcrossBatches)
{
    WireRecord base = heartRate(0, 70);
    base.num.reset();
    base.value = std::string(5000, 'a') + "1";
    WireRecord other = base;
    other.value = std::string(5000, 'a') + "2";
    EXPECT_EQ(store.ingestDetailed(withRecords({base})).result.records_new, 1);
    const IngestResult again = store.ingestDetailed(withRecords({base, other})).result;
    EXPECT_EQ(again.records_new, 1);
    EXPECT_EQ(again.records_dup, 1);
    EXPECT_EQ(store.count("records"), 2);
}

// Two values that reduce to the same stored figure are one record. Starts that are blank or
// missing are dropped without being counted new or duplicate, and padding around a stamp is
// trimmed before it becomes part of the key.
TEST_F(Ingest, RecordKeysTruncateNumbersAndTrimStamps)
{
    WireRecord precise = heartRate(1, 72.123456789);
    WireRecord rounded = heartRate(1, 72.12349);
    WireRecord blank = heartRate(2, 80);
    // Only whitespace, including the ideographic space U+3000, so the record counts as having no
    // start and is left out like noStart.
    blank.start = " \t\u3000";
    WireRecord noStart = heartRate(3, 80);
    noStart.start.reset();
    // No-break space in front and a tab behind must both be stripped. The record also has no
    // source and no numeric value, to see what defaults the store writes.
    WireRecord padded = record("HKCategoryTypeIdentifierSleepAnalysis",
                               "\u00a0 2024-05-01 23:00:00 +0800\t", std::nullopt);
    padded.value = "HKCategoryValueSleepAnalysisAsleepCore";
    padded.source.reset();

    // Of five records seen, two are dropped for their start, precise is new, rounded duplicates it
    // and padded is new: that gives 2 new and 1 duplicate. seen counts only the three kept.
    auto out = store.ingestDetailed(withRecords({precise, rounded, blank, noStart, padded}));
    EXPECT_EQ(out.result.records_seen, 5);
    EXPECT_EQ(out.result.records_new, 2);
    EXPECT_EQ(out.result.records_dup, 1);
    EXPECT_EQ(out.seen,
              (std::map<std::string, std::int64_t>{{"HeartRate", 2}, {"SleepAnalysis", 1}}));
    // Both "72.123457" and "72.123490" end up stored as 72.1235, in the value text and in
    // value_num alike.
    EXPECT_EQ(one("SELECT value || ' ' || value_num FROM records WHERE type='HeartRate'"),
              "72.1235 72.1235");
    // start_day is the stamp's first ten characters. End and creation fall back to the start, and
    // a missing source leaves source_name and device empty rather than NULL.
    EXPECT_EQ(one("SELECT start_date || '|' || start_day || '|' || end_date || '|' || "
                  "creation_date || '|' || source_name || '|' || device || '|' || "
                  "coalesce(value_num, 'NULL') FROM records WHERE type='SleepAnalysis'"),
              "2024-05-01 23:00:00 +0800|2024-05-01|2024-05-01 23:00:00 +0800|"
              "2024-05-01 23:00:00 +0800|||NULL");

    // Sent later with the rounded value only: still the same record.
    auto again = store.ingestDetailed(withRecords({rounded}));
    // A new upload holding only the rounded twin still meets the row stored from the precise
    // value, so the key survives across batches.
    EXPECT_EQ(again.result.records_dup, 1);
}

// A stored name with a no-break space and a received one with a plain space are different sources.
// Both are stored, and the batch carries one warning even though the new spelling arrives twice.
TEST_F(Ingest, SourceRenamedByWhiteSpaceIsStoredAndWarnedAbout)
{
    store.ingestDetailed(withRecords({heartRate(1, 70, "Anna\u00a0Watch")}));
    WireRecord renamed = heartRate(2, 71, "Anna Watch");
    auto out = store.ingestDetailed(withRecords({renamed, renamed}));
    EXPECT_EQ(out.result.records_new, 1);
    EXPECT_EQ(out.result.records_dup, 1);
    ASSERT_EQ(out.result.warnings.size(), 1u);
    EXPECT_EQ(out.result.warnings[0],
              "source_name 疑似被规范化:收到 \"Anna Watch\",库里是 \"Anna\\u{a0}Watch\""
              "(差异在空白字符,NBSP 可能被替换成了普通空格)");
    // Both spellings are stored now, so sending it again is a plain duplicate.
    auto repeat = store.ingestDetailed(withRecords({renamed}));
    EXPECT_EQ(repeat.result.records_dup, 1);
    EXPECT_TRUE(repeat.result.warnings.empty());
}

// The no-break spelling's latest record starts at 07:03 and the thin-space one's at 07:02, so the
// warning must name the no-break spelling even though both resemble "A W".
TEST_F(Ingest, WarningNamesTheStoredSpellingWhoseLatestRecordStartsLast)
{
    store.ingestDetailed(withRecords({heartRate(1, 70, "A\u00a0W"), heartRate(2, 70, "A\u2009W"),
                                      heartRate(3, 70, "A\u00a0W")}));
    auto out = store.ingestDetailed(withRecords({heartRate(4, 70, "A W")}));
    ASSERT_EQ(out.result.warnings.size(), 1u);
    EXPECT_NE(out.result.warnings[0].find("库里是 \"A\\u{a0}W\""), std::string::npos)
        << out.result.warnings[0];
}

// The planted row matches the record that is sent later but carries start_day 'elsewhere'. A
// search by day cannot find it, yet the upload may not store a second copy. Such a row must count
// as neither new nor duplicate and leave the counters untouched.
TEST_F(Ingest, RowKnownOnlyToTheUniqueKeyIsNeitherNewNorDuplicate)
{
    store.exec("INSERT INTO records (type, source_name, device, unit, start_date, start_day, "
               "end_date, creation_date, value, value_num) VALUES ('HeartRate', 'Watch', '', '', "
               "'2024-05-01 07:01:00 +0800', 'elsewhere', '2024-05-01 07:01:00 +0800', '', "
               "'70', 70)");
    auto out = store.ingestDetailed(withRecords({heartRate(1, 70)}));
    EXPECT_EQ(out.result.records_new, 0);
    EXPECT_EQ(out.result.records_dup, 0);
    EXPECT_EQ(store.count("stat_types"), 0);

    // Among many new records, written many to a statement, only that one is left out.
    std::vector<WireRecord> batch;
    // Seventy records one second apart, from 07:00:00 to 07:01:09. Record i=40 falls on 07:00:40
    // with value 100, the one the planted row shadows.
    for (int i = 0; i < 70; ++i) {
        char start[64];
        std::snprintf(start, sizeof start, "2024-05-02 07:%02d:%02d +0800", i / 60, i % 60);
        batch.push_back(record("HKQuantityTypeIdentifierHeartRate", start, 60 + i));
        batch.back().end = batch.back().start;
    }
    store.exec("INSERT INTO records (type, source_name, device, unit, start_date, start_day, "
               "end_date, creation_date, value, value_num) VALUES ('HeartRate', 'Watch', '', '', "
               "'2024-05-02 07:00:40 +0800', 'elsewhere', '2024-05-02 07:00:40 +0800', '', "
               "'100', 100)");
    // The conflict removes only that row from a multi-row insert: 69 are new, and the day holds
    // the neighbours 99 and 101 but not 100.
    out = store.ingestDetailed(withRecords(batch));
    EXPECT_EQ(out.result.records_new, 69);
    EXPECT_EQ(out.result.records_dup, 0);
    EXPECT_EQ(one("SELECT n FROM stat_types WHERE type='HeartRate'"), "69");
    EXPECT_EQ(one("SELECT COUNT(*) FROM records WHERE start_day='2024-05-02'"), "69");
    EXPECT_EQ(one("SELECT group_concat(value, ',') FROM (SELECT value FROM records WHERE "
                  "start_day='2024-05-02' AND value_num BETWEEN 99 AND 101 ORDER BY value_num)"),
              "99,101");
}

namespace
{

// What a batch is answered about one day, however its stored rows are known: read whole when the
// day holds no more than the batch brings, looked up one at a time when it holds more, and read
// whole again where the counters that the look-ups need are not built yet.
struct DayCase
{
    // Label shown in the failure trace, together with the way the day was read.
    const char *what;
    // Runs before the batch to put rows in the store, through a normal upload or through storeRow.
    std::function<void(HealthStore &)> before;
    std::vector<WireRecord> batch;
    std::int64_t added, duplicates;
    std::vector<std::string> warnings;
    // Optional extra assertions run against the store after the batch.
    std::function<void(HealthStore &)> check = {};
};

// Writes a row directly with SQL, bypassing ingest, so tests can plant NULLs or a start_day that
// the upload path would not produce.
void storeRow(HealthStore &store, const std::string &values)
{
    store.exec("INSERT INTO records (type, source_name, device, unit, start_date, start_day, "
               "end_date, creation_date, value, value_num) VALUES (" +
               values + ")");
}

// The caller passes both names already quoted and escaped, so the helper only supplies the fixed
// text around them.
std::string respelledWarning(const std::string &received, const std::string &stored)
{
    return "source_name 疑似被规范化:收到 " + received + ",库里是 " + stored +
           "(差异在空白字符,NBSP 可能被替换成了普通空格)";
}

WireRecord sourceless(WireRecord r)
{
    r.source.reset();
    return r;
}

// Unlike the fixture's one, reads only the first row and gives "none" when there is no row at all.
std::string scalar(HealthStore &store, const std::string &sql)
{
    auto stmt = store.prepare(sql);
    return stmt.step() ? (stmt.isNull(0) ? "NULL" : std::string(stmt.text(0))) : "none";
}

} // namespace

// Each case runs three times: on a bare store, on one padded so the day's rows are looked up, and
// padded with the counters wiped. The expected counts and warnings must be the same every time.
TEST(IngestDay, AnswersAreTheSameWhetherTheDaysRowsAreReadOrLookedUp)
{
    auto upload = [](HealthStore &store, std::vector<WireRecord> records) {
        store.ingestDetailed(withRecords(std::move(records)));
    };
    // No numeric value and an end of a single blank. In one case this must match a stored row
    // whose end and value are both NULL.
    WireRecord blankEnd =
        record("HKQuantityTypeIdentifierHeartRate", "2024-05-01 07:01:00 +0800", std::nullopt);
    blankEnd.end = " ";
    // A no-break spelling of "C W" stored on 2024-05-02. The batch later sends "C W" on
    // 2024-05-01, and no warning is expected for it, so spellings are compared only within the
    // same day.
    WireRecord otherDay = heartRate(1, 70, "C\u00a0W");
    otherDay.start = otherDay.end = "2024-05-02 07:01:00 +0800";
    // Enough later records of a stored spelling that they are in the table before another comes.
    std::vector<WireRecord> respelledLater;
    // Thirty-five more records of the stored no-break A spelling, then four names at 07:45. That
    // gives 35 + 4 = 39 new. Only "A W" warns: the B spellings arrive together in this batch, and
    // C exists only on another day.
    for (int minute = 10; minute < 45; ++minute)
        respelledLater.push_back(heartRate(minute, 70, "A\u00a0W"));
    for (const char *source : {"A W", "B W", "B\u00a0W", "C W"})
        respelledLater.push_back(heartRate(45, 70, source));
    // Names longer than keys hold whole, alike but for their last characters.
    const std::string longName(300, 'x');
    // A step count at 07:01 with the given amount, so per-source daily totals can be checked in
    // stat_daily.
    auto steps = [](const std::string &source, double n) {
        WireRecord r = heartRate(1, n, source);
        r.type = "HKQuantityTypeIdentifierStepCount";
        return r;
    };
    const std::vector<DayCase> cases = {
        {"sent again, twice, beside a new one",
         [&](HealthStore &s) { upload(s, {heartRate(1, 70)}); },
         {heartRate(1, 70), heartRate(1, 70), heartRate(2, 71)},
         1,
         2,
         {}},
        {"an older writer's NULL source",
         [](HealthStore &s) {
             // An older row with a NULL source must match a record sent with no source at all.
             storeRow(s, "'HeartRate', NULL, '', '', '2024-05-01 07:01:00 +0800', '2024-05-01', "
                         "'2024-05-01 07:01:00 +0800', '', '70', 70");
         },
         {sourceless(heartRate(1, 70))},
         0,
         1,
         {}},
        {"an older writer's value text, NULL end and NULL value",
         [](HealthStore &s) {
             // The first row keeps full-precision text and number and must match 72.12349 sent
             // now. The second, with NULL end and value, must match blankEnd.
             storeRow(s, "'HeartRate', 'Watch', '', '', '2024-05-01 07:01:00 +0800', "
                         "'2024-05-01', '2024-05-01 07:01:00 +0800', '', '72.123456789', "
                         "72.123456789");
             storeRow(s, "'HeartRate', 'Watch', '', '', '2024-05-01 07:01:00 +0800', "
                         "'2024-05-01', NULL, '', NULL, NULL");
         },
         {heartRate(1, 72.12349), blankEnd},
         0,
         2,
         {}},
        {"known to the unique key under another day",
         [](HealthStore &s) {
             storeRow(s, "'HeartRate', 'Watch', '', '', '2024-05-01 07:01:00 +0800', "
                         "'elsewhere', '2024-05-01 07:01:00 +0800', '', '70', 70");
         },
         {heartRate(1, 70)},
         0,
         0,
         {}},
        {"a no-break space become a blank",
         [&](HealthStore &s) { upload(s, {heartRate(1, 70, "Anna\u00a0Watch")}); },
         {heartRate(2, 71, "Anna Watch"), heartRate(3, 71, "Anna Watch")},
         2,
         0,
         {respelledWarning("\"Anna Watch\"", "\"Anna\\u{a0}Watch\"")}},
        {"a blank become a thin space",
         [&](HealthStore &s) { upload(s, {heartRate(1, 70, "Anna Watch")}); },
         {heartRate(2, 71, "Anna\u2009Watch")},
         1,
         0,
         {respelledWarning("\"Anna\\u{2009}Watch\"", "\"Anna Watch\"")}},
        {"of spellings alike, the one whose latest record starts last, then the greater",
         [&](HealthStore &s) {
             // The A spellings resolve as in the previous test, thin space at 07:09. The B
             // spellings both start at 07:05, and the expected warning names the thin-space one.
             upload(s, {heartRate(5, 70, "A\u00a0W"), heartRate(9, 70, "A\u2009W"),
                        heartRate(1, 70, "A\u00a0W"), heartRate(5, 70, "B\u00a0W"),
                        heartRate(5, 70, "B\u2009W")});
         },
         {heartRate(3, 70, "A W"), heartRate(3, 70, "B W")},
         2,
         0,
         {respelledWarning("\"A W\"", "\"A\\u{2009}W\""),
          respelledWarning("\"B W\"", "\"B\\u{2009}W\"")}},
        {"spellings alike as stored before the batch, not by it or on another day",
         [&](HealthStore &s) {
             // Only rows present before the batch count as stored spellings. The 35 no-break
             // records in the batch itself do not change which A spelling the warning names.
             upload(s, {heartRate(5, 70, "A\u00a0W"), heartRate(9, 70, "A\u2009W"), otherDay});
         },
         respelledLater,
         39,
         0,
         {respelledWarning("\"A W\"", "\"A\\u{2009}W\"")}},
        {"a name of white space alone, and none",
         [&](HealthStore &s) { upload(s, {heartRate(1, 70, " \u00a0")}); },
         {sourceless(heartRate(2, 70))},
         1,
         0,
         {respelledWarning("\"\"", "\" \\u{a0}\"")}},
        {"long names sent again beside one that differs at its end, and counted",
         [&](HealthStore &s) {
             // The same long name stored as heart rate and as steps. The batch repeats the heart
             // rate (1 duplicate) and adds a heart rate and steps under a name differing only in
             // its last character (2 new).
             upload(s, {heartRate(1, 70, longName + "1"), steps(longName + "1", 5)});
         },
         {heartRate(1, 70, longName + "1"), heartRate(1, 70, longName + "2"),
          steps(longName + "2", 10)},
         2,
         1,
         {},
         [](HealthStore &s) {
             // substr from position 300 of a 301-character name yields the final x and the digit,
             // so "x1 5.0, x2 10.0" shows each long name kept its own daily step total.
             EXPECT_EQ(scalar(s, "SELECT group_concat(substr(source_name, 300) || ' ' || total, "
                                 "', ') FROM (SELECT * FROM stat_daily WHERE type = 'StepCount' "
                                 "ORDER BY source_name)"),
                       "x1 5.0, x2 10.0");
         }},
        {"a long name respelled",
         [&](HealthStore &s) { upload(s, {heartRate(1, 70, longName + "\u00a0W")}); },
         {heartRate(2, 70, longName + " W")},
         1,
         0,
         {respelledWarning("\"" + longName + " W\"", "\"" + longName + "\\u{a0}W\"")}},
        {"a short name spelled as a long one's digest",
         [&](HealthStore &s) { upload(s, {heartRate(1, 70, longName)}); },
         {heartRate(1, 70, "\x02" + crypto::sha256(longName))},
         1,
         0,
         {}},
        {"what an open import stored, sent twice",
         [](HealthStore &s) {
             // beginImport returns the run id; the two records stored under it belong to that open
             // import rather than to an upload.
             const std::int64_t run = s.beginImport();
             s.ingestDetailed(withRecords({heartRate(1, 70), heartRate(2, 70)}), std::nullopt, run);
         },
         {heartRate(1, 70), heartRate(1, 70)},
         0,
         2,
         {},
         [](HealthStore &s) {
             // Ordered by start, minute 1 now shows no run, because the upload took it over, while
             // minute 2 still belongs to run 1. import_claims records one row for that take-over.
             EXPECT_EQ(scalar(s, "SELECT group_concat(coalesce(import_run, 'upload'), ' ') FROM "
                                 "(SELECT import_run FROM records WHERE source_name = 'Watch' "
                                 "ORDER BY start_date)"),
                       "upload 1");
             EXPECT_EQ(scalar(s, "SELECT records FROM import_claims"), "1");
         }},
    };
    // read: the day is read whole. lookedUp: the day holds more rows than the batch, so rows are
    // looked up one at a time. unbuiltCounters: the same, but the counters that the look-ups need
    // are missing.
    enum class Way
    {
        read,
        lookedUp,
        unbuiltCounters,
    };
    for (const DayCase &c : cases) {
        for (Way way : {Way::read, Way::lookedUp, Way::unbuiltCounters}) {
            SCOPED_TRACE(std::string(c.what) + (way == Way::read       ? ", read"
                                                : way == Way::lookedUp ? ", looked up"
                                                                       : ", counters unbuilt"));
            test::TempDir dir;
            HealthStore store(dir / "health.db", true, nullptr, false);
            // Sixty rows from 09:00 to 09:59 under the source Padding. They meet no case's 07:xx
            // records and resemble no case's spelling, so they change only how the day is read.
            if (way != Way::read) {
                // More rows of the day than any batch here brings.
                std::vector<WireRecord> padding;
                for (int i = 0; i < 60; ++i) {
                    WireRecord r = heartRate(0, 60 + i, "Padding");
                    r.start = r.end = "2024-05-01 09:" + std::to_string(i / 10) +
                                      std::to_string(i % 10) + ":00 +0800";
                    padding.push_back(r);
                }
                upload(store, padding);
            }
            c.before(store);
            // As a database from before the counters has them: the stored names unknown to them.
            if (way == Way::unbuiltCounters)
                store.exec("DELETE FROM stat_meta WHERE k = 'built'; DELETE FROM stat_sources");
            // A ledger is passed so each run also writes an imports row, the same path the other
            // uploads in this file take.
            const IngestResult got =
                store.ingestDetailed(withRecords(c.batch), IngestLedger{"Cindervale/phone", 1})
                    .result;
            EXPECT_EQ(got.records_new, c.added);
            EXPECT_EQ(got.records_dup, c.duplicates);
            EXPECT_EQ(got.warnings, c.warnings);
            if (c.check)
                c.check(store);
        }
    }
}

// Counts the statements' steps inside SQLite: what a batch costs, without a clock.
class WorkCount
{
public:
    // SQLite calls tick every 100 virtual-machine instructions on this connection, so the count
    // grows with the work done, not with elapsed time.
    explicit WorkCount(HealthStore &store) : m_db(store.db().handle())
    {
        sqlite3_progress_handler(m_db, 100, &WorkCount::tick, &m_ticks);
    }
    // Removes the handler before m_ticks goes away; the handler holds its address, which is also
    // why the class cannot be copied.
    ~WorkCount() { sqlite3_progress_handler(m_db, 0, nullptr, nullptr); }
    WorkCount(const WorkCount &) = delete;
    WorkCount &operator=(const WorkCount &) = delete;
    long ticks() const { return m_ticks; }

private:
    // Returning 0 lets the statement continue; a non-zero return would make SQLite interrupt it.
    static int tick(void *ticks)
    {
        ++*static_cast<long *>(ticks);
        return 0;
    }
    sqlite3 *m_db;
    long m_ticks = 0;
};

// For each batch shape, 20 records are sent into a day holding 300 rows and then one holding 3000.
// The work counted must stay under 1.5 times as much, so the cost follows the batch, not the
// stored day.
TEST(IngestDay, ABatchCostsWhatItBringsHoweverMuchItsDayHolds)
{
    // Record `i` of a day, a second apart, from `source`.
    auto at = [](int i, const std::string &source) {
        // Seconds since midnight become the stamp: i=3725 prints "01:02:05". Values cycle from 60
        // to 109.
        WireRecord r = heartRate(0, 60 + i % 50, source);
        char start[64];
        std::snprintf(start, sizeof start, "2024-05-01 %02d:%02d:%02d +0800", i / 3600, i / 60 % 60,
                      i % 60);
        r.start = r.end = start;
        return r;
    };
    struct Shape
    {
        const char *what;
        std::function<WireRecord(int)> stored;
        std::function<WireRecord(int held, int i)> sent;
    };
    // New records start after the stored ones. Repeats take every (held/20)-th stored record: for
    // 300, seconds 0, 15, up to 285. The last two shapes give every record its own source, either
    // unseen or a plain-space spelling of a stored no-break name.
    const std::vector<Shape> shapes = {
        {"new records of one source", [&](int i) { return at(i, "Phone"); },
         [&](int held, int i) { return at(held + i, "Phone"); }},
        {"records sent again", [&](int i) { return at(i, "Phone"); },
         [&](int held, int i) { return at(held / 20 * i, "Phone"); }},
        {"a source each", [&](int i) { return at(i, "Source " + std::to_string(i)); },
         [&](int held, int i) { return at(held + i, "Source " + std::to_string(held + i)); }},
        {"a spelling each, respelled",
         [&](int i) { return at(i, "Source\u00a0" + std::to_string(i)); },
         [&](int held, int i) { return at(held + i, "Source " + std::to_string(held / 20 * i)); }},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::vector<long> ticks;
        for (int held : {300, 3000}) {
            test::TempDir dir;
            HealthStore store(dir / "health.db", true, nullptr, false);
            std::vector<WireRecord> day, batch;
            for (int i = 0; i < held; ++i)
                day.push_back(shape.stored(i));
            store.ingestDetailed(withRecords(day));
            for (int i = 0; i < 20; ++i)
                batch.push_back(shape.sent(held, i));
            // Created only after the day is stored and the batch built, so the count covers the
            // measured upload alone.
            WorkCount work(store);
            const IngestResult got = store.ingestDetailed(withRecords(batch)).result;
            // Each of the 20 records must be counted exactly once, new or duplicate, whichever
            // shape is sent.
            EXPECT_EQ(got.records_new + got.records_dup, 20);
            ticks.push_back(work.ticks());
        }
        // Ten times the day costs a batch a little more in the depth of its indexes alone.
        EXPECT_LT(static_cast<double>(ticks[1]), 1.5 * static_cast<double>(ticks[0]))
            << ticks[0] << " " << ticks[1];
    }
}

namespace
{

// Hands a batch over a few records at a time, as a large upload is, and scrambles each part's
// texts once the next is asked for: the store may keep nothing of a part past that.
class ScramblingFeed : public RecordFeed
{
public:
    // Copies the records into consecutive parts of partSize, the last part possibly shorter: 100
    // records in parts of 7 make 14 full parts and one of 2. The caller's vector is never altered.
    ScramblingFeed(const std::vector<WireRecord> &records, std::size_t partSize)
    {
        for (std::size_t at = 0; at < records.size(); at += partSize)
            m_parts.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(at),
                                 records.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(records.size(), at + partSize)));
    }
    // Before handing out part k, overwrites every character of the text fields of part k−1 with
    // '~'. The first call scrambles nothing, and nullptr follows the last part.
    const std::vector<WireRecord> *next() override
    {
        if (m_next > 0)
            for (WireRecord &r : m_parts[m_next - 1])
                for (std::optional<std::string> *text :
                     {&r.type, &r.source, &r.unit, &r.start, &r.end, &r.value})
                    if (*text)
                        std::fill((*text)->begin(), (*text)->end(), '~');
        return m_next < m_parts.size() ? &m_parts[m_next++] : nullptr;
    }

private:
    std::vector<std::vector<WireRecord>> m_parts;
    std::size_t m_next = 0;
};

} // namespace

// The same batch goes to one store whole and to another in scrambled parts of 7, after the same
// earlier rows. The results, seen counts and every table row must match, so the store must copy
// whatever it needs from each part before asking for the next.
TEST_F(Ingest, RecordsHandedOverInPartsThatGoOnceStoredAreStoredAsOneBatchWouldBe)
{
    // Days and types spanning parts, two sources and a respelled one, repeats across parts,
    // summed and value-counted types, and rows stored before.
    std::vector<WireRecord> before, batch;
    // i/40 spreads the records over three days, every third is steps, every fourth is Phone, every
    // tenth was stored before, and every ninth is sent twice. That adds 10 repeats, for 100
    // records in all.
    for (int i = 0; i < 90; ++i) {
        char start[64];
        std::snprintf(start, sizeof start, "2024-05-0%d 07:%02d:00 +0800", 1 + i / 40, i % 40);
        const bool steps = i % 3 == 0;
        WireRecord r = record(steps ? "HKQuantityTypeIdentifierStepCount"
                                    : "HKQuantityTypeIdentifierHeartRate",
                              start, 60 + i % 7, i % 4 == 0 ? "Phone" : "Anna Watch");
        r.end = r.start;
        if (i % 10 == 0)
            before.push_back(r);
        batch.push_back(r);
        if (i % 9 == 0)
            batch.push_back(r);
    }
    // A no-break spelling on day three. The batch sends "Anna Watch" that day, so at least one
    // warning is expected in both stores.
    before.push_back(record("HKQuantityTypeIdentifierHeartRate", "2024-05-03 06:00:00 +0800", 61,
                            "Anna\u00a0Watch"));
    const IngestLedger ledger{"Cindervale/phone", 1234};

    test::TempDir otherDir;
    HealthStore whole{otherDir / "health.db", true, nullptr, false};
    whole.ingestDetailed(withRecords(before));
    const IngestOutcome expected = whole.ingestDetailed(withRecords(batch), ledger);

    store.ingestDetailed(withRecords(before));
    ScramblingFeed parts(batch, 7);
    // This overload pulls records from the feed, takes the other sections from the empty payload,
    // and asks the callback for the ledger.
    const IngestOutcome got = store.ingestDetailed(parts, IngestPayload{}, [&] { return ledger; });

    EXPECT_EQ(nlohmann::json(got.result), nlohmann::json(expected.result));
    EXPECT_EQ(got.seen, expected.seen);
    EXPECT_FALSE(got.result.warnings.empty());
    auto rows = [](HealthStore &db) {
        auto all = test::everyRow(db.db());
        for (std::string &row : all["imports"])
            row.erase(0, row.find(" | ", row.find(" | ") + 3)); // the id and the time written
        return all;
    };
    EXPECT_EQ(rows(store), rows(whole));
}

// The imports row records the ledger's file and byte count, one count per section and a JSON map
// of type counts. An empty upload still writes a row, and noteImport writes one without any
// upload.
TEST_F(Ingest, LedgerRowCarriesTheSourceBytesCountsAndTypes)
{
    IngestPayload p = withRecords({heartRate(1, 70), heartRate(2, 71)});
    WireWorkout w;
    w.activity_type = "Walking";
    w.start = "2024-05-01 07:00:00 +0800";
    p.workouts = std::vector<WireWorkout>{w};
    store.ingestDetailed(p, IngestLedger{"Cindervale/phone-1", 1234});
    // The counts are concatenated without separators: 2 records, 1 workout and 0 of the rest read
    // "21000".
    EXPECT_EQ(one("SELECT source_file || '|' || source_bytes || '|' || n_records || n_workouts || "
                  "n_summary || n_ecg || n_routes || '|' || types FROM imports"),
              "Cindervale/phone-1|1234|21000|{\"HeartRate\":2,\"workouts\":1}");
    // Only the shape of imported_at is checked: date, time and a signed four-digit offset.
    EXPECT_EQ(one("SELECT imported_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                  "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [+-][0-9][0-9][0-9][0-9]' FROM imports"),
              "1");

    // Nothing is sent, yet id 2 exists with every count 0 and an empty types map.
    store.ingestDetailed(IngestPayload{}, IngestLedger{"Cindervale/?", 2});
    EXPECT_EQ(one("SELECT n_records || n_workouts || n_summary || n_ecg || n_routes || types "
                  "FROM imports WHERE id=2"),
              "00000{}");

    // An archive import notes its totals on its own, outside any upload's transaction.
    IngestResult totals;
    totals.records_new = 7;
    totals.ecg_new = 1;
    store.noteImport("export.zip", 4096, totals, {{"StepCount", 7}, {"ecg", 1}});
    EXPECT_EQ(
        one("SELECT source_file || '|' || source_bytes || '|' || n_records || n_ecg || '|' || "
            "types FROM imports WHERE id=3"),
        "export.zip|4096|71|{\"StepCount\":7,\"ecg\":1}");
}

// A workout sent again with the same key replaces the stored one and is not new. An attached
// humidity reading is stored as JSON and takes the place of humidity_pct.
TEST_F(Ingest, WorkoutsAreReplacedOnTheSameKeyWithTheirHumidityReading)
{
    WireWorkout w;
    w.activity_type = "Running";
    w.source = "Watch";
    w.start = " 2024-05-01 07:00:00 +0800";
    w.end = "2024-05-01 07:40:00 +0800 ";
    w.distance_km = 5;
    w.indoor = false;
    w.humidity_pct = 40;
    IngestPayload p;
    p.workouts = std::vector<WireWorkout>{w};
    // The start carries a leading blank and the end a trailing one; only the start is stored
    // trimmed.
    EXPECT_EQ(store.ingestDetailed(p).result.workouts_new, 1);

    WorkoutHumidity reading;
    reading.raw_value = 150;
    reading.raw_unit = "%";
    reading.encoding = "healthkit_percent";
    reading.source_bundle_id = "com.apple.Workout";
    p.workouts->at(0).distance_km = 6;
    p.workouts->at(0).humidity = reading;
    // Same key, now with 6 km and a raw reading of 150 %. It is counted in seen, though not as
    // new, and humidity_pct becomes NULL even though 40 was sent.
    auto out = store.ingestDetailed(p);
    EXPECT_EQ(out.result.workouts_new, 0);
    EXPECT_EQ(out.seen.at("workouts"), 1);
    EXPECT_EQ(one("SELECT start_date || '|' || start_day || '|' || end_date || '|' || "
                  "distance_km || '|' || indoor || '|' || coalesce(humidity_pct, 'NULL') "
                  "FROM workouts"),
              "2024-05-01 07:00:00 +0800|2024-05-01|2024-05-01 07:40:00 +0800 |6.0|0|NULL");
    // The id is rebuilt from the trimmed start and the end exactly as sent, trailing blank
    // included, to find the humidity row.
    std::string id =
        workoutId("Running", "Watch", "2024-05-01 07:00:00 +0800", "2024-05-01 07:40:00 +0800 ");
    EXPECT_EQ(nlohmann::json::parse(
                  one("SELECT data FROM workout_humidity WHERE workout_id='" + id + "'")),
              nlohmann::json(reading));

    // A reading of 63 is stored as humidity_pct 63.0, and workout_humidity still holds a single
    // row for the workout.
    reading.raw_value = 63;
    p.workouts->at(0).humidity = reading;
    store.ingestDetailed(p);
    EXPECT_EQ(one("SELECT humidity_pct FROM workouts"), "63.0");
    EXPECT_EQ(store.count("workout_humidity"), 1);
}

// A day sent again replaces the stored one by date. An empty summary is skipped, the date is
// trimmed, and a missing energy unit reads as kcal.
TEST_F(Ingest, ActivityDaysAreReplacedByDate)
{
    WireActivitySummary day;
    day.date = "2024-05-01 ";
    day.active_energy = 300;
    IngestPayload p;
    p.activity_summary = std::vector<WireActivitySummary>{day, WireActivitySummary{}};
    EXPECT_EQ(store.ingestDetailed(p).result.summary_new, 1);
    p.activity_summary->at(0).active_energy = 350;
    EXPECT_EQ(store.ingestDetailed(p).result.summary_new, 0);
    EXPECT_EQ(one("SELECT date || '|' || active_energy || '|' || active_energy_unit FROM "
                  "activity_summary"),
              "2024-05-01|350.0|kcal");
}

// The recordings meant for 2024-05-01 must skip names already held by recordings of other days.
// One with an empty time and one with no samples are not stored.
TEST_F(Ingest, EcgFileNamesCountUpUntilFree)
{
    // A name the day's count would choose is already held by a recording of another day.
    store.exec("INSERT INTO ecg (file, recorded_at) VALUES ('ecg_2024-05-01.csv', "
               "'2024-04-30 10:00:00 +0800'), ('ecg_2024-05-01_1.csv', "
               "'2024-04-29 10:00:00 +0800')");
    IngestPayload p;
    p.ecg = std::vector<WireECG>{ecg("2024-05-01 08:00:00 +0800", 1000),
                                 ecg("2024-05-01 09:00:00 +0800", 3), ecg("", 3),
                                 ecg("2024-05-01 10:00:00 +0800", 0)};
    auto out = store.ingestDetailed(p);
    EXPECT_EQ(out.result.ecg_new, 2);
    // The day holds no recording yet, so the first name would be the bare one, which is taken, as
    // is _1, so it gets _2. The second then needs _3, since _2 is now taken as well.
    EXPECT_EQ(column("SELECT file FROM ecg WHERE recorded_at LIKE '2024-05-01%' ORDER BY id"),
              (std::vector<std::string>{"ecg_2024-05-01_2.csv", "ecg_2024-05-01_3.csv"}));
    // With no rate sent, 512 Hz applies, so 1000 samples last 1000/512 = 1.953125 s; the 1000 and
    // 3 samples stored make 1003 sample rows.
    EXPECT_EQ(one("SELECT sample_rate_hz || '|' || n_samples || '|' || duration_s || '|' || lead "
                  "|| '|' || unit FROM ecg WHERE file='ecg_2024-05-01_2.csv'"),
              "512.0|1000|1.953125|导联I|µV");
    EXPECT_EQ(store.count("ecg_samples"), 1003);
    EXPECT_EQ(store.ingestDetailed(p).result.ecg_new, 0); // same times: already stored
}

// After its indexes are dropped, reopening the existing database must recreate them. Each lookup's
// query plan must name its index, or else the lookup reads the whole table.
TEST_F(Ingest, RecordingsAndRoutesAreLookedUpByIndexesThatOlderDatabasesGainToo)
{
    // Without them every recording or route stored reads all the others: n of them cost n², an
    // import and an upload alike.
    store.exec("DROP INDEX ix_ecg_time; DROP INDEX ix_ecg_day; DROP INDEX ix_route_time; DROP "
               "INDEX ix_ecg_run; DROP INDEX ix_route_run");
    HealthStore reopened(dir / "member" / "health.db", false, nullptr, false);
    auto plan = [&](const std::string &sql) {
        // Column 3 of EXPLAIN QUERY PLAN holds the plan's detail text, where SQLite names an index
        // it searches with.
        auto stmt = reopened.prepare("EXPLAIN QUERY PLAN " + sql);
        std::string out;
        while (stmt.step())
            out += std::string(stmt.text(3)) + ";";
        return out;
    };
    struct Lookup
    {
        const char *sql, *index;
    };
    for (const Lookup &lookup :
         {Lookup{"SELECT 1 FROM ecg WHERE recorded_at=?", "ix_ecg_time"},
          Lookup{"SELECT COUNT(*) FROM ecg WHERE substr(recorded_at,1,10)=?", "ix_ecg_day"},
          Lookup{"SELECT 1 FROM routes WHERE start_time=?", "ix_route_time"},
          // an upload taking a route over from an open import
          Lookup{"SELECT id, import_run FROM routes WHERE start_time = ? AND import_run IS NOT "
                 "NULL",
                 "ix_route_time"},
          // a take-back finding what is left of its run
          Lookup{"SELECT id FROM ecg WHERE import_run = ?1 LIMIT 1", "ix_ecg_run"},
          Lookup{"SELECT id FROM routes WHERE import_run = ?1 LIMIT 1", "ix_route_run"}})
        EXPECT_NE(plan(lookup.sql).find(std::string("INDEX ") + lookup.index), std::string::npos)
            << lookup.sql << ": " << plan(lookup.sql);
}

// The suffix is the number of recordings already stored that day: none gives the bare name, one
// gives _1, two gives _2.
TEST_F(Ingest, EcgFilesOfOneDayAreNumberedByTheirCount)
{
    IngestPayload p;
    p.ecg = std::vector<WireECG>{ecg("2024-05-01 08:00:00 +0800", 2),
                                 ecg("2024-05-01 09:00:00 +0800", 2),
                                 ecg("2024-05-01 10:00:00 +0800", 2)};
    store.ingestDetailed(p);
    EXPECT_EQ(column("SELECT file FROM ecg ORDER BY id"),
              (std::vector<std::string>{"ecg_2024-05-01.csv", "ecg_2024-05-01_1.csv",
                                        "ecg_2024-05-01_2.csv"}));
}

// A repeated file name gets _2, _3 before any extension, or at the end when it has none. A route
// with no file is named from its day, the name defaults to the file, and the same start times sent
// again store nothing.
TEST_F(Ingest, RouteFileNamesGetDistinctNumbersWithOrWithoutGpx)
{
    IngestPayload p;
    p.routes = std::vector<WireRoute>{
        route("walk.gpx", "2024-05-01T07:00:00Z"), route("walk.gpx", "2024-05-01T08:00:00Z"),
        route("walk.gpx", "2024-05-01T09:00:00Z"), route("track", "2024-05-01T10:00:00Z"),
        route("track", "2024-05-01T11:00:00Z"),    route(std::nullopt, "2024-05-02T07:00:00Z")};
    EXPECT_EQ(store.ingestDetailed(p).result.routes_new, 6);
    EXPECT_EQ(column("SELECT file FROM routes ORDER BY id"),
              (std::vector<std::string>{"walk.gpx", "walk_2.gpx", "walk_3.gpx", "track", "track_2",
                                        "route_2024-05-02.gpx"}));
    EXPECT_EQ(one("SELECT name FROM routes WHERE file='track_2'"), "track_2");
    EXPECT_EQ(store.ingestDetailed(p).result.routes_new, 0);
}

TEST_F(Ingest, FileNamesOfOneDayOrOneNameFollowOnAcrossUploadsAndBesideAnotherWriter)
{
    // Each connection remembers the number it gave out last; another connection's names are
    // still skipped, so every name stays the count or the next free number.
    HealthStore other(dir / "member" / "health.db", false, nullptr, false);
    // The minute counter is shared by every upload, so each route and recording has its own start
    // and none is taken for a duplicate.
    int minute = 0;
    auto twoDigits = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    auto upload = [&](HealthStore &to, int routes, int recordings) {
        IngestPayload p;
        p.routes.emplace();
        p.ecg.emplace();
        for (int i = 0; i < routes; ++i, ++minute)
            p.routes->push_back(route("walk.gpx", "2024-05-01T07:" + twoDigits(minute) + ":00Z"));
        for (int i = 0; i < recordings; ++i, ++minute)
            p.ecg->push_back(ecg("2024-05-01 08:" + twoDigits(minute) + ":00 +0800", 2));
        to.ingestDetailed(p);
    };
    upload(store, 3, 2);
    upload(other, 2, 2);
    upload(store, 2, 1);
    upload(store, 1, 1);
    EXPECT_EQ(column("SELECT file FROM routes ORDER BY id"),
              (std::vector<std::string>{"walk.gpx", "walk_2.gpx", "walk_3.gpx", "walk_4.gpx",
                                        "walk_5.gpx", "walk_6.gpx", "walk_7.gpx", "walk_8.gpx"}));
    EXPECT_EQ(column("SELECT file FROM ecg ORDER BY id"),
              (std::vector<std::string>{"ecg_2024-05-01.csv", "ecg_2024-05-01_1.csv",
                                        "ecg_2024-05-01_2.csv", "ecg_2024-05-01_3.csv",
                                        "ecg_2024-05-01_4.csv", "ecg_2024-05-01_5.csv"}));
}

// Points without a latitude are dropped before any figure is computed, and a point without a time
// is kept but adds no duration. A route with no usable time is not stored: four are sent and three
// are new.
TEST_F(Ingest, RouteFiguresComeFromTheKeptPoints)
{
    WireRoute r;
    r.name = "Morning";
    WireRoutePoint noLat = point("2024-05-01T06:59:00Z", 0, 0);
    noLat.lat.reset();
    WireRoutePoint fast = point("2024-05-01T07:01:40Z", 0.001, 0, 14);
    fast.speed = 3.5;
    r.points = std::vector<WireRoutePoint>{noLat, point("2024-05-01T07:00:00Z", 0, 0, 10), fast,
                                           point(std::nullopt, 0.002, 0, 14.5)};
    WireRoute single = route("one.gpx", "2024-05-02T07:00:00Z");
    WireRoute fractional = route("frac.gpx", "2024-05-03T07:00:00.5Z");
    WireRoute untimed = route("none.gpx", "x");
    untimed.points->at(0).time.reset();
    IngestPayload p;
    p.routes = std::vector<WireRoute>{r, single, fractional, untimed};
    // The route whose only point is untimed, with start "x", is the one left out.
    EXPECT_EQ(store.ingestDetailed(p).result.routes_new, 3);

    auto stmt = store.prepare("SELECT n_points, distance_m, ele_gain_m, ele_min, ele_max, "
                              "duration_s, avg_speed_ms, max_speed_ms, end_time, file FROM routes "
                              "WHERE name='Morning'");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.integer(0), 3);
    // The three kept points step 0.001° of latitude twice, about 111.2 m each, for 222.39 m.
    EXPECT_NEAR(stmt.real(1), 222.39, 0.01);
    EXPECT_DOUBLE_EQ(stmt.real(2), 4); // the 0.5 m step is no climb
    EXPECT_DOUBLE_EQ(stmt.real(3), 10);
    EXPECT_DOUBLE_EQ(stmt.real(4), 14.5);
    EXPECT_DOUBLE_EQ(stmt.real(5), 0); // the last point has no time: the start time is the end
    // Zero duration leaves no average speed; the maximum comes from the speed sent with a point.
    EXPECT_TRUE(stmt.isNull(6));
    EXPECT_DOUBLE_EQ(stmt.real(7), 3.5);
    EXPECT_EQ(stmt.text(8), "2024-05-01T07:00:00Z");
    // The route sent no file, so it is named from the day of its first kept point.
    EXPECT_EQ(stmt.text(9), "route_2024-05-01.gpx");

    // A single point gives zero distance, climb and duration, and no average speed.
    EXPECT_EQ(one("SELECT distance_m || '|' || ele_gain_m || '|' || duration_s || '|' || "
                  "coalesce(avg_speed_ms, 'NULL') FROM routes WHERE file='one.gpx'"),
              "0.0|0.0|0.0|NULL");
    // A start with a fractional second leaves both duration and average speed NULL.
    EXPECT_EQ(one("SELECT coalesce(duration_s, 'NULL') || coalesce(avg_speed_ms, 'NULL') FROM "
                  "routes WHERE file='frac.gpx'"),
              "NULLNULL");
    // idx numbers only the kept points, so the point without a latitude has no row, and the
    // untimed last point keeps a NULL time.
    EXPECT_EQ(
        column("SELECT idx || ' ' || coalesce(time, 'NULL') FROM route_points WHERE "
               "route_id=(SELECT id FROM routes WHERE name='Morning') ORDER BY idx"),
        (std::vector<std::string>{"0 2024-05-01T07:00:00Z", "1 2024-05-01T07:01:40Z", "2 NULL"}));
}

// Each figure derived from these values overflows a double and is stored as NULL, while the values
// as sent are still stored and counted new.
TEST_F(Ingest, ValuesWhoseDerivedFiguresOverflowAreStoredAsSent)
{
    // A sound level this loud is finite, though its energy is not; readers skip such values.
    WireRecord loud = record("HKQuantityTypeIdentifierEnvironmentalAudioExposure",
                             "2024-05-01 07:00:00 +0800", 1e308);
    WireECG slow = ecg("2024-05-01 08:00:00 +0800", 4);
    // Four samples at 1e-310 Hz would last about 4e310 s, beyond a double's range, so duration_s
    // is NULL.
    slow.sample_rate_hz = 1e-310;
    WireRoute steep;
    // The climb from −1.7e308 to 1.7e308 would be 3.4e308, beyond a double's range, so ele_gain_m
    // is NULL while ele_max keeps 1.7e308.
    steep.points = std::vector<WireRoutePoint>{point("2024-05-01T07:00:00Z", 0, 0, -1.7e308),
                                               point("2024-05-01T07:00:10Z", 0, 0, 1.7e308)};
    IngestPayload p = withRecords({loud});
    p.ecg = std::vector<WireECG>{slow};
    p.routes = std::vector<WireRoute>{steep};
    auto out = store.ingestDetailed(p);
    EXPECT_EQ(out.result.records_new, 1);
    EXPECT_EQ(out.result.ecg_new, 1);
    EXPECT_EQ(out.result.routes_new, 1);
    EXPECT_EQ(one("SELECT value || ' ' || value_num FROM records"), "1e+308 1.0e+308");
    EXPECT_EQ(one("SELECT coalesce(duration_s, 'NULL') FROM ecg"), "NULL");
    EXPECT_EQ(one("SELECT coalesce(ele_gain_m, 'NULL') || ' ' || ele_max FROM routes"),
              "NULL 1.7e+308");
}

// An upload that touches every section fails on its last route point. Nothing it wrote may remain,
// not even its ledger row, and the same connection must accept the upload once the failing point
// is gone.
TEST_F(Ingest, FailureHalfWayLeavesTheDatabaseAsItWas)
{
    store.ingestDetailed(withRecords({heartRate(0, 50)}), IngestLedger{"Cindervale/p", 1});
    // The trigger aborts only inserts of a point with latitude 99, so every write before that
    // point succeeds first and must then be undone.
    store.exec("CREATE TRIGGER boom BEFORE INSERT ON route_points WHEN NEW.lat = 99 "
               "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    std::string before = snapshot();

    IngestPayload p;
    std::vector<WireRecord> records;
    for (int m = 1; m < 30; ++m)
        records.push_back(heartRate(m, 60 + m));
    p.records = records;
    WireWorkout w;
    w.start = "2024-05-01 07:00:00 +0800";
    p.workouts = std::vector<WireWorkout>{w};
    WireActivitySummary day;
    day.date = "2024-05-01";
    p.activity_summary = std::vector<WireActivitySummary>{day};
    p.ecg = std::vector<WireECG>{ecg("2024-05-01 08:00:00 +0800", 5)};
    WireRoute bad = route("bad.gpx", "2024-05-01T09:00:00Z");
    bad.points->push_back(point("2024-05-01T09:00:05Z", 99, 0));
    // The good route comes first, so its rows are already written when the bad route's point
    // fails.
    p.routes = std::vector<WireRoute>{route("good.gpx", "2024-05-01T08:00:00Z"), bad};

    try {
        store.ingestDetailed(p, IngestLedger{"Cindervale/p", 2});
        FAIL() << "the trigger should have stopped the upload";
    } catch (const ReceiverError &e) {
        // The ReceiverError message names the table and carries the trigger's own text.
        EXPECT_EQ(e.message(), "插入 route_points 失败:boom");
    }
    EXPECT_EQ(snapshot(), before);

    // The connection stays usable: the same upload without the poisoned point goes through.
    p.routes->pop_back();
    // The retry stores 29 new records at minutes 1 to 29 and one route. Only this ledger row joins
    // the first, so imports holds 2 and the failed upload left none.
    auto out = store.ingestDetailed(p, IngestLedger{"Cindervale/p", 3});
    EXPECT_EQ(out.result.records_new, 29);
    EXPECT_EQ(out.result.routes_new, 1);
    EXPECT_EQ(store.count("imports"), 2);
}
