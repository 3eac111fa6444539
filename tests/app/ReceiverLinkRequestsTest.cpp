/*
 * Drives ReceiverLink through LinkFixture's fake receiver, checking the arguments each request
 * sends, how replies and failures change the link's state, and the rules for selection, imports,
 * transfers and deletion. The fake can park a command's requests until they are released, fail a
 * command with a message, or answer it with a fixed value or a handler. The fixture's clock
 * controls time for the syncing windows and reload timing. The LinkRequests helpers build event
 * payloads and turn the callback-style API into values that a test can compare directly.
 */
#include "LinkFixture.h"
#include "app/core/AppTexts.h"

#include <QSignalSpy>
#include <stdexcept>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace cindervale
{
// A failure shows an import report as the receiver sends it.
void PrintTo(const ImportStatus &job, std::ostream *os)
{
    *os << json(job).dump();
}
} // namespace cindervale

namespace
{

class LinkRequests : public LinkFixture
{
protected:
    // A callback that notes it ran.
    ReceiverLink::Done note(bool &flag)
    {
        // Captures the flag by reference, so the flag must outlive the request. Tests then poll it
        // with waitFor.
        return [&flag] { flag = true; };
    }
    std::optional<QString>
    failureOf(const std::function<void(QObject *, ReceiverLink::Failure)> &request)
    {
        // The outer optional stays empty until the callback runs, and the inner one is empty on
        // success. If no answer comes, the result is "no answer", so the caller's comparison fails
        // visibly.
        std::optional<std::optional<QString>> result;
        request(nullptr, [&](std::optional<QString> failure) { result = failure; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(QStringLiteral("no answer"));
    }
    static json transfer(double at, bool ended = false)
    {
        LiveTransfer t;
        t.at = at;
        t.ended = ended;
        return t;
    }
    // With an empty person, person_id is left out. An event that names nobody concerns the current
    // selection.
    static json importAt(ImportStatus::Stage stage, const std::string &person)
    {
        ImportStatus job;
        job.file = "export.zip";
        job.stage = stage;
        json data = job;
        if (!person.empty())
            data["person_id"] = person;
        return data;
    }
    void ingested(const std::string &person, double at, bool ended = false)
    {
        json data{{"transfer", transfer(at, ended)}};
        if (!person.empty())
            data["person_id"] = person;
        // Feeds the event straight into handleEvents, with no subscription involved.
        m_link.handleEvents({{"ingested", data}});
    }
};

// restore and purge send only trash_id, so this is the only field whose value matters.
TrashEntry trashEntry()
{
    TrashEntry entry;
    entry.trash_id = "t_1";
    entry.id = "p_gran";
    entry.name = "Granny";
    return entry;
}

} // namespace

TEST_F(LinkRequests, TheSelectionFollowsTheMembersAndIsRemembered)
{
    m_preferences.setSelectedMemberID(QStringLiteral("p_gone"));
    ReceiverLink link((m_dir / "root").string(), &m_preferences);
    // The remembered id is taken as it is before any reply arrives, even though no member matches
    // it yet.
    EXPECT_EQ(link.selectedID(), "p_gone");
    EXPECT_FALSE(link.selectedMember());
    EXPECT_FALSE(link.serviceRunning());
    EXPECT_TRUE(link.status().data_root_ok);

    bool done = false;
    link.refresh(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(link.serviceRunning());
    EXPECT_EQ(link.status().mac_name, "Test Computer");
    // "p_gone" is not among the fake's members, so the selection moves to "p_mum" and is saved
    // back to the preferences.
    EXPECT_EQ(link.selectedID(), "p_mum");
    EXPECT_EQ(m_preferences.selectedMemberID(), QStringLiteral("p_mum"));
    ASSERT_TRUE(link.overview());
    EXPECT_EQ(link.overview()->person_id, "p_mum");
    ASSERT_TRUE(link.session());
    EXPECT_EQ(link.session()->code, "482913");

    EXPECT_TRUE(link.select("p_kid"));
    EXPECT_EQ(m_preferences.selectedMemberID(), QStringLiteral("p_kid"));
    EXPECT_FALSE(link.overview()); // emptied at once, then loaded for the new member
    ASSERT_TRUE(waitFor([&] { return link.overview().has_value(); }));
    EXPECT_EQ(link.overview()->person_id, "p_kid");

    // A failed request keeps the members and the selection of the last good reply.
    m_fake.fail("status", "down");
    done = false;
    link.refresh(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(link.serviceRunning());
    EXPECT_EQ(link.error(), QStringLiteral("down"));
    EXPECT_EQ(link.status().members.size(), 2u);
    EXPECT_EQ(link.selectedID(), "p_kid");

    m_fake.reset("status");
    // An empty member list clears the selection, the saved preference and the overview.
    m_fake.setMembers({});
    done = false;
    link.refresh(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(link.error());
    EXPECT_FALSE(link.selectedID());
    EXPECT_FALSE(link.selectedMember());
    EXPECT_FALSE(m_preferences.selectedMemberID());
    EXPECT_FALSE(link.overview());
}

TEST_F(LinkRequests, SelectingTheSelectedMemberSendsNothing)
{
    refreshed();
    m_fake.clearRequests();
    // Selecting the member already selected returns true, keeps the overview and sends no request.
    EXPECT_TRUE(m_link.select("p_mum"));
    settle();
    EXPECT_TRUE(m_fake.requests().empty());
    EXPECT_TRUE(m_link.overview());
}

TEST_F(LinkRequests, AnImportHoldsTheSelection)
{
    // Every overview reports an import at the records stage, so the selected member is importing
    // as soon as the overview is applied.
    m_fake.on("member.overview", [](const json &args) {
        MemberOverview overview;
        overview.person_id = args.at("id");
        overview.import_job = importAt(ImportStatus::Stage::records, "").get<ImportStatus>();
        return json(overview);
    });
    refreshed();
    ASSERT_TRUE(m_link.importing());
    // While importing, selecting another member is refused and leaves the selection unchanged.
    // Re-selecting the same member is still accepted.
    EXPECT_FALSE(m_link.select("p_kid"));
    EXPECT_EQ(m_link.selectedID(), "p_mum");
    EXPECT_TRUE(m_link.select("p_mum"));

    m_fake.reset("member.overview");
    for (auto stage :
         {ImportStatus::Stage::done, ImportStatus::Stage::failed, ImportStatus::Stage::cancelled}) {
        // An ecg-stage progress event for "p_mum" holds the selection again before each finishing
        // stage is tried.
        m_link.handleEvents({{"import.progress", importAt(ImportStatus::Stage::ecg, "p_mum")}});
        EXPECT_FALSE(m_link.select("p_kid"));
        m_link.handleEvents({{"import.progress", importAt(stage, "p_mum")}});
        EXPECT_FALSE(m_link.importing());
        EXPECT_TRUE(m_link.select("p_kid"));
        EXPECT_TRUE(m_link.select("p_mum"));
        ASSERT_TRUE(waitFor([&] { return m_link.overview().has_value(); }));
        // Lets the reload finish before the next iteration, so its reply is not mistaken for that
        // iteration's.
        settle(20); // the reload the finished import asked for
    }

    // Without a selection, an import (an event naming nobody concerns the selection) holds
    // every member out.
    ReceiverLink fresh((m_dir / "root").string(), nullptr);
    // The event names no person and the link has no selection, yet importing() is true and both
    // members are refused.
    fresh.handleEvents({{"import.progress", importAt(ImportStatus::Stage::reading, "")}});
    EXPECT_TRUE(fresh.importing());
    EXPECT_FALSE(fresh.select("p_mum"));
    EXPECT_FALSE(fresh.select("p_kid"));
}

TEST_F(LinkRequests, EachRequestSendsItsArgumentsInTheirJsonKinds)
{
    refreshed(); // "p_mum" is selected
    const TrashEntry entry = trashEntry();
    struct Case
    {
        std::string cmd;
        std::function<void()> send;
        json args;
    };
    // A generic lambda, so it fits every reply callback type.
    auto ignore = [](auto) {};
    // Optional arguments appear only when they are given: "from" for series and "source" for heart
    // rate. The heart-rate limit is 1000 in both cases, and the rename sends the name untrimmed,
    // spaces included.
    const Case cases[] = {
        {"session.show", [&] { m_link.loadSession(); }, json::object()},
        {"session.new", [&] { m_link.resetSession(); }, {{"intent", "first"}}},
        {"session.new", [&] { m_link.newFamilySession(); }, {{"intent", "member"}}},
        {"session.new", [&] { m_link.newDeviceSession("p_kid"); }, {{"member_id", "p_kid"}}},
        {"member.overview", [&] { m_link.loadOverview(); }, {{"id", "p_mum"}}},
        {"member.overview",
         [&] { m_link.overviewFor("p_kid", nullptr, ignore); },
         {{"id", "p_kid"}}},
        {"member.cards", [&] { m_link.loadCards(); }, {{"id", "p_mum"}}},
        {"member.series",
         [&] { m_link.loadSeries("StepCount", std::nullopt, nullptr, ignore); },
         {{"id", "p_mum"}, {"key", "StepCount"}}},
        {"member.series",
         [&] { m_link.loadSeries("HeartRate", "2024-01-01", nullptr, ignore); },
         {{"id", "p_mum"}, {"key", "HeartRate"}, {"from", "2024-01-01"}}},
        {"member.workouts",
         [&] { m_link.loadWorkouts("p_kid", nullptr, ignore); },
         {{"id", "p_kid"}}},
        {"member.workout_heart_rate",
         [&] { m_link.loadWorkoutHeartRate("p_kid", "w_1", std::nullopt, 2000, nullptr, ignore); },
         {{"id", "p_kid"}, {"workout_id", "w_1"}, {"offset", 2000}, {"limit", 1000}}},
        {"member.workout_heart_rate",
         [&] { m_link.loadWorkoutHeartRate("p_kid", "w_1", "Watch", 0, nullptr, ignore); },
         {{"id", "p_kid"},
          {"workout_id", "w_1"},
          {"offset", 0},
          {"limit", 1000},
          {"source", "Watch"}}},
        {"member.rename",
         [&] { m_link.rename("p_kid", "  Kiddo "); },
         {{"id", "p_kid"}, {"name", "  Kiddo "}}},
        {"member.delete", [&] { m_link.deleteMember("p_kid"); }, {{"id", "p_kid"}}},
        {"member.trash", [&] { m_link.loadTrash(); }, json::object()},
        {"member.restore", [&] { m_link.restore(entry); }, {{"trash_id", "t_1"}}},
        {"member.purge", [&] { m_link.purge(entry); }, {{"trash_id", "t_1"}}},
        {"import.inspect",
         [&] { m_link.inspectImport("/tmp/export.zip", nullptr, ignore); },
         {{"id", "p_mum"}, {"path", "/tmp/export.zip"}}},
        {"import.start",
         [&] { m_link.startImport("/tmp/export.zip", false, nullptr, ignore); },
         {{"id", "p_mum"}, {"path", "/tmp/export.zip"}, {"routes", false}}},
        {"import.cancel", [&] { m_link.cancelImport(); }, {{"id", "p_mum"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.dump());
        m_fake.clearRequests();
        c.send();
        ASSERT_TRUE(waitFor([&] { return m_fake.count(c.cmd) > 0; }));
        const json sent = m_fake.requests(c.cmd).front().args;
        EXPECT_EQ(sent, c.args);
        // The kinds as well: integers stay integers, the flag a boolean.
        for (const auto &[key, value] : c.args.items()) {
            EXPECT_EQ(sent.at(key).is_boolean(), value.is_boolean()) << key;
            EXPECT_EQ(sent.at(key).is_number_integer(), value.is_number_integer()) << key;
            EXPECT_EQ(sent.at(key).is_string(), value.is_string()) << key;
        }
        // Lets any replies from this case land before the next case clears the requests.
        settle(20);
    }
}

TEST_F(LinkRequests, WithoutMembersTheSelectedMembersRequestsSendNothing)
{
    m_fake.setMembers({});
    refreshed();
    m_fake.clearRequests();
    bool cancelled = false;
    m_link.cancelImport(nullptr, [&](std::optional<QString> failure) {
        EXPECT_FALSE(failure);
        cancelled = true;
    });
    bool loaded = false;
    m_link.loadCards(nullptr, note(loaded));
    // These are checked right after the calls without waiting, so with no members both callbacks
    // run before their calls return. cancelImport reports success.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(m_link.cards());
    const auto series = waitForResult<LinkReply<MetricSeries>>(
        [&](auto done) { m_link.loadSeries("StepCount", std::nullopt, nullptr, done); });
    EXPECT_EQ(series.error, QStringLiteral("还没有成员"));
    EXPECT_EQ(waitForResult<LinkReply<ImportPreview>>([&](auto done) {
                  m_link.inspectImport("/x.zip", nullptr, done);
              }).error,
              QStringLiteral("还没有成员"));
    EXPECT_EQ(
        failureOf([&](QObject *c, auto done) { m_link.startImport("/x.zip", true, c, done); }),
        QStringLiteral("还没有成员"));
    settle();
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(LinkRequests, OverlappingRefreshesApplyOnlyTheNewestReply)
{
    refreshed();
    m_fake.hold("status");
    int finished = 0;
    // Sent one after the other; each waits at the receiver.
    m_link.refresh(nullptr, [&] { ++finished; });
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("status") == 1; }));
    m_link.refresh(nullptr, [&] { ++finished; });
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("status") == 2; }));

    m_fake.setMembers({FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_kid", "Kid"),
                       FakeReceiver::member("p_dad", "Dad")});
    // This first release answers with the three-member list, which is then applied.
    ASSERT_TRUE(m_fake.release("status", true));
    ASSERT_TRUE(waitFor([&] { return m_link.status().members.size() == 3; }));
    // The older request answers last, with an older view: it is dropped, failure or not.
    m_fake.fail("status", "stale failure");
    ASSERT_TRUE(m_fake.release("status"));
    // finished reaches 2, so a refresh whose reply is dropped still calls its done callback.
    ASSERT_TRUE(waitFor([&] { return finished == 2; }));
    EXPECT_EQ(m_link.status().members.size(), 3u);
    EXPECT_TRUE(m_link.serviceRunning());
    EXPECT_FALSE(m_link.error());
}

TEST_F(LinkRequests, AnOverviewForAMemberNoLongerSelectedIsDropped)
{
    refreshed();
    m_fake.hold("member.overview");
    EXPECT_TRUE(m_link.select("p_kid"));
    // Two overview requests are parked, one per selection. Only the second matches the final
    // selection.
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.overview") == 1; }));
    EXPECT_TRUE(m_link.select("p_mum"));
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.overview") == 2; }));
    ASSERT_TRUE(m_fake.release("member.overview")); // the answer about "p_kid"
    settle();
    // The "p_kid" answer arrives after "p_mum" was selected, so the overview stays empty.
    EXPECT_FALSE(m_link.overview());
    ASSERT_TRUE(m_fake.release("member.overview"));
    ASSERT_TRUE(waitFor([&] { return m_link.overview().has_value(); }));
    EXPECT_EQ(m_link.overview()->person_id, "p_mum");
}

TEST_F(LinkRequests, AnOverviewReplacesTheImportButATransferOnlyWithANewerOne)
{
    refreshed();
    const double at = m_clock.now();
    // The transfer is stamped with the clock's current time, so the replies below can be older or
    // newer than it.
    ingested("p_mum", at);
    ASSERT_TRUE(m_link.transfer());
    m_link.handleEvents({{"import.progress", importAt(ImportStatus::Stage::records, "p_mum")}});
    ASSERT_TRUE(m_link.importJob());

    // The fake's overview has neither: the import ends, the live upload goes on.
    bool done = false;
    m_link.loadOverview(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    // An overview without an import job clears the held job. A missing transfer in the reply keeps
    // the held transfer.
    EXPECT_FALSE(m_link.importJob());
    ASSERT_TRUE(m_link.transfer());
    EXPECT_EQ(m_link.transfer()->at, at);
    EXPECT_EQ(m_link.transfers().count("p_mum"), 1u);

    // An older transfer than the held one changes nothing; a newer one replaces it.
    for (const double replied : {at - 5, at + 2}) {
        MemberOverview mum;
        mum.person_id = "p_mum";
        json overview = mum;
        overview["transfer"] = transfer(replied, false);
        m_fake.reply("member.overview", overview);
        done = false;
        m_link.loadOverview(nullptr, note(done));
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_EQ(m_link.transfer()->at, std::max(at, replied));
        EXPECT_EQ(m_link.transfers().at("p_mum").at, std::max(at, replied));
    }

    // A failed overview leaves everything and says why.
    m_fake.fail("member.overview", "数据库打不开");
    done = false;
    m_link.loadOverview(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The failure text becomes the link's error, and the previous overview is kept.
    EXPECT_EQ(m_link.error(), QStringLiteral("数据库打不开"));
    EXPECT_EQ(m_link.overview()->person_id, "p_mum");
}

TEST_F(LinkRequests, AnImportReportOlderThanTheOneHeldChangesNothing)
{
    refreshed();
    // Builds a report where started_at identifies the job, while stage and bytes_done show how far
    // it has got. bytes_total is fixed at 100.
    const auto report = [](ImportStatus::Stage stage, double startedAt, std::int64_t bytes) {
        ImportStatus job;
        job.file = "export.zip";
        job.stage = stage;
        job.started_at = startedAt;
        job.bytes_done = bytes;
        job.bytes_total = 100;
        return job;
    };
    const auto fromEvent = [&](const ImportStatus &job) {
        json data = job;
        data["person_id"] = "p_mum";
        QSignalSpy overviews(&m_link, &ReceiverLink::overviewChanged);
        m_link.handleEvents({{"import.progress", data}});
        // Waits for the overview reload that a finished job triggers, so its reply cannot land in
        // the next step.
        if (job.finished()) { // the reload that the end asks for, with the fake's older job
            ASSERT_TRUE(waitFor([&] { return !overviews.empty(); }));
        }
    };
    const auto fromOverview = [&](const std::optional<ImportStatus> &job) {
        // A null JSON value makes the fake report no import job for the member.
        m_fake.setImportJob("p_mum", job ? json(*job) : json());
        bool done = false;
        m_link.loadOverview(nullptr, note(done));
        ASSERT_TRUE(waitFor([&] { return done; }));
    };
    using Stage = ImportStatus::Stage;

    // An overview computed before a progress event and answered after it keeps the event's job.
    m_fake.setImportJob("p_mum", report(Stage::records, 1000, 40));
    m_fake.hold("member.overview");
    bool done = false;
    m_link.loadOverview(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.overview") == 1; }));
    fromEvent(report(Stage::records, 1000, 60));
    ASSERT_TRUE(m_fake.release("member.overview"));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(m_link.importJob(), report(Stage::records, 1000, 60));
    // Stops parking overview requests so later steps are answered at once.
    m_fake.hold("member.overview", false);

    // Then the import ends; an overview from before the end changes nothing either.
    fromEvent(report(Stage::cancelled, 1000, 60));
    // An ecg report with 100 bytes from the same start is still ignored after the cancel, and the
    // link no longer counts as importing.
    fromOverview(report(Stage::ecg, 1000, 100));
    EXPECT_EQ(m_link.importJob(), report(Stage::cancelled, 1000, 60));
    EXPECT_FALSE(m_link.importing());

    struct Case
    {
        const char *what;
        bool firstFromOverview;
        ImportStatus first;
        bool secondFromOverview;
        std::optional<ImportStatus> second;
        bool takesSecond;
    };
    // Each case is a job of its own: a later start than the case before.
    const Case cases[] = {
        {"fewer bytes", false, report(Stage::records, 2000, 60), true,
         report(Stage::records, 2000, 40), false},
        {"an earlier stage", false, report(Stage::ecg, 3000, 100), true,
         report(Stage::records, 3000, 100), false},
        {"more bytes", false, report(Stage::records, 4000, 60), true,
         report(Stage::records, 4000, 80), true},
        {"a later stage", false, report(Stage::records, 5000, 100), true,
         report(Stage::routes, 5000, 100), true},
        {"the job before, ended", false, report(Stage::reading, 6000, 0), true,
         report(Stage::done, 5000, 100), false},
        {"a job started since", false, report(Stage::done, 7000, 100), true,
         report(Stage::reading, 7100, 0), true},
        {"no job: the receiver has none", false, report(Stage::records, 8000, 60), true,
         std::nullopt, true},
        {"an event late for an applied overview", true, report(Stage::records, 9000, 60), false,
         report(Stage::records, 9000, 40), false},
        {"an event of a job started by a clock set back", false, report(Stage::done, 10000, 100),
         false, report(Stage::reading, 500, 0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.firstFromOverview)
            fromOverview(c.first);
        else
            fromEvent(c.first);
        if (c.secondFromOverview)
            fromOverview(c.second);
        else
            fromEvent(*c.second);
        // The expected job is the second report when the case takes it, otherwise the first.
        EXPECT_EQ(m_link.importJob(), c.takesSecond ? c.second : std::optional(c.first));
    }

    // Another member's older job is no older report of the one held.
    fromEvent(report(Stage::done, 20000, 100));
    m_fake.setImportJob("p_kid", report(Stage::failed, 100, 10));
    ASSERT_TRUE(m_link.select("p_kid"));
    ASSERT_TRUE(waitFor([&] { return m_link.overview().has_value(); }));
    // After switching to "p_kid", its failed job started at 100 is shown even though the held
    // "p_mum" job started at 20000.
    EXPECT_EQ(m_link.importJob(), report(Stage::failed, 100, 10));
}

TEST_F(LinkRequests, SyncingWindowsAtTheirEdges)
{
    // Ages are measured the way the link measures them: now minus the transfer's time.
    const double at = 1000.0;
    struct Case
    {
        double age;
        bool ended;
        bool syncing;
    };
    // A running transfer is syncing below 15 s of age, so 14.9 is and 15.0 is not. An ended
    // transfer is syncing up to 1.5 s but not at 1.6. A negative age still counts as syncing.
    const Case cases[] = {
        {14.9, false, true}, {15.0, false, false}, {1.5, true, true},
        {1.6, true, false},  {-1.0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        ingested("p_kid", at, c.ended);
        EXPECT_EQ(m_link.isSyncing("p_kid", at + c.age), c.syncing);
    }
    // A member with no transfer is never syncing.
    EXPECT_FALSE(m_link.isSyncing("p_nobody", at));

    // By the link's own clock.
    ingested("p_kid", m_clock.now() - 3);
    EXPECT_TRUE(m_link.isSyncing("p_kid"));
    // The age reaches 3 + 12 = 15 s, which is outside the 15 s window.
    m_clock.advance(12);
    EXPECT_FALSE(m_link.isSyncing("p_kid"));

    // A transfer from far in the future (a clock set back) counts from a little after now, so
    // it ends like any other.
    const double now = m_clock.now();
    ingested("p_kid", now + 3600);
    // True at now+16.9 but false at now+17.0, so the future time is treated as about now+2,
    // followed by the usual 15 s window.
    EXPECT_TRUE(m_link.isSyncing("p_kid", now + 16.9));
    EXPECT_FALSE(m_link.isSyncing("p_kid", now + 17.0));
}

TEST_F(LinkRequests, WhatBlocksADeletion)
{
    // Forces English so the expected texts are stable, and resets the language at the end.
    AppTexts::forceLanguage(AppLanguage::en);
    refreshed();
    EXPECT_FALSE(m_link.deleteBlocker("p_mum"));
    m_link.handleEvents({{"import.progress", importAt(ImportStatus::Stage::records, "p_mum")}});
    // The import blocker names the member ("Mum") whose import is running. "p_kid" has no import,
    // so it is not blocked.
    EXPECT_EQ(m_link.deleteBlocker("p_mum"),
              AppTexts::text("members.del.importing", {QStringLiteral("Mum")}));
    EXPECT_FALSE(m_link.deleteBlocker("p_kid"));

    ingested("p_kid", m_clock.now() - 3);
    EXPECT_EQ(m_link.deleteBlocker("p_kid"),
              AppTexts::text("members.del.syncing", {QStringLiteral("Kid")}));
    ingested("p_stranger", m_clock.now());
    // A transfer for an id that is not among the members still blocks, and the name in the text is
    // empty.
    EXPECT_EQ(m_link.deleteBlocker("p_stranger"),
              AppTexts::text("members.del.syncing", {QString()}));
    EXPECT_TRUE(AppTexts::has("members.del.importing"));
    EXPECT_TRUE(AppTexts::has("members.del.syncing"));
    AppTexts::forceLanguage(std::nullopt);
}

TEST_F(LinkRequests, DeletingTheSelectedMemberMovesTheSelectionOn)
{
    refreshed();
    m_fake.fail("member.delete", "「Mum」的 iPhone 正在同步,同步结束后再删");
    // The receiver's refusal is passed through word for word, and the selection stays.
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.deleteMember("p_mum", c, done); }),
              QStringLiteral("「Mum」的 iPhone 正在同步,同步结束后再删"));
    EXPECT_EQ(m_link.selectedID(), "p_mum");

    ingested("p_mum", m_clock.now());
    // The handler removes "p_mum" before answering, so the refresh after the delete finds only
    // "p_kid".
    m_fake.on("member.delete", [this](const json &) {
        m_fake.setMembers({FakeReceiver::member("p_kid", "Kid")});
        return json::object();
    });
    bool sawNone = false;
    QObject::connect(&m_link, &ReceiverLink::selectionChanged, [&] {
        if (!m_link.selectedID())
            sawNone = true;
    });
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.deleteMember("p_mum", c, done); }),
              std::nullopt);
    // selectionChanged fires once with no selection before "p_kid" is chosen, and the deleted
    // member's transfer is dropped.
    EXPECT_TRUE(sawNone);
    EXPECT_EQ(m_link.selectedID(), "p_kid");
    EXPECT_EQ(m_preferences.selectedMemberID(), QStringLiteral("p_kid"));
    EXPECT_EQ(m_link.transfers().count("p_mum"), 0u);
}

TEST_F(LinkRequests, RestoreRefreshesThenSelectsTheMemberPutBack)
{
    refreshed();
    m_fake.reply("member.restore", json{{"restored", true}}); // not a member object
    m_fake.clearRequests();
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.restore(trashEntry(), c, done); }),
              std::nullopt);
    // A reply that is not a member still causes one status refresh but leaves the selection alone.
    EXPECT_EQ(m_fake.count("status"), 1u);
    EXPECT_EQ(m_link.selectedID(), "p_mum");

    const json gran = FakeReceiver::member("p_gran", "Granny");
    m_fake.on("member.restore", [&](const json &) {
        m_fake.setMembers({FakeReceiver::member("p_mum", "Mum"), gran});
        return gran;
    });
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.restore(trashEntry(), c, done); }),
              std::nullopt);
    // When the reply is a member, that member becomes selected after the refresh.
    EXPECT_EQ(m_link.selectedID(), "p_gran");

    m_fake.fail("member.purge", "删不掉");
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.purge(trashEntry(), c, done); }),
              QStringLiteral("删不掉"));
}

TEST_F(LinkRequests, AFailedNewSessionIsReportedAndTheSessionReloaded)
{
    m_fake.fail("session.new", "没有这个成员:p_x");
    m_fake.clearRequests();
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.newDeviceSession("p_x", c, done); }),
              QStringLiteral("没有这个成员:p_x"));
    // The failure of session.new is reported, and one session.show follows, which restores a
    // session.
    EXPECT_EQ(m_fake.count("session.show"), 1u);
    ASSERT_TRUE(m_link.session());
    m_fake.reset("session.new");
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.resetSession(c, done); }),
              std::nullopt);

    m_fake.fail("session.show", "down");
    // The new session itself succeeds, so no failure is reported. Because the reload fails, the
    // session is left empty.
    EXPECT_EQ(failureOf([&](QObject *c, auto done) { m_link.newFamilySession(c, done); }),
              std::nullopt);
    EXPECT_FALSE(m_link.session());
}

TEST_F(LinkRequests, RenameRefreshesOrKeepsItsFailure)
{
    refreshed();
    m_fake.clearRequests();
    m_fake.reply("member.rename", FakeReceiver::member("p_kid", "Kiddo"));
    bool done = false;
    m_link.rename("p_kid", "Kiddo", nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    // A successful rename is followed by one status refresh.
    EXPECT_EQ(m_fake.count("status"), 1u);

    m_fake.fail("member.rename", "名字不能为空");
    done = false;
    m_link.rename("p_kid", "", nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(m_link.error(), QStringLiteral("名字不能为空"));
    // A failed rename sets the error and sends no refresh, so the count stays at 1.
    EXPECT_EQ(m_fake.count("status"), 1u);
}

// Replies are read strictly: one that does not decode is a failure, each method handles it as
// its failures.
TEST_F(LinkRequests, RepliesThatDoNotDecode)
{
    refreshed();
    // person_id must be a string, so an integer fails every reply that reads it, and the rest of
    // the decoding is never reached.
    const json bad{{"person_id", 7}};
    for (const char *cmd :
         {"member.overview", "member.cards", "member.series", "member.workouts",
          "member.workout_heart_rate", "import.inspect", "member.trash", "session.show", "status"})
        m_fake.reply(cmd, bad);

    bool done = false;
    m_link.loadCards(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(m_link.error());
    // The error carries the failing field's path, and cards are left empty.
    EXPECT_NE(m_link.error()->indexOf(QStringLiteral("person_id")), -1);
    EXPECT_FALSE(m_link.cards());

    EXPECT_FALSE(waitForResult<LinkReply<MetricSeries>>([&](auto d) {
                     m_link.loadSeries("StepCount", std::nullopt, nullptr, d);
                 }).ok());
    EXPECT_FALSE(waitForResult<LinkReply<MemberWorkouts>>([&](auto d) {
                     m_link.loadWorkouts("p_mum", nullptr, d);
                 }).ok());
    EXPECT_FALSE(waitForResult<LinkReply<WorkoutHeartRate>>([&](auto d) {
                     m_link.loadWorkoutHeartRate("p_mum", "w", std::nullopt, 0, nullptr, d);
                 }).ok());
    EXPECT_FALSE(waitForResult<LinkReply<ImportPreview>>([&](auto d) {
                     m_link.inspectImport("/x.zip", nullptr, d);
                 }).ok());
    // overviewFor reports a bad reply as an empty optional.
    EXPECT_FALSE(waitForResult<std::optional<MemberOverview>>(
        [&](auto d) { m_link.overviewFor("p_mum", nullptr, d); }));

    // The trash stays, the session goes, the service counts as down.
    const auto trashBefore = m_link.trash().size();
    done = false;
    m_link.refresh(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(m_link.serviceRunning());
    EXPECT_EQ(m_link.trash().size(), trashBefore);
    m_fake.reset("status");
    refreshed();
    // session.show still answers badly, so the session is empty even though the status refresh is
    // now good.
    EXPECT_FALSE(m_link.session());
    EXPECT_TRUE(m_link.serviceRunning());
}

TEST_F(LinkRequests, CardsAndSeriesArriveInTheChosenUnits)
{
    // The "us" units system makes the link convert replies before handing them on.
    m_preferences.setUnitsSystem(QStringLiteral("us"));
    refreshed();
    MetricSeries series;
    series.key = "DistanceWalkingRunning";
    series.agg = "sum";
    SeriesPoint point;
    point.day = "2024-05-01";
    point.v = 10.0;
    point.n = 3;
    series.points.push_back(point);
    m_fake.reply("member.series", series);
    const auto reply = waitForResult<LinkReply<MetricSeries>>([&](auto done) {
        m_link.loadSeries("DistanceWalkingRunning", std::nullopt, nullptr, done);
    });
    ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
    // The series value 10.0 arrives as about 6.2137, a factor of roughly 0.6214. The card value
    // below is scaled the same way.
    EXPECT_NEAR(reply.value->points.at(0).v, 6.2137, 1e-3);

    MetricCards cards;
    cards.person_id = "p_mum";
    cards.today = "2024-05-01";
    MetricCard card;
    card.key = "DistanceWalkingRunning";
    card.v = 10.0;
    cards.cards.push_back(card);
    m_fake.reply("member.cards", cards);
    bool done = false;
    m_link.loadCards(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(m_link.cards());
    EXPECT_NEAR(*m_link.cards()->cards.at(0).v, 6.2137, 1e-3);
}

TEST_F(LinkRequests, ARequestToNoReceiverSaysItIsNotRunning)
{
    ReceiverLink link((m_dir / "elsewhere").string(), nullptr);
    // Member data is applied by hand so requests are attempted at all. No receiver listens at this
    // root's socket.
    link.applyStatus(m_fake.status().get<ReceiverLink::Status>());
    // The message includes the socket path that ControlProtocol derives from the data root.
    const QString notRunning =
        QStringLiteral("接收服务没有运行(连不上 ") +
        QString::fromStdString(ControlProtocol::socketPath((m_dir / "elsewhere").string())) +
        QStringLiteral(")");
    bool done = false;
    link.loadOverview(nullptr, note(done));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(link.error(), notRunning);
    std::optional<std::optional<QString>> failure;
    link.deleteMember("p_mum", nullptr, [&](std::optional<QString> f) { failure = f; });
    ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
    // Callback-style requests report the same message as their failure.
    EXPECT_EQ(*failure, notRunning);
}

TEST_F(LinkRequests, ACallbackWhoseContextIsGoneIsDropped)
{
    refreshed();
    m_fake.hold("member.workouts");
    bool called = false;
    {
        // The context is destroyed while the reply is still parked, so the callback must not run
        // once the reply is released.
        QObject context;
        m_link.loadWorkouts("p_mum", &context, [&](LinkReply<MemberWorkouts>) { called = true; });
        ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.workouts") == 1; }));
    }
    m_fake.release("member.workouts");
    settle(100);
    EXPECT_FALSE(called);
}
