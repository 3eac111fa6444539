// The summary's counter tables, kept by every stored batch, against the queries over the records
// they stand in for.
#include "StatementWork.h"
#include "TempDir.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace cindervale;

namespace
{

// Everything the summary reads that the counters can answer.
struct Reads
{
    SummaryCoverage coverage;
    std::map<std::string, std::int64_t> years;
    std::set<std::string> types;
    // One day-to-total map per entry of totalQueries, in the same order.
    std::vector<std::map<std::string, double>> totals;
    // How many records of each measured type hold each value on each day.
    std::map<std::tuple<std::string, std::string, double>, std::int64_t> values;
};

// Types are named without the prefix the uploads carry; the last range runs backwards, and the
// first test expects it to give no day.
const std::vector<std::tuple<std::string, std::string, std::string>> totalQueries = {
    {"StepCount", "1900-01-01", "2999-12-31"},
    {"StepCount", "2024-02-01", "2024-03-15"},
    {"ActiveEnergyBurned", "", "9999"},
    {"DistanceWalkingRunning", "2024-01-10", "2024-01-10"},
    {"HeartRate", "1900-01-01", "2999-12-31"},
    {"StepCount", "2024-03-15", "2024-02-01"},
};

Reads readAll(HealthStore &store)
{
    Reads r{store.coverage(), store.yearlyCounts(), store.presentTypes(), {}, {}};
    for (const auto &[type, from, to] : totalQueries)
        r.totals.push_back(store.dailyTotals(type, from, to));
    // With value counters built they are read directly, leaving out rows whose count has fallen to
    // zero; otherwise the same counts come from grouping HeartRate and BodyMass records by day and
    // numeric value, so both sides hold only groups that still have records.
    auto values = store.prepare(
        store.valueStatsBuilt()
            ? "SELECT type, day, value, n FROM stat_values WHERE n > 0"
            : "SELECT type, start_day, value_num, COUNT(*) FROM records WHERE type IN "
              "('HeartRate', 'BodyMass') AND start_day IS NOT NULL AND value_num IS NOT NULL "
              "GROUP BY 1, 2, 3");
    while (values.step())
        r.values[{std::string(values.text(0)), std::string(values.text(1)), values.real(2)}] =
            values.integer(3);
    return r;
}

void expectSame(const Reads &a, const Reads &b)
{
    // Coverage, years, types and value counts must match exactly; only the floating totals get a
    // tolerance.
    EXPECT_EQ(a.coverage, b.coverage);
    EXPECT_EQ(a.years, b.years);
    EXPECT_EQ(a.types, b.types);
    EXPECT_EQ(a.values, b.values);
    ASSERT_EQ(a.totals.size(), b.totals.size());
    // Each day's total may differ by 1e-9 of its size and at least by 1e-9: a total of 2e6 allows
    // 0.002.
    for (std::size_t i = 0; i < a.totals.size(); ++i) {
        ASSERT_EQ(a.totals[i].size(), b.totals[i].size()) << i;
        for (const auto &[day, total] : a.totals[i]) {
            auto other = b.totals[i].find(day);
            ASSERT_NE(other, b.totals[i].end()) << day;
            // Sums added in another order may differ in their last digit.
            EXPECT_NEAR(total, other->second, 1e-9 * std::max(1.0, std::fabs(total))) << day;
        }
    }
}

// Uploads as a phone and an export make them: several types and sources, stamps of odd shapes,
// numbers and texts, NaN, duplicates within and across batches.
std::vector<IngestPayload> batches(std::uint32_t seed)
{
    // Seeded, so one seed gives the same batches every run, and other seeds give fresh ones for
    // the later tests to add.
    std::mt19937 random(seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    auto pick = [&](auto const &list) { return list[random() % list.size()]; };
    const std::vector<std::string> types = {"HKQuantityTypeIdentifierStepCount",
                                            "HKQuantityTypeIdentifierActiveEnergyBurned",
                                            "HKQuantityTypeIdentifierDistanceWalkingRunning",
                                            "HKQuantityTypeIdentifierHeartRate",
                                            "HKCategoryTypeIdentifierSleepAnalysis",
                                            "HKQuantityTypeIdentifierBodyMass"};
    // Both an empty name and no source at all, beside names with a curly quote and a no-break
    // space.
    const std::vector<std::optional<std::string>> sources = {
        "iPhone", "Anna\u2019s Apple\u00a0Watch", "", std::nullopt, "iPhone 15"};
    // Stamps too short, not dates at all, in full-width digits or with out-of-range fields.
    const std::vector<std::string> oddStamps = {
        "2024", "abc", "20", "", "２０２４-05-01 08:00", "2025-13-40 99:99:99 +0000"};
    std::vector<IngestPayload> out;
    for (int b = 0; b < 40; ++b) {
        IngestPayload payload;
        payload.records.emplace();
        const int n = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < n; ++i) {
            WireRecord r;
            r.type = pick(types);
            r.source = pick(sources);
            // About one record in 25 gets an odd stamp.
            if (random() % 25 == 0) {
                r.start = pick(oddStamps);
            } else {
                char stamp[64];
                // Years 2022–2025, months 1–3, days 1–28, minutes on the quarter hour, always in
                // UTC: draws 2, 1, 14, 8, 2 give "2024-02-15 08:30:00 +0000".
                std::snprintf(stamp, sizeof stamp, "20%02u-%02u-%02u %02u:%02u:00 +0000",
                              22 + below(4), 1 + below(3), 1 + below(28), below(24), below(4) * 15);
                r.start = stamp;
            }
            r.end = r.start;
            // One draw in six gives a sleep category value with no number, one a NaN, and the
            // other four a number below 5000, divided by 7 half of the time.
            switch (random() % 6) {
            case 0:
                r.value = "HKCategoryValueSleepAnalysisAsleepCore";
                break;
            case 1:
                r.num = std::nan("");
                break;
            default:
                r.num = static_cast<double>(random() % 5000) / (random() % 2 ? 1.0 : 7.0);
            }
            payload.records->push_back(r);
        }
        out.push_back(payload);
        // Batches 3, 10, 17, 24, 31 and 38 are sent twice, so 40 batches make 46 payloads.
        if (b % 7 == 3)
            out.push_back(payload); // sent again: duplicates only
    }
    return out;
}

} // namespace

TEST(SummaryCounters, EqualTheQueriesOverTheRecords)
{
    test::TempDir dir;
    HealthStore store(dir / "health.db", true, nullptr, false);
    ASSERT_TRUE(store.summaryStatsBuilt()); // an empty database starts with complete counters
    for (const IngestPayload &payload : batches(7))
        store.ingestDetailed(payload);
    // Sets a floor so the comparisons below run over a sizeable store.
    ASSERT_GT(store.count("records"), 3000);

    Reads counted = readAll(store);
    EXPECT_GT(counted.coverage.records, 3000);
    EXPECT_FALSE(counted.years.empty());
    // The backwards range of the last query yields no day.
    EXPECT_EQ(counted.totals[5].size(), 0u);
    EXPECT_GT(counted.values.size(), 100u);

    // Without the counters the same reads scan the records.
    store.exec("DELETE FROM stat_meta");
    // With the meta rows gone both kinds of counters count as unbuilt, so readAll falls back to
    // scanning the records.
    ASSERT_FALSE(store.summaryStatsBuilt());
    ASSERT_FALSE(store.valueStatsBuilt());
    Reads scanned = readAll(store);
    expectSame(counted, scanned);

    // Built afresh from the records, as a database from before them gets them.
    store.ensureStats();
    ASSERT_TRUE(store.summaryStatsBuilt());
    ASSERT_TRUE(store.valueStatsBuilt());
    expectSame(readAll(store), scanned);

    // And kept up from there on.
    for (const IngestPayload &payload : batches(8))
        store.ingestDetailed(payload);
    Reads after = readAll(store);
    // The counters kept through the second round of uploads must equal a fresh scan of the
    // records.
    store.exec("DELETE FROM stat_meta");
    expectSame(after, readAll(store));
}

TEST(SummaryCounters, AFailedBatchLeavesThemAsTheyWere)
{
    test::TempDir dir;
    HealthStore store(dir / "health.db", true, nullptr, false);
    store.ingestDetailed(batches(3).front());
    Reads before = readAll(store);
    // Any insert or update of a yearly counter now aborts, so the next batch fails part-way
    // through its counter writes.
    store.exec("CREATE TRIGGER failInsert AFTER INSERT ON stat_years "
               "BEGIN SELECT RAISE(ABORT, 'no'); END;"
               "CREATE TRIGGER failUpdate AFTER UPDATE ON stat_years "
               "BEGIN SELECT RAISE(ABORT, 'no'); END;");
    // The abort comes out as ReceiverError, and every read afterwards equals the one before, so
    // nothing of the failed batch shows.
    EXPECT_THROW(store.ingestDetailed(batches(4).front()), ReceiverError);
    expectSame(readAll(store), before);
}

TEST(SummaryCounters, TotalsStayFiniteWhateverFiniteNumbersAddUpTo)
{
    test::TempDir dir;
    HealthStore store(dir / "health.db", true, nullptr, false);
    // Close to the largest double, about 1.797e308, so two of them already overflow.
    constexpr double huge = 1.7e308;
    auto steps = [](double value, const char *start, const char *source) {
        WireRecord r;
        r.type = "HKQuantityTypeIdentifierStepCount";
        r.source = source;
        r.start = start;
        r.num = value;
        return r;
    };
    // One day of one source sums past the largest number, upwards in one batch and downwards in
    // the next; the second batch also carries an ordinary record.
    IngestPayload up;
    up.records = {steps(huge, "2024-03-01 08:00:00 +0800", "Phone"),
                  steps(huge, "2024-03-01 09:00:00 +0800", "Phone")};
    IngestPayload down;
    down.records = {steps(-huge, "2024-03-01 10:00:00 +0800", "Phone"),
                    steps(-huge, "2024-03-01 11:00:00 +0800", "Phone"),
                    steps(-huge, "2024-03-01 12:00:00 +0800", "Phone"),
                    steps(5000, "2024-03-02 08:00:00 +0800", "Phone")};
    // Every record is new, since no two share a start stamp.
    EXPECT_EQ(store.ingestDetailed(up).result.records_new, 2);
    EXPECT_EQ(store.ingestDetailed(down).result.records_new, 4);
    EXPECT_EQ(store.count("records"), 6);

    // Reads the daily counter rows straight from their table in day order and expects none of them
    // NULL.
    auto totals = [&] {
        std::vector<double> out;
        auto stmt = store.prepare("SELECT total FROM stat_daily ORDER BY day");
        while (stmt.step()) {
            EXPECT_FALSE(stmt.isNull(0));
            out.push_back(stmt.real(0));
        }
        return out;
    };
    const std::vector<double> kept = totals();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(std::isfinite(kept[0]));
    EXPECT_EQ(kept[1], 5000); // what the records give, where their sum is finite
    // The store's daily query also gives the plain 5000 for the ordinary day.
    const auto daily = store.dailyTotals("StepCount", "2024-03-01", "2024-03-02");
    EXPECT_EQ(daily.at("2024-03-02"), 5000);

    // Rebuilt from the records the same rule holds: finite, and the plain sum where finite.
    store.exec("DELETE FROM stat_meta WHERE k = 'summary'");
    store.ensureStats();
    const std::vector<double> rebuilt = totals();
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_TRUE(std::isfinite(rebuilt[0]));
    EXPECT_EQ(rebuilt[1], 5000);

    // Finite sums add plainly, an overflow is clamped to the largest double of its sign, and
    // infinities of opposite sign give 0 rather than NaN.
    EXPECT_EQ(HealthStore::addTotal(1.5, 2.25), 3.75);
    EXPECT_EQ(HealthStore::addTotal(huge, huge), std::numeric_limits<double>::max());
    EXPECT_EQ(HealthStore::addTotal(-huge, -huge), -std::numeric_limits<double>::max());
    EXPECT_EQ(HealthStore::addTotal(std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()),
              0);
}

namespace
{

// What the totals kept beside the counters give, against the counters added up.
std::pair<SummaryCoverage, std::map<std::string, std::int64_t>> totalsRead(HealthStore &store,
                                                                           bool kept)
{
    // Without the 'totals' marker the counts are added up from the per-type counters; the marker
    // is put back afterwards so later calls read the kept totals again.
    if (!kept)
        store.exec("DELETE FROM stat_meta WHERE k = 'totals'");
    std::pair read{store.coverageCounts(), store.yearlyCounts()};
    if (!kept)
        store.exec("INSERT INTO stat_meta (k, v) VALUES ('totals', '1')");
    return read;
}

// One record per new type "Kind0", "Kind1" and so on, all at 08:00 UTC on the given day; with
// source "Source" each gets its own "Source0", "Source1" and so on, otherwise they share one.
IngestPayload ofTypes(int types, const std::string &day, const std::string &source = "Phone")
{
    IngestPayload payload;
    payload.records.emplace();
    for (int i = 0; i < types; ++i) {
        WireRecord r;
        r.type = "HKQuantityTypeIdentifierKind" + std::to_string(i);
        r.source = source + (source == "Source" ? std::to_string(i) : "");
        r.start = day + " 08:00:00 +0000";
        r.num = i;
        payload.records->push_back(r);
    }
    return payload;
}

} // namespace

TEST(SummaryCounters, TotalsFollowEveryWriteOfTheCounters)
{
    test::TempDir dir;
    HealthStore store(dir / "health.db", true, nullptr, false);
    // A newly created store keeps totals from the start.
    ASSERT_TRUE(store.totalsKept());
    auto same = [&](const char *after) {
        const auto kept = totalsRead(store, true), added = totalsRead(store, false);
        EXPECT_EQ(kept, added) << after;
        // Also guards against both sides agreeing because both are empty.
        EXPECT_GT(kept.first.records, 0) << after;
    };
    for (const IngestPayload &payload : batches(9))
        store.ingestDetailed(payload);
    same("uploads");

    // An import taken back counts its types again.
    const std::int64_t run = store.beginImport();
    for (const IngestPayload &payload : batches(10))
        store.ingestDetailed(payload, std::nullopt, run);
    same("an import");
    // undoImportStep is called again until it returns true; the loop has no body.
    while (!store.undoImportStep(run)) {
    }
    same("its take-back");

    // Rebuilt from the records.
    store.exec("DELETE FROM stat_meta WHERE k IN ('built', 'summary')");
    store.ensureStats();
    same("a rebuild");

    // A database whose totals were never kept gets them when a writer opens it.
    store.exec("DROP TABLE stat_totals; DROP TABLE stat_year_totals;"
               "DELETE FROM stat_meta WHERE k = 'totals'");
    // Opened with the second argument false; it must keep totals again, equal to the first store's
    // counters added up.
    HealthStore reopened(dir / "health.db", false, nullptr, false);
    ASSERT_TRUE(reopened.totalsKept());
    EXPECT_EQ(totalsRead(reopened, true), totalsRead(store, false));
}

TEST(SummaryCounters, ManyTypesOrSourcesCostTheSummaryNothing)
{
    test::TempDir dir;
    HealthStore store(dir / "health.db", true, nullptr, false);
    for (const IngestPayload &payload : batches(11))
        store.ingestDetailed(payload);
    // Measures the statements' work on this connection for the reads below.
    test::StatementWork work(store.db().handle());
    const std::set<std::string> asked = {"StepCount", "SleepAnalysis", "Kind7", "Nothing"};
    auto reads = [&] {
        store.coverageCounts();
        store.yearlyCounts();
        store.presentAmong(asked);
        store.typesAround("2024-03-15");
    };
    // The work of the four reads before the many new types and sources arrive.
    const std::int64_t few = work.of(reads);

    // Two thousand types on an earlier day of the same year, then two thousand sources.
    store.ingestDetailed(ofTypes(2000, "2024-03-10"));
    store.ingestDetailed(ofTypes(2000, "2024-03-11", "Source"));
    // Four thousand new types and sources may raise the work by less than 300, so the reads must
    // not grow with their number.
    EXPECT_LT(work.of(reads), few + 300) << few;
    // Only the asked types that have records come back: "Kind7" is one of the 2000 new types and
    // "Nothing" has no records.
    EXPECT_EQ(store.presentAmong(asked),
              (std::set<std::string>{"StepCount", "SleepAnalysis", "Kind7"}));
    const SummaryCoverage named = store.coverage();
    // coverageCounts gives no device names; with coverage()'s names copied in, the two must agree
    // on everything else.
    SummaryCoverage counted = store.coverageCounts();
    EXPECT_TRUE(counted.devices.empty());
    counted.devices = named.devices;
    EXPECT_EQ(counted, named);
    // The 2000 "SourceN" names together with the other sources make more than 2000 devices.
    EXPECT_GT(named.devices.size(), 2000u);

    // The types it gives for a day hold every type with records on that day.
    for (const char *day : {"2024-03-10", "2024-03-11", "2024-03-15", "2023-02-01", "2022-01-01",
                            "2025-12-31", "2024", ""}) {
        // Days with many types, with none, from other years, and stamps too short or empty: each
        // must still give a list.
        std::optional<std::vector<std::string>> around = store.typesAround(day);
        ASSERT_TRUE(around) << day;
        // Every type with a record on that day must be in the list, and binary_search needs the
        // list sorted.
        auto onDay = store.prepare("SELECT DISTINCT type FROM records WHERE start_day = ?");
        onDay.bind(1, day);
        while (onDay.step())
            EXPECT_TRUE(std::binary_search(around->begin(), around->end(), onDay.text(0)))
                << day << " " << onDay.text(0);
    }
    // Without the summary marker typesAround gives no value at all.
    store.exec("DELETE FROM stat_meta WHERE k = 'summary'");
    EXPECT_FALSE(store.typesAround("2024-03-10"));
}
