/*
 * Tests HealthStore's overview queries. itemStats counts each record type and fixed table, from
 * stored counters or, when those are gone, from a live scan. deviceStats groups record sources
 * into devices, and syncSessions folds rows of the imports ledger into sessions. QueryDb supplies
 * the database; ledger writes ledger rows and stamp builds stamps minutes apart on one day.
 */
#include "QueryDb.h"

#include <gtest/gtest.h>

using namespace cindervale;
using test::QueryDb;

namespace
{

// Writes one imports row with source_bytes 100, n_summary 1 and a NULL n_routes. types is stored
// as given, whether it is valid JSON or not.
void ledger(QueryDb &q, const std::string &at, const std::string &source,
            const std::string &types = "{}", std::int64_t records = 1)
{
    sqlite::Stmt insert(q.db(), "INSERT INTO imports (imported_at, source_file, source_bytes, "
                                "n_records, n_workouts, n_summary, n_ecg, n_routes, types) "
                                "VALUES (?,?,100,?,0,1,0,NULL,?)");
    insert.bind(1, at);
    insert.bind(2, source);
    insert.bind(3, records);
    insert.bind(4, types);
    insert.run("insert:");
}

// minute may pass 59: it is split into hours and minutes, so stamp(104) is 01:44:00.
std::string stamp(int minute, int second = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, "2024-05-01 %02d:%02d:%02d +0800", minute / 60, minute % 60,
                  second);
    return text;
}

} // namespace

TEST(OverviewStats, EmptyDatabase)
{
    QueryDb q;
    std::vector<ItemStat> items = q.store().itemStats();
    // With no data the four table-based kinds still appear, in this fixed order, with zero counts
    // and no last time.
    ASSERT_EQ(items.size(), 4u);
    const char *kinds[] = {"workouts", "ecg", "activity_summary", "routes"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[i], (ItemStat{kinds[i], 0, std::nullopt}));
    EXPECT_TRUE(q.store().deviceStats().empty());
    EXPECT_TRUE(q.store().syncSessions(20000, 600).empty());
}

TEST(OverviewStats, ItemsFromCountersOrLive)
{
    QueryDb q;
    q.record("HeartRate", "Watch", "2024-05-01 23:59:00 +0800", "", 60);
    q.record("HeartRate", "Watch", "2024-05-02 00:01:00 +0800", "", 61);
    // Filed under an earlier day although its stamp sorts last: only the counters see it.
    q.record("HeartRate", "Watch", "2024-05-03 01:00:00 +0800", "", 62, "", "", "2024-05-01");
    q.db().exec("INSERT INTO workouts (activity_type, start_date) VALUES ('Run', '2024-05-03')");
    // Without stat_meta the live scan is used. Its last HeartRate time is the 00:01 stamp, not the
    // later stamp filed under 2024-05-01.
    q.db().exec("DELETE FROM stat_meta");

    std::vector<ItemStat> live = q.store().itemStats();
    ASSERT_EQ(live.size(), 5u);
    EXPECT_EQ(live[0], (ItemStat{"HeartRate", 3, "2024-05-02 00:01:00 +0800"}));
    EXPECT_EQ(live[1], (ItemStat{"workouts", 1, "2024-05-03"}));

    q.rebuildStats();
    q.db().exec("INSERT INTO stat_types VALUES ('Gone', 0, NULL)");
    std::vector<ItemStat> counted = q.store().itemStats();
    // Counters rebuilt from the records give the 2024-05-03 stamp as latest. The zero-count Gone
    // row adds no item, so there are still five.
    ASSERT_EQ(counted.size(), 5u);
    EXPECT_EQ(counted[0], (ItemStat{"HeartRate", 3, "2024-05-03 01:00:00 +0800"}));
}

TEST(OverviewStats, DevicesMergeWhiteSpaceVariants)
{
    QueryDb q;
    // Two spellings differ only by an ordinary versus a no-break space, and two further names
    // differ only by a space. Each pair forms one device.
    for (int i = 0; i < 10; ++i)
        q.record("StepCount", "Apple Watch", stamp(i), "", i);
    for (int i = 0; i < 5; ++i)
        q.record("StepCount", "Apple\u00A0Watch", stamp(100 + i), "", i);
    q.record("StepCount", "MyiPhone", stamp(200), "", 1);
    q.record("StepCount", "My iPhone", stamp(201), "", 2);
    q.db().exec("INSERT INTO records (type, start_date, start_day) VALUES ('X', "
                "'2024-05-01 00:00:00 +0800', '2024-05-01')");
    q.rebuildStats();

    std::vector<DeviceStat> devices = q.store().deviceStats();
    ASSERT_EQ(devices.size(), 3u);
    // Devices come back here by count: 15, 2, then 1. The merged device keeps both spellings as
    // aliases and the latest of their stamps.
    EXPECT_EQ(devices[0].count, 15);
    EXPECT_EQ(devices[0].aliases.size(), 2u);
    EXPECT_EQ(devices[0].last, stamp(104));
    EXPECT_EQ(devices[1].name, "My iPhone");
    EXPECT_EQ(devices[1].count, 2);
    EXPECT_EQ(devices[2].name, ""); // records without a source form a device of their own
}

TEST(OverviewStats, SyncSessionsSplitAtGapsAndImports)
{
    QueryDb q;
    ledger(q, stamp(0), "Cindervale/A", R"({"HeartRate":3})");
    ledger(q, stamp(10), "Cindervale/A", R"({"HeartRate":2,"StepCount":1})"); // 600 s: joins
    ledger(q, stamp(20, 1), "Cindervale/A", R"({"HeartRate":"x"})");          // 601 s: new
    ledger(q, stamp(21), "export.zip", "not json");
    ledger(q, stamp(22), "Wrenmoss/B");
    ledger(q, "garbage", "Cindervale/A"); // unparsable time: always opens a session
    ledger(q, stamp(23), "Cindervale/A"); // within the gap of the last parsed time: joins

    // Sessions come back newest first, each row joining the previous one only within the gap.
    std::vector<SyncSession> sessions = q.store().syncSessions(20000, 600);
    ASSERT_EQ(sessions.size(), 5u);
    EXPECT_EQ(sessions[0].start, "garbage");
    EXPECT_EQ(sessions[0].end, stamp(23));
    EXPECT_EQ(sessions[0].batches, 2);
    EXPECT_EQ(sessions[1].source, "phone");
    EXPECT_EQ(sessions[1].start, stamp(22)); // phone after an import starts anew
    EXPECT_EQ(sessions[2].source, "zip:export.zip");
    EXPECT_EQ(sessions[2].batches, 1);
    EXPECT_TRUE(sessions[2].types.empty());
    EXPECT_EQ(sessions[3].batches, 1);
    EXPECT_TRUE(sessions[3].types.empty()); // a non-numeric count drops the row's counts
    EXPECT_EQ(sessions[3].records, 1);
    EXPECT_EQ(sessions[4].batches, 2);
    // The session sums its two batches: bytes 2 × 100, summary 2 × 1, and HeartRate 3 + 2 in its
    // type counts.
    EXPECT_EQ(sessions[4].bytes, 200);
    EXPECT_EQ(sessions[4].summary, 2);
    EXPECT_EQ(sessions[4].types,
              (std::map<std::string, std::int64_t>{{"HeartRate", 5}, {"StepCount", 1}}));
    EXPECT_EQ(sessions[4].start, stamp(0));
    EXPECT_EQ(sessions[4].end, stamp(10));

    // The first argument limits the ledger rows read, newest first. With one row only the
    // stamp(23) batch forms a session.
    std::vector<SyncSession> newest = q.store().syncSessions(1, 600);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].start, stamp(23));
}

TEST(OverviewStats, AtMostThreeHundredSessions)
{
    QueryDb q;
    // There are 301 zip files, each its own session although a minute apart. Only the newest 300
    // are kept, so archive0 drops out.
    for (int i = 0; i < 301; ++i)
        ledger(q, stamp(i), "archive" + std::to_string(i) + ".zip");
    std::vector<SyncSession> sessions = q.store().syncSessions(20000, 600);
    ASSERT_EQ(sessions.size(), 300u);
    EXPECT_EQ(sessions.front().source, "zip:archive300.zip");
    EXPECT_EQ(sessions.back().source, "zip:archive1.zip");
}
