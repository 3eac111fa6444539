/*
 * Checks MemberOverview, the per-member summary sent over the control channel. The tests cover its
 * JSON form, the total and latest stamp derived from its items, strict reading back, equality and
 * hashing of its parts, and the sizing of a member's database on disk. busy() builds one overview
 * with every optional part filled, which the round-trip and strict-reading tests share.
 */
#include "control/MemberOverview.h"

#include "TempDir.h"
#include "control/ControlProtocol.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace cindervale;
using nlohmann::json;

namespace
{

// Items for the four kinds (workouts, ecg, activity_summary, routes) with the given counts and no
// last stamp.
std::vector<ItemStat> kinds(std::int64_t workouts, std::int64_t ecg, std::int64_t summary,
                            std::int64_t routes)
{
    return {{"workouts", workouts, std::nullopt},
            {"ecg", ecg, std::nullopt},
            {"activity_summary", summary, std::nullopt},
            {"routes", routes, std::nullopt}};
}

MemberOverview busy()
{
    MemberOverview o;
    o.person_id = "p1";
    o.person = "爸爸";
    o.generated_at = 1700000000.5;
    o.db_bytes = 12345;
    o.last_sync_at = 1700000001.25;
    o.backfill = BackfillState{"2023-01-01", "2019-05-02", false, std::nullopt};
    o.items = {{"HeartRate", 10, "2024-03-01 08:00:00 +0800"}, {"StepCount", 5, std::nullopt}};
    // Appends the kinds with counts 1, 0, 0, 2 after the two metric items, so items[2] is
    // workouts.
    for (auto &kind : kinds(1, 0, 0, 2))
        o.items.push_back(kind);
    // A stamp newer than HeartRate's on the workouts item, which latestStamp must ignore.
    o.items[2].last = "2024-05-01 07:00:00 +0800";
    // latest is a stored field that the caller fills from the items; writing does not recompute
    // it.
    o.latest = MemberOverview::latestStamp(o.items);
    o.devices = {{"Apple Watch (2)", {"Apple Watch", "Apple Watch (2)"}, 15, "2024-03-01"}};
    SyncSession zip;
    zip.start = "2024-03-01 08:00:00 +0800";
    zip.end = "2024-03-01 08:05:00 +0800";
    zip.batches = 3;
    zip.types = {{"HeartRate", 10}, {"workouts", 1}};
    zip.source = "zip:export.zip";
    // A default SyncSession is included so its default fields round-trip too.
    o.sessions = {zip, SyncSession()};
    LiveTransfer transfer;
    transfer.at = 1700000002;
    transfer.items = {{"HeartRate", 10}};
    transfer.day_from = "2024-02-28";
    transfer.day_to = "2024-03-01";
    transfer.session_records = 10;
    o.transfer = transfer;
    ImportStatus job;
    job.file = "export.zip";
    o.import_job = job;
    return o;
}

} // namespace

TEST(MemberOverview, EmptyMemberWritesEmptyListsAndNoOptionals)
{
    MemberOverview o;
    o.person_id = "p2";
    o.items = kinds(0, 0, 0, 0);
    o.latest = MemberOverview::latestStamp(o.items);
    // Keys come out sorted with a trailing newline, and generated_at is written as 0.0 because it
    // is a double. Unset optionals (last_sync_at, backfill, transfer, import_job, an item's last)
    // are left out, while lists are written empty.
    EXPECT_EQ(ControlProtocol::line(json(o)),
              "{\"db_bytes\":0,\"devices\":[],\"generated_at\":0.0,\"items\":["
              "{\"count\":0,\"key\":\"workouts\"},{\"count\":0,\"key\":\"ecg\"},"
              "{\"count\":0,\"key\":\"activity_summary\"},{\"count\":0,\"key\":\"routes\"}],"
              "\"latest\":\"\",\"person\":\"\",\"person_id\":\"p2\",\"sessions\":[]}\n");
    EXPECT_EQ(o.totalRecords(), 0);
    EXPECT_EQ(MemberOverview().totalRecords(), 0);

    // Defaults of a bare session and transfer: types as an empty object, source "phone", items as
    // an empty array and phase "live".
    json session = SyncSession();
    EXPECT_EQ(session["types"], json::object());
    EXPECT_EQ(session["source"], "phone");
    EXPECT_EQ(json(LiveTransfer())["items"], json::array());
    EXPECT_EQ(json(LiveTransfer())["phase"], "live");
}

TEST(MemberOverview, TotalAndLatest)
{
    MemberOverview o = busy();
    // 18 is 10 + 5 + 1 + 0 + 0 + 2: every item's count is summed, the kinds included.
    EXPECT_EQ(o.totalRecords(), 18);
    // the workouts item's newer stamp does not count
    EXPECT_EQ(o.latest, "2024-03-01 08:00:00 +0800");
    // Items with no stamps give an empty latest string, not a missing one.
    EXPECT_EQ(MemberOverview::latestStamp(kinds(1, 1, 1, 1)), "");
}

TEST(MemberOverview, RoundTripThroughAControlLine)
{
    MemberOverview o = busy();
    json back = json::parse(ControlProtocol::line(json(o)));
    MemberOverview read = back.get<MemberOverview>();
    EXPECT_EQ(read.person, o.person);
    EXPECT_EQ(read.last_sync_at, o.last_sync_at);
    EXPECT_EQ(read.backfill, o.backfill);
    EXPECT_EQ(back["backfill"],
              (json{{"done", false}, {"earliest", "2019-05-02"}, {"frontier", "2023-01-01"}}));
    EXPECT_EQ(read.items, o.items);
    EXPECT_EQ(read.devices, o.devices);
    EXPECT_EQ(read.sessions, o.sessions);
    EXPECT_EQ(read.transfer, o.transfer);
    EXPECT_EQ(read.import_job, o.import_job);
    // Comparing the rewritten JSON as a whole catches any field lost or changed on the way.
    EXPECT_EQ(json(read), json(o));
}

TEST(MemberOverview, ReadingIsStrictThroughTheTree)
{
    json good = busy();
    json extra = good;
    extra["unknown"] = 1;
    // Unknown keys are ignored, and a null optional reads as absent.
    extra["transfer"] = nullptr;
    EXPECT_FALSE(extra.get<MemberOverview>().transfer);

    // Each edit breaks one nested part, and each must surface as ReceiverError, showing the strict
    // reading reaches into items, devices, sessions, transfer, import job and backfill.
    auto breaks = [&](auto &&edit) {
        json bad = good;
        edit(bad);
        EXPECT_THROW(bad.get<MemberOverview>(), ReceiverError) << bad.dump();
    };
    breaks([](json &j) { j["items"][0].erase("count"); });
    breaks([](json &j) { j["devices"][0]["aliases"] = json::array({"a", nullptr}); });
    breaks([](json &j) { j["sessions"][0]["types"]["HeartRate"] = 1.5; });
    breaks([](json &j) { j["transfer"]["ended"] = 0; });
    // stage accepts only its known values.
    breaks([](json &j) { j["import_job"]["stage"] = "paused"; });
    breaks([](json &j) { j["items"] = json::object(); });
    breaks([](json &j) { j.erase("latest"); });
    breaks([](json &j) { j["backfill"].erase("done"); });

    // An integer count rejects a fraction instead of truncating it.
    EXPECT_THROW((json{{"key", "HeartRate"}, {"count", 3.5}}.get<ItemStat>()), ReceiverError);
    EXPECT_EQ((json{{"key", "HeartRate"}, {"count", 3}}.get<ItemStat>().count), 3);
}

TEST(MemberOverview, EqualityAndHashing)
{
    DeviceStat a{"Watch", {"Watch", "watch"}, 3, std::nullopt};
    DeviceStat b{"Watch", {"watch", "Watch"}, 3, std::nullopt};
    // Aliases compare in order, so the same aliases in another order make a different device, and
    // the set keeps both.
    EXPECT_NE(a, b);
    std::unordered_set<DeviceStat> devices{a, b, a};
    EXPECT_EQ(devices.size(), 2u);

    SyncSession s1, s2;
    s1.types = {{"a", 1}, {"b", 2}};
    s2.types = {{"b", 2}, {"a", 1}};
    // types compares as a map, so insertion order does not matter and equal sessions hash equally.
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(std::hash<SyncSession>{}(s1), std::hash<SyncSession>{}(s2));
    // A missing last and an empty last are different values.
    EXPECT_NE(ItemStat("x", 1, std::nullopt), ItemStat("x", 1, ""));
}

TEST(MemberOverview, DatabaseBytesCountsCompanions)
{
    test::TempDir dir;
    auto db = dir / "health.db";
    // A database file that does not exist gives 0 instead of throwing.
    EXPECT_EQ(MemberOverview::databaseBytes(db), 0);
    fs::writeFileAtomic(db, std::string(100, 'x'));
    fs::writeFileAtomic(dir / "health.db-wal", std::string(20, 'x'));
    // The -wal and -shm companions are added to the database size: 100 + 20 = 120, then 120 + 3 =
    // 123.
    EXPECT_EQ(MemberOverview::databaseBytes(db), 120);
    fs::writeFileAtomic(dir / "health.db-shm", std::string(3, 'x'));
    EXPECT_EQ(MemberOverview::databaseBytes(db), 123);
}
