/*
 * Checks the home-screen logic. LiveSync decides whether a transfer is live and which phone
 * session it belongs to. BackfillProgress counts filled and missing days, BatchReplay animates one
 * batch's items and days, and HomeCards builds the totals, live, idle, backfill and import card
 * texts. Overviews are built as JSON shaped like the receiver's reply and decoded into
 * MemberOverview, so the tests also pass through that decoding. Time-dependent cases pin the clock
 * and, where days matter, the time zone, and include NaN and infinite clocks to show that they
 * yield no progress or a dash. Most card tests force English, so expected strings are literal.
 */
#include "app/core/HomeCards.h"

#include "ForcedLanguage.h"
#include "TimeZone.h"
#include "app/core/AppTexts.h"
#include "app/core/LiveSync.h"
#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"
#include "wire/MetricCatalog.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace cindervale;
using json = nlohmann::json;

namespace
{

// NaN and infinity stand for clock or batch times that are no time.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using English = test::ForcedLanguage;

// A transfer with only its batch time and the ended flag set. Items, phase and day range stay
// empty unless a test fills them.
LiveTransfer transfer(double at, bool ended = false)
{
    LiveTransfer t;
    t.at = at;
    t.ended = ended;
    return t;
}

// An overview as the receiver answers "member.overview".
MemberOverview overviewFrom(const json &reply)
{
    // Decodes through MemberOverview's JSON conversion, the same path a receiver reply takes.
    return reply.get<MemberOverview>();
}

json session(const std::string &start, const std::string &end, json extra = json::object())
{
    // A phone session with fixed counts: 3 batches, 5400 bytes, 120 records and no per-type
    // counts. The keys in `extra` overwrite these, for example source or types.
    json s = {{"start", start},   {"end", end},
              {"batches", 3},     {"bytes", 5400},
              {"records", 120},   {"workouts", 0},
              {"ecg", 0},         {"summary", 0},
              {"routes", 0},      {"types", json::object()},
              {"source", "phone"}};
    s.update(extra);
    return s;
}

json overviewReply(json sessions = json::array(), json extra = json::object())
{
    // An overview with no items, devices or backfill and a blank latest stamp. `extra` overwrites
    // any of these keys.
    json o = {{"person_id", "p_mum"},     {"person", "Mum"},     {"generated_at", 1714550000.0},
              {"db_bytes", 2500000},      {"latest", ""},        {"items", json::array()},
              {"devices", json::array()}, {"sessions", sessions}};
    o.update(extra);
    return o;
}

double day(const char *text)
{
    // The parsed local start of the day. Tests add hours to it to get a clock time on that day.
    return *AppleFormat::dayParser().parse(text);
}

} // namespace

TEST(LiveSync, LiveWindowsAreStrictAndFutureBatchesCount)
{
    // The batch at 0, so that `now` is the exact age.
    struct Case
    {
        double now;
        bool ended;
        bool live;
    };
    // For an ended transfer, an age of 1.5 s is still live and 1.6 s is not. For a running one,
    // 14.9 s is live and 15 s is not. A batch 5 s in the future is live either way, and an
    // infinite or NaN age never is.
    const Case cases[] = {
        {1.5, true, true},        {1.6, true, false},         {14.9, false, true},
        {15.0, false, false},     {-5.0, false, true},        {-5.0, true, true},
        {infinity, false, false}, {notANumber, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << (c.ended ? " ended" : ""));
        const LiveTransfer t = transfer(0, c.ended);
        EXPECT_EQ(LiveSync::isLive(t, c.now), c.live);
        // liveAt yields a value exactly when isLive is true.
        EXPECT_EQ(LiveSync::liveAt(t, c.now).has_value(), c.live);
    }
    EXPECT_FALSE(LiveSync::liveAt(std::nullopt, 0));
    // A NaN batch time is never live, even at clock 0.
    EXPECT_FALSE(LiveSync::isLive(transfer(notANumber), 0));
}

TEST(LiveSync, TheNewestPhoneSessionBelongsToTheTransferUntil600sBeforeIt)
{
    const std::string end = "2024-05-01 21:03:09 +0800";
    const double ended = *Stamp::date(end);
    struct Case
    {
        json sessions;
        double at;
        bool current;
    };
    // The newest session still belongs to the transfer at 599 s after its end but not at 600 s,
    // and does 30 s before its end. A NaN transfer time, an import ("zip:") source, a session
    // without an end and an empty list all give no session.
    const Case cases[] = {
        {json::array({session("2024-05-01 20:58:00 +0800", end)}), ended + 599, true},
        {json::array({session("2024-05-01 20:58:00 +0800", end)}), ended + 600, false},
        {json::array({session("2024-05-01 20:58:00 +0800", end)}), ended - 30, true},
        {json::array({session("2024-05-01 20:58:00 +0800", end)}), notANumber, false},
        {json::array({session("", end, {{"source", "zip:photo-export.zip"}})}), ended, false},
        {json::array({session("2024-05-01 20:58:00 +0800", "")}), ended, false},
        // Only the newest counts, even when an older one would fit.
        {json::array({session("", "", {{"source", "zip:a.zip"}}), session("", end)}), ended, false},
        {json::array(), ended, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sessions.dump() + " at " + std::to_string(c.at - ended));
        const MemberOverview o = overviewFrom(overviewReply(c.sessions));
        const SyncSession *s = LiveSync::currentSession(o, transfer(c.at));
        EXPECT_EQ(s != nullptr, c.current);
        if (s) {
            // The pointer must be to the first entry of the decoded list, not to a copy.
            EXPECT_EQ(s, &o.sessions.front());
        }
    }
}

TEST(BackfillProgress, CountsWholeDaysToNowWithItsBounds)
{
    // Run in UTC and in New York, so day counting must not depend on the length of a day in
    // seconds.
    for (const char *tz : {"UTC", "America/New_York"}) {
        test::TimeZone zone(tz);
        const double now = day("2024-05-01") + 10 * 3600.0; // 10:00 local
        struct Case
        {
            std::optional<std::string> frontier;
            std::optional<std::string> earliest;
            std::optional<std::pair<std::int64_t, std::int64_t>> days; // done, total
            double fraction = 0;
            double years = 0;
        };
        // A missing, empty or malformed frontier, or a missing earliest day, gives no progress.
        // Done days run from the frontier to today and total days from the earliest day to today:
        // 2022-05-02 to 2024-05-01 is 730. A frontier in the future gives 0 done. An earliest day
        // at or after the frontier gives 1 of 1. Done above total, 5234 of 3408, still gives a
        // fraction of 1 and no missing years. In every case the expected years equal (total −
        // done) / 365 where that is positive, for example (730 − 365) / 365 = 1.0.
        const Case cases[] = {
            {std::nullopt, "2015-01-01", std::nullopt},
            {"", "2015-01-01", std::nullopt},
            {"2024-04-01", std::nullopt, std::nullopt},
            {"2024/04/01", "2015-01-01", std::nullopt},
            {"2024-05-01", "2022-05-02", std::pair{0, 730}, 0.0, 2.0},
            {"2024-06-01", "2022-05-02", std::pair{0, 730}, 0.0, 2.0},
            {"2024-04-30", "2024-05-01", std::pair{1, 1}, 1.0, 0.0},
            {"2024-04-30", "2025-01-01", std::pair{1, 1}, 1.0, 0.0},
            {"2010-01-01", "2015-01-01", std::pair{5234, 3408}, 1.0, 0.0},
            {"2023-05-02", "2022-05-02", std::pair{365, 730}, 0.5, 1.0},
            // Across the spring change in New York the day count still comes out whole.
            {"2024-03-01", "2024-03-01", std::pair{61, 61}, 1.0, 0.0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(tz) + " " + c.frontier.value_or("none") + " " +
                         c.earliest.value_or("none"));
            const auto p = BackfillProgress::from(
                BackfillState{c.frontier, c.earliest, false, std::nullopt}, now);
            ASSERT_EQ(p.has_value(), c.days.has_value());
            if (!p)
                continue;
            EXPECT_EQ(p->frontier, *c.frontier);
            EXPECT_EQ(p->doneDays, c.days->first);
            EXPECT_EQ(p->totalDays, c.days->second);
            EXPECT_DOUBLE_EQ(p->fraction(), c.fraction);
            EXPECT_DOUBLE_EQ(p->missingYears(), c.years);
        }
        // A clock that is no time gives no progress rather than a day count out of nothing.
        EXPECT_FALSE(BackfillProgress::from({"2024-04-01", "2015-01-01", false, {}}, notANumber));
        // A NaN or infinite clock gives no progress.
        EXPECT_FALSE(BackfillProgress::from({"2024-04-01", "2015-01-01", false, {}}, infinity));
    }
}

TEST(BackfillProgress, CardTexts)
{
    English english;
    const BackfillProgress p{"2023-05-02", "2022-05-02", 365, 730};
    const HomeCards::Backfill b = HomeCards::backfill(p);
    // (730 − 365) / 365 = 1.0, shown with one decimal.
    EXPECT_EQ(b.title, QStringLiteral("About 1.0 years of history still missing"));
    EXPECT_DOUBLE_EQ(b.fraction, 0.5);
    EXPECT_EQ(
        b.progress,
        QStringLiteral("365 of 730 days filled in · reached 2023-05-02, earliest 2022-05-02"));
    const BackfillProgress big{"2010-01-01", "1970-01-01", 1234, 12345};
    // (12345 − 1234) / 365 = 30.44…, which shows as 30.4. Counts are grouped.
    EXPECT_EQ(HomeCards::backfill(big).title,
              QStringLiteral("About 30.4 years of history still missing"));
    EXPECT_TRUE(HomeCards::backfill(big).progress.startsWith(QStringLiteral("1,234 of 12,345")));
}

TEST(BatchReplay, StepsThroughTheItemsWithAnEasedCount)
{
    LiveTransfer t = transfer(100);
    t.items = {{"StepCount", 10}, {"HeartRate", 200}, {"BodyMass", 5}};
    // With three items, each one owns a third of the replay duration.
    const double third = BatchReplay::duration / 3;
    // The first third belongs to the first key, its count climbing 0 … 10.
    std::int64_t previous = -1;
    // Across the first third, the shown count only rises and never exceeds StepCount's 10.
    for (double e = 0; e < third - 1e-9; e += 0.05) {
        const auto f = BatchReplay::frame(t, false, e);
        ASSERT_TRUE(f.item);
        EXPECT_EQ(f.item->key, "StepCount");
        EXPECT_GE(f.shown, previous);
        EXPECT_LE(f.shown, 10);
        previous = f.shown;
    }
    EXPECT_EQ(BatchReplay::frame(t, false, 0).shown, 0);
    const auto half = BatchReplay::frame(t, false, BatchReplay::duration / 2);
    EXPECT_EQ(half.item->key, "HeartRate");
    // The middle of the replay is the middle of HeartRate's share, where 100 of its 200 is shown.
    EXPECT_EQ(half.shown, 100);
    EXPECT_DOUBLE_EQ(half.fraction, 0.5);
    // This elapsed value is what the replay reaches by ticking (see the next test). It must land
    // on the last item with its full count.
    const auto end = BatchReplay::frame(t, false, 1.6000000000000008);
    EXPECT_EQ(end.item->key, "BodyMass");
    EXPECT_EQ(end.shown, 5);
    EXPECT_DOUBLE_EQ(end.fraction, 1.0);

    // Nine items: the first six, 1.6 / 6 s each.
    t.items.clear();
    for (int i = 0; i < 9; ++i)
        t.items.push_back({"K" + std::to_string(i), 60});
    // Only the first six of nine items are replayed, each for a sixth of the duration. Both 5.5
    // shares and 5 s, past the end, fall on K5.
    const double share = BatchReplay::duration / 6;
    EXPECT_EQ(BatchReplay::frame(t, false, share * 5.5).item->key, "K5");
    EXPECT_EQ(BatchReplay::frame(t, false, 5).item->key, "K5");

    // No items: no name and 0 throughout.
    t.items.clear();
    for (double e : {0.0, 0.8, 2.0}) {
        const auto f = BatchReplay::frame(t, false, e);
        EXPECT_FALSE(f.item);
        EXPECT_EQ(f.shown, 0);
    }

    // A count beyond what a double holds exactly still comes out in range.
    t.items = {{"StepCount", std::numeric_limits<std::int64_t>::max()}};
    // The largest int64 is not exactly representable as a double. The shown count must still equal
    // it and not wrap, and a NaN elapsed time shows 0.
    EXPECT_EQ(BatchReplay::frame(t, false, 2).shown, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(BatchReplay::frame(t, false, notANumber).shown, 0);
}

TEST(BatchReplay, TicksTo1Point6AndRestartsOnlyForANewBatch)
{
    BatchReplay r;
    r.appear(transfer(100));
    // appear records the batch time that follow later compares against.
    EXPECT_EQ(r.batchAt, 100);
    int ticks = 0;
    while (!r.complete()) {
        r.tick();
        ++ticks;
    }
    // 32 ticks of 0.05 s reach 1.6. The floating-point sum ends at 1.6000000000000008, and later
    // ticks stay there.
    EXPECT_EQ(ticks, 32);
    EXPECT_EQ(r.elapsed, 1.6000000000000008);
    r.tick();
    EXPECT_EQ(r.elapsed, 1.6000000000000008);

    LiveTransfer same = transfer(100);
    same.session_records = 999;
    // The same batch time with other counts is not a new batch, so the finished replay stays
    // finished.
    r.follow(same);
    EXPECT_TRUE(r.complete());
    for (int i = 0; i < 10; ++i)
        r.tick();
    r.follow(transfer(101)); // a new batch mid-way goes back to the start
    EXPECT_EQ(r.elapsed, 0);
    EXPECT_EQ(r.batchAt, 101);
    // A batch time that is not a number restarts once, not on every transfer.
    r.tick();
    r.follow(transfer(notANumber));
    r.tick();
    r.follow(transfer(notANumber));
    EXPECT_EQ(r.elapsed, 0.05);
}

TEST(BatchReplay, DayLabelWalksAcrossTheBatchsDays)
{
    for (const char *tz : {"UTC", "Europe/Berlin"}) {
        test::TimeZone zone(tz);
        LiveTransfer t;
        t.day_from = "2024-04-01";
        t.day_to = "2024-04-11";
        struct Case
        {
            bool descending;
            double f;
            std::string day;
        };
        // Berlin moves its clocks on 2024-03-31: a 23-hour day inside the second range.
        const Case cases[] = {
            {false, 0, "2024-04-01"}, {false, 0.5, "2024-04-06"}, {false, 1, "2024-04-11"},
            {true, 0, "2024-04-11"},  {true, 1, "2024-04-01"},    {true, 0.5, "2024-04-06"},
        };
        // Halfway through the ten days from 04-01 to 04-11 is 04-06. The descending walk runs from
        // the last day back to the first.
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << tz << " " << c.descending << " " << c.f);
            EXPECT_EQ(BatchReplay::dayNow(t, c.descending, c.f), c.day);
        }
        LiveTransfer dst;
        dst.day_from = "2024-03-30";
        dst.day_to = "2024-04-01";
        // The two-day range across Berlin's 23-hour day still puts its midpoint on 03-31.
        EXPECT_EQ(BatchReplay::dayNow(dst, false, 0.5), "2024-03-31");
        EXPECT_EQ(BatchReplay::dayNow(dst, false, 1), "2024-04-01");
    }

    LiveTransfer one;
    one.day_from = one.day_to = "2024-05-01";
    one.latest_stamp = "2024-05-01 20:58:00 +0800";
    // With a one-day range, the ascending walk shows the latest stamp without its zone. The
    // descending walk, or an empty stamp, shows the day.
    EXPECT_EQ(BatchReplay::dayNow(one, false, 0.3), "2024-05-01 20:58:00");
    EXPECT_EQ(BatchReplay::dayNow(one, true, 0.3), "2024-05-01");
    one.latest_stamp.clear();
    EXPECT_EQ(BatchReplay::dayNow(one, false, 0.3), "2024-05-01");

    LiveTransfer broken;
    broken.day_from = "yesterday";
    broken.day_to = "2024-05-01";
    // An unreadable first day falls back to the last day. Without a last day as well, the text is
    // "—", also in a frame.
    EXPECT_EQ(BatchReplay::dayNow(broken, false, 0.5), "2024-05-01");
    broken.day_to.clear();
    EXPECT_EQ(BatchReplay::dayNow(broken, false, 0.5), "—");
    EXPECT_EQ(BatchReplay::frame(broken, false, 0.8).day, "—");
}

TEST(HomeCards, TotalsFromAnOverview)
{
    English english;
    const std::string catalogKey = MetricCatalog::all().front().key;
    const std::string secondKey = MetricCatalog::all()[1].key;
    const auto catalog = static_cast<std::int64_t>(MetricCatalog::all().size());

    // An empty overview shows 0 records and every catalog metric as missing. An empty database
    // path cannot be revealed and leaves a gap in the help text.
    const HomeCards::Totals empty = HomeCards::totals(overviewFrom(overviewReply()), {}, "/home/a");
    EXPECT_EQ(empty.recordsText, QStringLiteral("0"));
    EXPECT_EQ(empty.itemsOf, QStringLiteral("0 of %1 metrics").arg(catalog));
    EXPECT_EQ(empty.zeroItems, QStringLiteral("%1 metrics without data").arg(catalog));
    EXPECT_EQ(empty.latestData, QStringLiteral("—"));
    EXPECT_FALSE(empty.canReveal);
    EXPECT_EQ(empty.folderHelp, QStringLiteral("Show  in the file manager"));

    // Unknown keys add to the records only; a catalog metric with 0 records is missing.
    const MemberOverview o = overviewFrom(overviewReply(
        json::array(), {{"items", json::array({{{"key", catalogKey}, {"count", 12000}},
                                               {{"key", secondKey}, {"count", 0}},
                                               {{"key", "NotAMetric"}, {"count", 345}}})},
                        {"latest", "2024-05-01 20:58:00 +0800"}}));
    const HomeCards::Totals t = HomeCards::totals(o, "/home/a/.local/share/x/health.db", "/home/a");
    // Records add up all items, including the unknown key: 12000 + 0 + 345 = 12345. Only the first
    // catalog key has records, so one metric is covered and the catalog size less one is missing.
    EXPECT_EQ(t.records, 12345);
    EXPECT_EQ(t.recordsText, QStringLiteral("12,345"));
    EXPECT_EQ(t.covered, 1);
    EXPECT_EQ(t.zeroItems, QStringLiteral("%1 metrics without data").arg(catalog - 1));
    // The latest stamp is shown without its zone offset.
    EXPECT_EQ(t.latestData, QStringLiteral("2024-05-01 20:58:00"));
    EXPECT_TRUE(t.canReveal);
    // A database path under the home folder is shown with ~. "/home/ab" is not inside "/home/a",
    // so that path is shown in full.
    EXPECT_EQ(t.folderHelp, QStringLiteral("Show ~/.local/share/x/health.db in the file manager"));
    EXPECT_EQ(HomeCards::totals(o, "/home/ab/health.db", "/home/a").folderHelp,
              QStringLiteral("Show /home/ab/health.db in the file manager"));

    // Counts that would overflow a sum stay at the largest count.
    const MemberOverview huge = overviewFrom(overviewReply(
        json::array(),
        {{"items", json::array({{{"key", "A"}, {"count", std::numeric_limits<std::int64_t>::max()}},
                                {{"key", "B"}, {"count", 10}}})}}));
    // The largest count plus 10 would overflow, so the sum stays at the largest int64.
    EXPECT_EQ(HomeCards::totals(huge, {}, "").records, std::numeric_limits<std::int64_t>::max());
    // An overview time that is no time reads "—".
    MemberOverview noTime = o;
    noTime.generated_at = notANumber;
    // A NaN overview time shows "—" as its refresh time.
    EXPECT_EQ(HomeCards::totals(noTime, {}, "").refreshedAt, QStringLiteral("—"));
}

TEST(HomeCards, CompletenessDayAndImportOffer)
{
    English english;
    struct Case
    {
        json backfill; // null: absent
        QString text;
        bool offered;
    };
    // The import is offered unless backfill is done. A done backfill shows its earliest day, a
    // running one its frontier, and without that day the text is "—".
    const Case cases[] = {
        {nullptr, QStringLiteral("—"), true},
        {{{"done", true}, {"earliest", "2019-04-02"}, {"frontier", "2023-01-01"}},
         QStringLiteral("2019-04-02 to now"),
         false},
        {{{"done", false}, {"earliest", "2019-04-02"}, {"frontier", "2023-01-01"}},
         QStringLiteral("2023-01-01 to now"),
         true},
        {{{"done", false}, {"earliest", "2019-04-02"}}, QStringLiteral("—"), true},
        {{{"done", true}}, QStringLiteral("—"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.backfill.dump());
        json reply = overviewReply();
        if (!c.backfill.is_null())
            reply["backfill"] = c.backfill;
        const auto t = HomeCards::totals(overviewFrom(reply), {}, "");
        EXPECT_EQ(t.complete, c.text);
        EXPECT_EQ(t.importOffered, c.offered);
    }
}

TEST(HomeCards, LiveCardTexts)
{
    English english;
    const std::string end = "2024-05-01 21:03:09 +0800";
    const double at = *Stamp::date(end) + 20;
    LiveTransfer t = transfer(at);
    t.phase = "backfill";
    t.session_records = 4321;
    t.items = {{"StepCount", 10}, {"HeartRate", 3}};

    // No sessions: no "view all", no start, no batches; the keys come from the items alone.
    const HomeCards::Live bare = HomeCards::live(overviewFrom(overviewReply()), t, at + 7.9);
    EXPECT_TRUE(bare.backfill);
    EXPECT_EQ(bare.title, QStringLiteral("Filling in history"));
    EXPECT_FALSE(bare.viewAll);
    EXPECT_EQ(bare.records, 4321);
    EXPECT_EQ(bare.types, QStringLiteral("2 types"));
    // The batch is 7.9 s old and is shown as 7 s.
    EXPECT_EQ(bare.lastBatch, QStringLiteral("last batch 7 s ago"));
    EXPECT_EQ(bare.started, QStringLiteral("—"));
    EXPECT_FALSE(bare.batches);

    // The session's keys and the items' count once each; any other phase is a live sync.
    t.phase = "live";
    const MemberOverview o = overviewFrom(overviewReply(
        json::array({session("2024-05-01 20:58:00 +0800", end,
                             {{"types", {{"StepCount", 500}, {"BodyMass", 1}}}, {"batches", 4}}),
                     session("", "")})));
    // The types are the union of the session's keys and the items' keys: StepCount, BodyMass and
    // HeartRate, 3 in all. The view-all link counts both sessions, and the start time is the
    // newest session's.
    const HomeCards::Live l = HomeCards::live(o, t, at - 5);
    EXPECT_FALSE(l.backfill);
    EXPECT_EQ(l.title, QStringLiteral("Syncing"));
    EXPECT_EQ(l.viewAll, QStringLiteral("All syncs (2)"));
    EXPECT_EQ(l.types, QStringLiteral("3 types"));
    EXPECT_EQ(l.lastBatch, QStringLiteral("last batch 0 s ago")); // a batch from the future
    EXPECT_EQ(l.started, QStringLiteral("2024-05-01 20:58:00"));
    EXPECT_TRUE(l.batches && l.batches->startsWith(QStringLiteral("4 batches · ")));

    t.items.clear();
    // With no items and no session there is no types text. An infinite clock shows the largest
    // int64 as the age in seconds.
    EXPECT_FALSE(HomeCards::live(overviewFrom(overviewReply()), t, at).types);
    EXPECT_EQ(HomeCards::live(overviewFrom(overviewReply()), t, infinity).lastBatch,
              QStringLiteral("last batch 9223372036854775807 s ago"));
}

TEST(HomeCards, IdleCardTexts)
{
    English english;
    const HomeCards::Idle none = HomeCards::idle(overviewFrom(overviewReply()), 0);
    EXPECT_TRUE(none.empty);
    EXPECT_FALSE(none.viewAll);

    const std::string end = "2024-05-01 21:03:09 +0800";
    const double ended = *Stamp::date(end);
    // Two hours after the session ended: the count is the sum of the types, 8000 + 345 = 8345, and
    // the caption uses the session's 9000 records.
    const HomeCards::Idle phone = HomeCards::idle(
        overviewFrom(overviewReply(json::array(
            {session("2024-05-01 20:58:00 +0800", end,
                     {{"types", {{"StepCount", 8000}, {"HeartRate", 345}}}, {"records", 9000}})}))),
        ended + 7200);
    EXPECT_FALSE(phone.empty);
    EXPECT_EQ(phone.viewAll, QStringLiteral("All syncs (1)"));
    EXPECT_EQ(phone.count, 8345);
    EXPECT_EQ(phone.caption, QStringLiteral("2 types, 9,000 new"));
    EXPECT_EQ(phone.syncTime, QStringLiteral("2024-05-01 20:58:00 → 21:03:09"));
    EXPECT_EQ(phone.syncNote, QStringLiteral("(2 h ago)"));
    EXPECT_EQ(phone.source, QStringLiteral("iPhone sync"));
    EXPECT_TRUE(phone.batches.startsWith(QStringLiteral("3 batches · ")));

    // Types that add up to 0: the session's records and the older-ledger caption; the content
    // row still has its types. An import shows the archive's name.
    const HomeCards::Idle zip = HomeCards::idle(
        overviewFrom(
            overviewReply(json::array({session("2024-05-01 20:58:00 +0800", "",
                                               {{"types", {{"StepCount", 0}, {"HeartRate", 0}}},
                                                {"source", "zip:photo-export.zip"}})}))),
        ended);
    // Per-type counts summing to 0 fall back to the session's 120 records, with the older-ledger
    // caption. A missing end shows "—" and no age note, and the "zip:" prefix is removed from the
    // source.
    EXPECT_EQ(zip.count, 120);
    EXPECT_EQ(zip.caption, QStringLiteral("Older entries have no per-type counts"));
    EXPECT_EQ(zip.types.size(), 2u);
    EXPECT_EQ(zip.syncTime, QStringLiteral("2024-05-01 20:58:00 → —"));
    EXPECT_FALSE(zip.syncNote);
    EXPECT_EQ(zip.source, QStringLiteral("photo-export.zip"));

    EXPECT_EQ(HomeCards::lastCharacters(QStringLiteral("ab"), 8), QStringLiteral("ab"));
    // Counting is by characters, not UTF-16 units, so a surrogate-pair emoji is never split.
    EXPECT_EQ(HomeCards::lastCharacters(QStringLiteral("x😀😀y"), 2), QStringLiteral("😀y"));
}

TEST(HomeCards, ImportBlockTexts)
{
    English english;
    using Stage = ImportStatus::Stage;
    // No import, or one that is done, failed or cancelled, gives no block.
    EXPECT_FALSE(HomeCards::runningImport(std::nullopt));
    ImportStatus job;
    job.file = "export.zip";
    for (Stage s : {Stage::done, Stage::failed, Stage::cancelled}) {
        job.stage = s;
        EXPECT_FALSE(HomeCards::runningImport(job));
    }
    struct Case
    {
        Stage stage;
        std::int64_t done, total;
        double fraction;
    };
    // The reading stage stays at 0. The records stage maps bytes onto 0–0.95: 50M of 100M gives
    // 0.5 × 0.95 = 0.475. A zero total gives 0, a done count above the total stays at 0.95, and a
    // negative count gives 0. The ECG and routes stages are fixed at 0.97.
    const Case cases[] = {
        {Stage::reading, 50, 100, 0}, {Stage::records, 50000000, 100000000, 0.475},
        {Stage::records, 10, 0, 0},   {Stage::records, 300, 100, 0.95},
        {Stage::records, -5, 100, 0}, {Stage::ecg, 0, 0, 0.97},
        {Stage::routes, 0, 0, 0.97},
    };
    for (const Case &c : cases) {
        job.stage = c.stage;
        job.bytes_done = c.done;
        job.bytes_total = c.total;
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.stage) << " " << c.done);
        EXPECT_DOUBLE_EQ(HomeCards::runningImport(job)->fraction, c.fraction);
    }

    job.stage = Stage::records;
    job.records_seen = 1234567;
    job.records_new = 1000;
    job.current_day = "2021-03-04";
    job.current_type = "";
    auto texts = HomeCards::runningImport(job);
    EXPECT_EQ(texts->file, QStringLiteral("export.zip"));
    EXPECT_EQ(texts->stage, QStringLiteral("Health records"));
    // An empty current type is shown as a single space.
    EXPECT_EQ(texts->type, QStringLiteral(" "));
    EXPECT_EQ(texts->records, QStringLiteral("1,234,567"));
    EXPECT_EQ(texts->reading, QStringLiteral("at 2021-03-04"));
    EXPECT_EQ(texts->note, QStringLiteral("1,000 of them are new; duplicates are skipped."));
    job.current_type = "HeartRate";
    // A catalog key is shown by its display name in the current language. An unknown key is shown
    // as it stands.
    EXPECT_EQ(HomeCards::runningImport(job)->type, QStringLiteral("Heart Rate"));
    job.current_type = "SomethingNew";
    EXPECT_EQ(HomeCards::runningImport(job)->type, QStringLiteral("SomethingNew"));
    AppTexts::forceLanguage(AppLanguage::zh);
    job.current_type = "HeartRate";
    EXPECT_EQ(HomeCards::runningImport(job)->type, QStringLiteral("心率"));
}

TEST(HomeCards, EveryKeyTheCardsUseIsWritten)
{
    // Every text key the home cards use must exist in the catalog.
    for (const char *key : {"bf.progress",        "bf.title",          "bf.way",
                            "bf.way1.note",       "bf.way1.s1",        "bf.way1.s2",
                            "bf.way1.s3",         "bf.way1.title",     "bf.way2.note",
                            "bf.way2.s1",         "bf.way2.s2",        "bf.way2.s3",
                            "bf.way2.title",      "home.batches",      "home.complete",
                            "home.content",       "home.dropHint",     "home.finishedAt",
                            "home.folder.help",   "home.folder.open",  "home.fromNow",
                            "home.importHistory", "home.inProgress",   "home.itemsNew",
                            "home.itemsOf",       "home.lastBatch",    "home.lastSync",
                            "home.latestData",    "home.nItems",       "home.noSync",
                            "home.oldLedger",     "home.refreshedAt",  "home.size",
                            "home.source",        "home.source.phone", "home.startedAt",
                            "home.syncTime",      "home.total",        "home.unit.records",
                            "home.viewAll",       "home.zeroItems",    "imp.cancel",
                            "imp.cancelFailed",   "imp.running.note",  "xfer.history",
                            "xfer.import",        "xfer.live",         "xfer.reading",
                            "xfer.writing"})
        EXPECT_TRUE(AppTexts::has(key)) << key;
}
