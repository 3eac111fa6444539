#include "FakeProgram.h"
#include "LinkFixture.h"

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

class LinkEvents : public LinkFixture
{
protected:
    json transfer(double at) const
    {
        LiveTransfer t;
        t.at = at;
        t.items = {{"StepCount", 120}};
        return t;
    }
    json importDone(const std::string &person) const
    {
        ImportStatus job;
        job.file = "export.zip";
        job.stage = ImportStatus::Stage::done;
        json data = job;
        data["person_id"] = person;
        return data;
    }
    // Started against the fake, with one subscription in place.
    void started()
    {
        m_link.start();
        ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1 && m_link.serviceRunning(); }));
        settle();
    }
};

} // namespace

TEST_F(LinkEvents, WhatEachEventChanges)
{
    refreshed(); // "p_mum" is selected
    m_fake.clearRequests();
    m_clock.advance(10); // past the overview throttle

    // An upload of another member: only the list of transfers; nothing is asked.
    m_link.handleEvents({{"ingested", {{"person_id", "p_kid"}, {"transfer", transfer(1.0)}}}});
    EXPECT_EQ(m_link.lastEvent(), "ingested");
    EXPECT_EQ(m_link.transfers().at("p_kid").at, 1.0);
    EXPECT_FALSE(m_link.transfer());
    // An import of another member is not the selection's.
    m_link.handleEvents({{"import.progress", importDone("p_kid")}});
    EXPECT_FALSE(m_link.importJob());
    settle();
    EXPECT_TRUE(m_fake.requests().empty());

    // Without a person it is the selection's: its transfer, and the overview at once.
    m_link.handleEvents({{"ingested", {{"transfer", transfer(2.0)}}}});
    EXPECT_EQ(m_link.transfer()->at, 2.0);
    EXPECT_EQ(m_link.transfers().count("p_mum"), 0u);
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.overview") == 1; }));

    // A transfer that does not decode changes nothing but still reloads, throttled now.
    m_clock.advance(10);
    m_link.handleEvents({{"ingested", {{"person_id", "p_mum"}, {"transfer", {{"at", "soon"}}}}}});
    EXPECT_EQ(m_link.transfers().count("p_mum"), 0u);
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.overview") == 2; }));

    // A finished import of the selection shows and reloads the overview.
    m_link.handleEvents({{"import.progress", importDone("p_mum")}});
    ASSERT_TRUE(m_link.importJob());
    EXPECT_EQ(m_link.importJob()->stage, ImportStatus::Stage::done);
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.overview") == 3; }));
    EXPECT_EQ(m_fake.count("status"), 0u);

    // Two pairings in one batch: two more, one refresh.
    m_link.handleEvents({{"paired", {{"person_id", "p_kid"}}}, {"paired", "not an object"}});
    EXPECT_EQ(m_link.pairedCount(), 2);
    EXPECT_EQ(m_link.lastEvent(), "paired");
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.trash") == 1; }));
    settle();
    EXPECT_EQ(m_fake.count("status"), 1u);

    // Anything else: one refresh and nothing besides.
    for (const char *name : {"session.rotated", "member.changed", "something.new"}) {
        m_fake.clearRequests();
        m_link.handleEvents({{name, {{"person_id", "p_mum"}}}});
        EXPECT_EQ(m_link.lastEvent(), name);
        ASSERT_TRUE(waitFor([&] { return m_fake.count("member.trash") == 1; }));
        EXPECT_EQ(m_fake.count("status"), 1u);
        EXPECT_EQ(m_link.pairedCount(), 2);
    }
    m_link.handleEvents({});
    EXPECT_EQ(m_link.lastEvent(), "something.new");
}

TEST_F(LinkEvents, UploadsReloadTheOverviewAtMostOnceInSixSeconds)
{
    refreshed(); // an overview applied now
    const double applied = m_clock.now();
    m_fake.clearRequests();
    for (int i = 0; i < 3; ++i) {
        m_clock.advance(i == 0 ? 2 : 1);
        m_link.handleEvents(
            {{"ingested", {{"person_id", "p_mum"}, {"transfer", transfer(m_clock.now())}}}});
    }
    EXPECT_EQ(m_clock.pending(), std::vector<double>{applied + 6});
    settle();
    EXPECT_EQ(m_fake.count("member.overview"), 0u);
    m_clock.advance(2);
    ASSERT_TRUE(waitFor([&] { return m_link.overview() && m_fake.count("member.overview") == 1; }));
    settle();
    EXPECT_EQ(m_fake.count("member.overview"), 1u);

    // Ten seconds after the last overview: at once.
    m_clock.advance(10);
    m_link.handleEvents(
        {{"ingested", {{"person_id", "p_mum"}, {"transfer", transfer(m_clock.now())}}}});
    EXPECT_TRUE(m_clock.pending().empty());
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.overview") == 2; }));
}

// The receiver answers every overview request with one reckoning for 8 s: a reload after an
// upload that still gets the reckoning from before it is followed by one more, once the receiver
// reckons afresh.
TEST_F(LinkEvents, AnOverviewReckonedBeforeAnUploadIsAskedForAgainWhenTheReceiverReckonsAfresh)
{
    MemberOverview shared; // as reckoned when the member was paired, empty
    shared.person_id = "p_mum";
    shared.generated_at = m_clock.now();
    m_fake.reply("member.overview", shared);
    refreshed();
    const double reckoned = shared.generated_at;
    m_fake.clearRequests();

    m_clock.advance(1);
    m_link.handleEvents(
        {{"ingested", {{"person_id", "p_mum"}, {"transfer", transfer(m_clock.now())}}}});
    m_clock.advance(5); // the throttled reload, answered with the shared reckoning
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.overview") == 1; }));
    settle();
    EXPECT_EQ(m_clock.pending(), std::vector<double>{reckoned + 8.25});

    MemberOverview fresh = shared;
    fresh.generated_at = reckoned + 8.25;
    m_fake.reply("member.overview", fresh);
    m_clock.advance(3);
    ASSERT_TRUE(waitFor([&] {
        return m_link.overview() && m_link.overview()->generated_at == fresh.generated_at;
    }));
    settle();
    EXPECT_EQ(m_fake.count("member.overview"), 2u);
    EXPECT_TRUE(m_clock.pending().empty());

    // Once per upload: an answer that is still old is not asked for again and again.
    m_fake.reply("member.overview", shared);
    m_clock.advance(10);
    m_link.handleEvents(
        {{"ingested", {{"person_id", "p_mum"}, {"transfer", transfer(m_clock.now())}}}});
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.overview") == 3; }));
    settle();
    m_clock.advance(20);
    settle();
    EXPECT_EQ(m_fake.count("member.overview"), 4u);
    m_clock.advance(20);
    settle();
    EXPECT_EQ(m_fake.count("member.overview"), 4u);
}

TEST_F(LinkEvents, EventsArriveThroughTheSubscription)
{
    started();
    m_fake.clearRequests();
    EXPECT_EQ(m_fake.push("paired", {{"person_id", "p_kid"}}), 1);
    ASSERT_TRUE(waitFor([&] { return m_link.pairedCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return m_fake.count("status") == 1; }));

    m_fake.push("ingested", {{"person_id", "p_kid"}, {"transfer", transfer(5.0)}});
    ASSERT_TRUE(waitFor([&] { return m_link.transfers().count("p_kid") == 1; }));

    // Two at once make one batch: both counted, one refresh.
    m_fake.clearRequests();
    m_fake.push("paired", {{"person_id", "p_kid"}});
    m_fake.push("paired", {{"person_id", "p_mum"}});
    ASSERT_TRUE(waitFor([&] { return m_link.pairedCount() == 3; }));
    settle(200);
    EXPECT_LE(m_fake.count("status"), 2u);
}

TEST_F(LinkEvents, AReplacedSubscriptionEndsAndNoEventIsHandledTwice)
{
    started();
    TempDir programs;
    FakeProgram serve(programs.path(), "cindervale-receiver", "exit 0");
    m_link.setBundledReceiver(serve.path());
    std::optional<std::optional<QString>> result;
    m_link.startReceiver(false, nullptr, [&](std::optional<QString> f) { result = f; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    ASSERT_TRUE(waitFor([&] { return m_fake.count("events") == 2 && m_fake.subscribers() == 1; }));

    EXPECT_EQ(m_fake.push("paired", {{"person_id", "p_kid"}}), 1);
    ASSERT_TRUE(waitFor([&] { return m_link.pairedCount() == 1; }));
    settle(200);
    EXPECT_EQ(m_link.pairedCount(), 1);
}

TEST_F(LinkEvents, AfterTheReceiverRestartsTheLinkSubscribesAgainAndCatchesUp)
{
    started();
    m_fake.stop();
    m_fake.clearRequests();
    m_fake.setMembers({FakeReceiver::member("p_mum", "Mum")});
    m_fake.start();
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1; }));
    // What happened meanwhile is fetched: a refresh follows the new subscription.
    ASSERT_TRUE(waitFor([&] { return m_link.status().members.size() == 1; }));
    m_fake.push("paired", {{"person_id", "p_mum"}});
    ASSERT_TRUE(waitFor([&] { return m_link.pairedCount() == 1; }));

    // A refused subscription is tried again too, once the receiver takes it.
    m_fake.stop();
    m_fake.refuseSubscriptions();
    m_fake.clearRequests();
    m_fake.start();
    ASSERT_TRUE(waitFor([&] { return m_fake.count("events") >= 2; }));
    EXPECT_EQ(m_fake.subscribers(), 0);
    m_fake.refuseSubscriptions(false);
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1; }));
    m_fake.push("paired", {{"person_id", "p_mum"}});
    ASSERT_TRUE(waitFor([&] { return m_link.pairedCount() == 2; }));
}

TEST_F(LinkEvents, ALinkThatIsGoneTakesNoMoreEvents)
{
    auto link = std::make_unique<ReceiverLink>((m_dir / "root").string(), nullptr);
    link->setBundledReceiver(std::nullopt);
    link->setLog([](const std::string &) {});
    link->start();
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1; }));
    link.reset();
    // Its subscription closes with it.
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 0; }));
    EXPECT_EQ(m_fake.push("paired"), 0);
    settle();
}
