/*
 * Exercises the service's caches for one paired member. The overview's database-derived part is
 * reused for eight seconds, while its live transfer and import fields are rebuilt on each call.
 * The cards are keyed on data version, day and a ten-minute age, and each series is cached per key
 * and start day. The fixture clock `now` is advanced by hand so each expiry can be traced exactly.
 * Uploads move the data version, closeStore drops cached state, and warmCards recomputes in the
 * background, which waitForBackgroundWork drains before anything is checked.
 */
#include "ServiceFixture.h"
#include "platform/Fs.h"

#include <algorithm>
#include <filesystem>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// Starts the service with one paired phone before each test and remembers its single member, whose
// database does not exist yet.
struct Caches : ServiceFixture
{
    Member member;
    TestPhone phone{nullptr};

    void SetUp() override
    {
        start();
        phone = pairedPhone();
        member = roster->members().front();
    }

    // Returns the cards' `at` stamp, which equals the clock only when the cards were recomputed on
    // this call; comparing it with an earlier stamp tells a cache hit from a rebuild.
    double cardsAt() { return service->cards(*roster->member(member.id))["at"].get<double>(); }
};

} // namespace

TEST_F(Caches, OverviewOfAMemberWithoutADatabaseCreatesAnEmptyOne)
{
    ASSERT_FALSE(std::filesystem::exists(member.dbPath));
    // Records a backfill frontier together with a sync time at the current clock, and the overview
    // reports both back.
    roster->touch(member.id, BackfillState{"2024-01-01", std::nullopt, false, std::nullopt});
    Member current = *roster->member(member.id);
    MemberOverview ov = service->overview(current);
    EXPECT_TRUE(std::filesystem::exists(member.dbPath));
    EXPECT_EQ(ov.person_id, member.id);
    EXPECT_EQ(ov.person, "Alex Doe");
    EXPECT_EQ(ov.generated_at, now);
    EXPECT_EQ(ov.latest, "");
    EXPECT_TRUE(ov.sessions.empty());
    EXPECT_EQ(ov.db_bytes, MemberOverview::databaseBytes(member.dbPath));
    EXPECT_GT(ov.db_bytes, 0);
    EXPECT_EQ(ov.last_sync_at, now);
    ASSERT_TRUE(ov.backfill);
    EXPECT_EQ(ov.backfill->frontier, "2024-01-01");
    EXPECT_FALSE(ov.transfer);
    EXPECT_FALSE(ov.import_job);
}

TEST_F(Caches, OverviewKeepsItsDatabasePartForEightSecondsButTheLiveFieldsAreFresh)
{
    MemberOverview empty = service->overview(member);
    double first = empty.generated_at;
    phone.upload(TestPhone::stepBatch(50));

    // At 5 s the eight-second window still holds, so the database part, item counts included,
    // still shows the empty state even though 50 records were stored.
    now += 5;
    MemberOverview cached = service->overview(member);
    EXPECT_EQ(cached.generated_at, first);
    EXPECT_EQ(cached.items, empty.items);
    ASSERT_TRUE(cached.transfer);
    EXPECT_EQ(cached.transfer->session_records, 50);

    ImportStatus job;
    job.file = "export.zip";
    service->setImportHooks({nullptr, [job](const std::string &) { return job; }, nullptr});
    // At exactly 8 s in total the cached part counts as stale and is rebuilt, now showing the 50
    // step records and their session.
    now += 3;
    MemberOverview fresh = service->overview(member);
    EXPECT_EQ(fresh.generated_at, now);
    auto steps = std::find_if(fresh.items.begin(), fresh.items.end(),
                              [](const ItemStat &item) { return item.key == "StepCount"; });
    ASSERT_NE(steps, fresh.items.end());
    EXPECT_EQ(steps->count, 50);
    EXPECT_EQ(fresh.latest, "2024-05-01 00:49:00 +0800");
    EXPECT_EQ(fresh.sessions.size(), 1u);
    EXPECT_TRUE(fresh.transfer); // 8 s old, still within 15 s
    ASSERT_TRUE(fresh.import_job);
    EXPECT_EQ(fresh.import_job->file, "export.zip");
}

TEST_F(Caches, CardsAreReusedUntilTheDataTheDayOrTenMinutesChange)
{
    double first = cardsAt();
    now += 10;
    EXPECT_EQ(cardsAt(), first) << "no write: cached";

    phone.upload(TestPhone::stepBatch(5));
    now += 10;
    double afterWrite = cardsAt();
    EXPECT_EQ(afterWrite, now) << "a stored batch changes the data version";

    // At 599 s after the write the cards stay cached; one more second reaches ten minutes and
    // forces a rebuild.
    now += 599;
    EXPECT_EQ(cardsAt(), afterWrite);
    now += 1;
    double aged = cardsAt();
    EXPECT_EQ(aged, now);

    // 2023-11-14 in UTC; crossing midnight recomputes without any write.
    now = 1'700'006'399.0;
    double beforeMidnight = cardsAt();
    now += 2;
    EXPECT_NE(cardsAt(), beforeMidnight);

    service->closeStore(member.id);
    now += 1;
    EXPECT_EQ(cardsAt(), now) << "closing drops the cache";
}

TEST_F(Caches, TheEndOfAnUploadSessionRecomputesTheCardsInTheBackground)
{
    phone.upload(TestPhone::stepBatch(5));
    double endedAt = now;
    phone.upload({{"session_end", true}});
    service->waitForBackgroundWork();
    // Thirty seconds later the cards still carry the stamp of the session end, so the background
    // warm-up computed them rather than this call.
    now += 30;
    EXPECT_EQ(cardsAt(), endedAt);

    // A member deleted before its turn comes is skipped without a word.
    service->warmCards("p_gone");
    service->waitForBackgroundWork();
    EXPECT_EQ(logText().find("预算卡片失败"), std::string::npos);
}

TEST_F(Caches, AFailedBackgroundRecomputationOnlyLogs)
{
    // A member whose database cannot be created: its folder is a file.
    Member broken = roster->create("Broken", dir.path().string());
    // Creates the grandparent folder and then writes a file where the member's database folder
    // should be, so opening the database must fail.
    std::filesystem::create_directories(
        std::filesystem::path(broken.dbPath).parent_path().parent_path());
    fs::writeFileAtomic(std::filesystem::path(broken.dbPath).parent_path(), "not a folder", 0600);
    service->warmCards(broken.id);
    service->waitForBackgroundWork();
    // The background failure surfaces only as a log line naming the member; warmCards itself does
    // not throw.
    EXPECT_NE(logText().find("! 预算卡片失败(Broken):"), std::string::npos);
}

TEST_F(Caches, MemberSourcesNeedTheDatabase)
{
    // Before any upload there is no database, and memberSources throws instead of creating one.
    EXPECT_THROW(service->memberSources(member), ReceiverError);
    phone.upload(TestPhone::stepBatch(3));
    EXPECT_EQ(service->memberSources(member), std::vector<std::string>{"Test iPhone"});
}

TEST_F(Caches, SeriesComeFromTheCacheUntilTheDataVersionMoves)
{
    // No database yet: the writer creates it and a known key answers without points.
    using nlohmann::json;
    json empty = service->series(member, "StepCount", std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(member.dbPath));
    EXPECT_EQ(empty["points"], json::array());
    EXPECT_THROW(service->series(member, "NoSuchKey", std::nullopt), ReceiverError);

    phone.upload(TestPhone::stepBatch(5));
    // The stored batch moved the data version, so the series computed earlier for this key no
    // longer counts as cached.
    EXPECT_FALSE(service->seriesCached(member, "StepCount", std::nullopt));
    json first = service->series(member, "StepCount", std::nullopt);
    ASSERT_EQ(first["points"].size(), 1u);
    // The five step records of one day sum into a single daily point: 10 + 11 + 12 + 13 + 14 = 60.
    EXPECT_EQ(first["points"][0]["v"], 10 + 11 + 12 + 13 + 14);
    EXPECT_TRUE(service->seriesCached(member, "StepCount", std::nullopt));
    EXPECT_TRUE(service->seriesCached(member, "StepCount", "")) << "empty from is no from";
    // A given start day is its own cache entry, separate from the unbounded one.
    EXPECT_FALSE(service->seriesCached(member, "StepCount", "2024-01-01"));
    EXPECT_EQ(service->series(member, "StepCount", std::nullopt), first);

    // Another batch: the data version moves and the next call recomputes.
    json later = TestPhone::stepBatch(3, "2024-05-02");
    phone.upload(later);
    EXPECT_FALSE(service->seriesCached(member, "StepCount", std::nullopt));
    json second = service->series(member, "StepCount", std::nullopt);
    EXPECT_EQ(second["points"].size(), 2u);
    EXPECT_TRUE(service->seriesCached(member, "StepCount", std::nullopt));

    service->closeStore(member.id);
    EXPECT_FALSE(service->seriesCached(member, "StepCount", std::nullopt));
}
