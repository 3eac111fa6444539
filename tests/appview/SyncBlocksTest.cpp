/*
 * Tests the home page's sync-progress block and import block against a fake receiver through the
 * link fixture. overview() builds the member overview JSON the receiver returns. The fixture's
 * helpers push "ingested" and "import.progress" events and then wait until the link reflects each
 * one. Tests then find child widgets by object name and check their text, values and identity. The
 * fixture clock is advanced to drive time-based states such as "ago" notes and a card going idle.
 * Most tests call started() before building a block; one builds the block first to see it hidden
 * until the first overview arrives.
 */
#include "FileOpener.h"
#include "ForcedLanguage.h"
#include "LinkFixture.h"
#include "LiveSamples.h"
#include "QtWait.h"
#include "Screenshot.h"
#include "app/core/AppTexts.h"
#include "app/home/ImportBlock.h"
#include "app/home/SyncCards.h"
#include "app/home/SyncProgressBlock.h"
#include "app/kit/LinkButton.h"
#include "app/kit/SmallViews.h"
#include "wire/AppleFormat.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

using English = test::ForcedLanguage;

// The member's overview as the receiver reports it: a phone sync that ended `ago` seconds before
// now (by default a while ago), an archive import before it, and the back-fill state given.
json overview(double now, const std::string &name, json backfill = nullptr, double ago = 3 * 3600)
{
    // The phone session ends `ago` seconds before now and starts 309 s before its end. For
    // example, with now 20000 and ago 10800, it ends at 9200 and starts at 8891.
    SyncSession phone;
    phone.start = AppleFormat::stampParser().format(now - ago - 309);
    phone.end = AppleFormat::stampParser().format(now - ago);
    phone.batches = 12;
    phone.bytes = 2400000;
    phone.records = 9120;
    // The per-type counts add up to the session's 9120 records.
    phone.types = {{"StepCount", 5200},
                   {"HeartRate", 3100},
                   {"ActiveEnergyBurned", 640},
                   {"DistanceWalkingRunning", 150},
                   {"SleepAnalysis", 30}};
    // The archive session has fixed stamps that do not move with the clock, and a source set where
    // the phone session leaves it unset.
    SyncSession zip;
    zip.start = "2024-04-20 21:02:10 +0000";
    zip.end = "2024-04-20 21:09:55 +0000";
    zip.records = 482113;
    zip.source = "zip:export.zip";
    MemberOverview o;
    o.person_id = "p_mum";
    o.person = name;
    // The overview is stamped 40 s before now.
    o.generated_at = now - 40;
    o.db_bytes = 184000000;
    o.latest = "2024-05-01 09:58:12 +0000";
    o.items = {{"StepCount", 812000, {}},
               {"HeartRate", 1200456, {}},
               {"BodyMass", 320, {}},
               {"SleepAnalysis", 4100, {}},
               {"ActiveEnergyBurned", 99000, {}}};
    o.sessions = {phone, zip};
    // The conversion goes through the JSON serialisation of MemberOverview. A null backfill leaves
    // the "backfill" key out entirely rather than writing null.
    json j = o;
    if (!backfill.is_null())
        j["backfill"] = backfill;
    return j;
}

class SyncBlocks : public LinkFixture
{
protected:
    SyncBlocks()
    {
        // Every test starts with this reply. Tests that need another one replace it before the
        // overview is loaded.
        m_fake.reply("member.overview", overview(m_clock.now(), "Mum"));
        // Pulse dots are kept still for the fixture's whole life, and the destructor turns
        // animations back on for later tests.
        PulseDot::setAnimationsEnabled(false);
    }
    ~SyncBlocks() override { PulseDot::setAnimationsEnabled(true); }

    void started()
    {
        m_link.start();
        // The wait covers both one subscriber and a loaded overview. Events pushed before the link
        // subscribes would reach no one.
        ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1 && m_link.overview(); }));
    }

    void ingest(const LiveTransfer &t)
    {
        // push returns how many subscribers received the event, so 1 confirms the link got it.
        ASSERT_EQ(m_fake.push("ingested", {{"person_id", "p_mum"}, {"transfer", t}}), 1);
        // The wait lasts until the link holds this exact transfer; only then do the widgets
        // reflect it.
        ASSERT_TRUE(waitFor([&] { return m_link.transfer() == t; }));
    }

    void progress(const ImportStatus &status)
    {
        json data = status;
        // person_id addresses the progress event to the member that the default overview
        // describes.
        data["person_id"] = "p_mum";
        ASSERT_EQ(m_fake.push("import.progress", data), 1);
        ASSERT_TRUE(waitFor([&] { return m_link.importJob() == status; }));
    }

    template <class T> T *child(QWidget &parent, const char *name)
    {
        // findChild searches all descendants by object name and returns nullptr when none matches.
        return parent.findChild<T *>(QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(SyncBlocks, TheSyncBlockAppearsCountsUpAndGoesAway)
{
    English english;
    started();
    SyncProgressBlock block(m_link);
    block.resize(900, 500);
    block.show();
    LastSyncCard *card = block.lastSyncCard();
    EXPECT_FALSE(card->isLive());
    EXPECT_NE(child<QWidget>(block, "home.lastSync.idle"), nullptr);
    // The spy counts each liveChanged emission, and its arguments carry the new state.
    QSignalSpy live(&block, &SyncProgressBlock::liveChanged);

    ingest(transfer(m_clock.now(), 120));
    // The first batch turns the card live with exactly one emission.
    ASSERT_EQ(live.size(), 1);
    EXPECT_TRUE(card->isLive());
    EXPECT_EQ(child<QWidget>(block, "home.lastSync.idle"), nullptr);
    EXPECT_EQ(child<QLabel>(block, "home.lastSync.title")->text(), QStringLiteral("Syncing"));
    EXPECT_EQ(child<CountLabel>(block, "xfer.records")->value(), 120);
    EXPECT_EQ(child<QLabel>(block, "home.nItems")->text(), QStringLiteral("3 types"));
    BatchReplayView *replay = card->replay();
    ASSERT_NE(replay, nullptr);
    // The replay is stepped by hand until it completes, so the counters reach their final values
    // without waiting on timers.
    while (!replay->replay().complete())
        replay->tick();
    EXPECT_EQ(child<CountLabel>(block, "xfer.count")->value(), 96);
    EXPECT_EQ(child<QLabel>(block, "xfer.writing")->text(), QStringLiteral("writing 2024-05-01"));

    // The next batch counts up in the same card and replays from the start.
    m_clock.advance(3);
    ingest(transfer(m_clock.now(), 480));
    // The card keeps the same replay view and restarts it rather than building a new one.
    EXPECT_EQ(card->replay(), replay);
    EXPECT_EQ(child<CountLabel>(block, "xfer.records")->value(), 480);
    EXPECT_FALSE(replay->replay().complete());
    // A batch arriving while already live emits nothing more.
    EXPECT_EQ(live.size(), 1);

    // Quiet for 15 s: the timer turns the card idle without any other change.
    m_clock.advance(15);
    // The fixture clock is already 15 s on; the real-time wait gives the card's timer a chance to
    // notice it.
    ASSERT_TRUE(live.wait(2000));
    EXPECT_FALSE(live.last().at(0).toBool());
    EXPECT_NE(child<QWidget>(block, "home.lastSync.idle"), nullptr);

    // A session that ended goes away 1.6 s after its last batch.
    LiveTransfer last = transfer(m_clock.now(), 600);
    ingest(last);
    EXPECT_TRUE(card->isLive());
    // The same transfer is pushed again, now marked as ended.
    last.ended = true;
    ingest(last);
    m_clock.advance(1.5);
    // 1.5 s after the ended batch the card must still be live. The refresh forces that check right
    // away.
    block.refreshLastSync();
    EXPECT_TRUE(card->isLive());
    m_clock.advance(0.2); // the exact edge is the headless tests' business
    // At 1.7 s, past the 1.6 s window, the timer turns the card idle.
    ASSERT_TRUE(live.wait(2000));
    EXPECT_FALSE(card->isLive());
}

TEST_F(SyncBlocks, CardsFollowTheOverviewAndAskForTheirActions)
{
    English english;
    // This reply is set before started(), so the first overview already carries an unfinished
    // back-fill.
    m_fake.reply(
        "member.overview",
        overview(m_clock.now(), "Mum",
                 {{"done", false}, {"frontier", "2021-03-01"}, {"earliest", "2016-09-12"}}));
    QWidget page;
    // The block sits in a shown page so that isHidden and isVisible reflect its own state.
    new QVBoxLayout(&page);
    auto &block = *new SyncProgressBlock(m_link, &page);
    page.layout()->addWidget(&block);
    page.show();
    EXPECT_TRUE(block.isHidden()); // no overview yet
    started();
    // The block becomes visible as soon as the first overview is loaded.
    EXPECT_TRUE(block.isVisible());
    ASSERT_NE(block.backfillCard(), nullptr);
    EXPECT_TRUE(child<QLabel>(block, "bf.title")->text().startsWith(QStringLiteral("About ")));
    // The completeness note runs from the back-fill frontier, not from the earliest date.
    EXPECT_EQ(child<QLabel>(block, "home.complete")->text(), QStringLiteral("2021-03-01 to now"));
    auto *folder = child<LinkButton>(block, "home.folder.open");
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_EQ(folder->toolTip(), QStringLiteral("Show /data/p_mum/health.db in the file manager"));
    {
        // Without a file manager on the session bus the folder opens instead.
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        // The folder is only checked for opening when no file manager service is registered;
        // otherwise the click would go to that service and nothing would be recorded here.
        if (!bus || !bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) {
            FileOpener opener;
            folder->click();
            ASSERT_TRUE(waitFor([&] { return !opener.opened.empty(); }));
            EXPECT_EQ(opener.opened,
                      std::vector{QUrl::fromLocalFile(QStringLiteral("/data/p_mum"))});
        }
    }

    QSignalSpy imports(&block, &SyncProgressBlock::importFileRequested);
    QSignalSpy showAll(&block, &SyncProgressBlock::showAllRequested);
    child<QPushButton>(block, "bf.import")->click();
    child<LinkButton>(block, "home.importHistory")->click();
    child<LinkButton>(block, "home.viewAll")->click();
    // Both the back-fill card's import button and the import-history link emit
    // importFileRequested, which makes two.
    EXPECT_EQ(imports.size(), 2);
    EXPECT_EQ(showAll.size(), 1);

    // A finished back-fill: no back-fill card and no import offer.
    m_fake.reply(
        "member.overview",
        overview(m_clock.now(), "Mum",
                 {{"done", true}, {"frontier", "2016-09-12"}, {"earliest", "2016-09-12"}}));
    bool loaded = false;
    // loadOverview fetches the new reply; the callback only marks when it has been applied.
    m_link.loadOverview(nullptr, [&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    // A finished back-fill removes the card, so its pointer becomes null.
    EXPECT_EQ(block.backfillCard(), nullptr);
    EXPECT_TRUE(child<LinkButton>(block, "home.importHistory")->isHidden());
    // Once the back-fill is done, frontier and earliest are the same date.
    EXPECT_EQ(child<QLabel>(block, "home.complete")->text(), QStringLiteral("2016-09-12 to now"));
}

TEST_F(SyncBlocks, TheCardsChangeInPlaceAsOverviewsAndTheClockGoOn)
{
    English english;
    started();
    SyncProgressBlock block(m_link);
    block.resize(900, 500);
    block.show();
    TotalCard *total = block.totalCard();
    auto *folder = child<LinkButton>(block, "home.folder.open");
    auto *idle = child<QWidget>(block, "home.lastSync.idle");
    // These pointers are taken up front so the checks below can prove the same widgets survive.
    ASSERT_TRUE(total && folder && idle);
    // Only labels ending in "ago)" are collected, which picks out the time note of the last sync.
    const auto notes = [&] {
        QStringList texts;
        for (QLabel *label : idle->findChildren<QLabel *>())
            if (label->text().endsWith(QStringLiteral("ago)")))
                texts << label->text();
        return texts;
    };
    // The default overview's phone sync ended 3 h before now.
    EXPECT_EQ(notes(), QStringList{QStringLiteral("(3 h ago)")});

    // An hour on: the note follows the clock in the same card.
    m_clock.advance(3600);
    // No new overview is fetched; the refresh recomputes the note from the clock alone.
    block.refreshLastSync();
    EXPECT_EQ(child<QWidget>(block, "home.lastSync.idle"), idle);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("(4 h ago)")});

    // Another overview of the member: the same cards and links, with its counts.
    refreshed();
    // Equal pointers show the block updates its cards in place instead of rebuilding them.
    EXPECT_EQ(block.totalCard(), total);
    EXPECT_EQ(child<LinkButton>(block, "home.folder.open"), folder);
    EXPECT_EQ(child<QWidget>(block, "home.lastSync.idle"), idle);
}

TEST_F(SyncBlocks, TheImportBlockShowsProgressAndCancel)
{
    English english;
    started();
    QWidget page;
    new QVBoxLayout(&page);
    auto &block = *new ImportBlock(m_link, &page);
    page.layout()->addWidget(&block);
    page.resize(900, 160);
    page.show();
    // With no import job the block stays hidden.
    EXPECT_TRUE(block.isHidden());

    progress(job(ImportStatus::Stage::records));
    EXPECT_TRUE(block.isVisible());
    EXPECT_EQ(child<QLabel>(block, "xfer.stage")->text(), QStringLiteral("Health records"));
    EXPECT_EQ(child<QLabel>(block, "xfer.type")->text(), QStringLiteral("Heart Rate"));
    EXPECT_EQ(child<QProgressBar>(block, "xfer.importBar")->value(), 475);
    EXPECT_EQ(child<CountLabel>(block, "xfer.seen")->text(), QStringLiteral("1,234,567"));
    EXPECT_EQ(child<QLabel>(block, "xfer.reading")->text(), QStringLiteral("at 2021-06-14"));

    // Cancel only asks; the block stays until the receiver reports the stop.
    m_fake.reply("import.cancel", json::object());
    child<QPushButton>(block, "imp.cancel")->click();
    ASSERT_TRUE(waitFor([&] { return m_fake.count("import.cancel") == 1; }));
    EXPECT_EQ(m_fake.requests("import.cancel").front().args, json({{"id", "p_mum"}}));
    // Events are allowed to settle so any reaction to the reply has run. The block stays until a
    // progress event reports the stop.
    settle();
    EXPECT_TRUE(block.isVisible());
    EXPECT_TRUE(child<QLabel>(block, "imp.cancelFailed")->isHidden());

    // A refused stop says so in the block, which goes on showing the import.
    m_fake.fail("import.cancel", "没有正在进行的导入");
    child<QPushButton>(block, "imp.cancel")->click();
    auto *failed = child<QLabel>(block, "imp.cancelFailed");
    ASSERT_TRUE(waitFor([&] { return !failed->isHidden(); }));
    EXPECT_EQ(failed->text(), QStringLiteral("Could not stop the import: 没有正在进行的导入"));
    // Later progress updates the bar but leaves the failure note in place.
    progress(job(ImportStatus::Stage::ecg));
    EXPECT_EQ(child<QProgressBar>(block, "xfer.importBar")->value(), 970);
    EXPECT_FALSE(failed->isHidden());

    // The end of a job reloads the overview; one computed before the end, still reporting the
    // job running, does not bring the block back.
    json before = overview(m_clock.now(), "Mum");
    // This stale overview still reports the job at the ECG stage, as if it had been computed
    // before the cancel.
    before["import_job"] = job(ImportStatus::Stage::ecg);
    m_fake.reply("member.overview", before);
    QSignalSpy overviews(&m_link, &ReceiverLink::overviewChanged);
    // A cancelled stage hides the block and triggers an overview reload, which is then waited for.
    progress(job(ImportStatus::Stage::cancelled));
    EXPECT_TRUE(block.isHidden());
    ASSERT_TRUE(waitFor([&] { return !overviews.empty(); }));
    // After the reload the link keeps the cancelled status from the event, not the stale ECG
    // stage, so the block stays hidden.
    EXPECT_EQ(m_link.importJob()->stage, ImportStatus::Stage::cancelled);
    EXPECT_TRUE(block.isHidden());

    // The next import shows afresh.
    ImportStatus next = job(ImportStatus::Stage::routes);
    // A start time 600 s later makes this a different job from the cancelled one, so the block
    // reappears and the old failure note is cleared.
    next.started_at += 600;
    progress(next);
    EXPECT_TRUE(block.isVisible());
    EXPECT_TRUE(child<QLabel>(block, "imp.cancelFailed")->isHidden());
}

TEST_F(SyncBlocks, Screenshots)
{
    started();
    LookScope scope;
    const json backfill = {{"done", false}, {"frontier", "2021-03-01"}, {"earliest", "2016-09-12"}};
    // Each state is one picture's data: an optional live transfer, a back-fill JSON and an
    // optional import job.
    struct State
    {
        const char *name;
        std::optional<LiveTransfer> transfer;
        json backfill;
        std::optional<ImportStatus> job;
    };
    const State states[] = {
        {"idle", std::nullopt, nullptr, std::nullopt},
        {"sync", transfer(0, 3480), nullptr, std::nullopt},
        {"backfill", transfer(0, 18230, "backfill"), backfill, std::nullopt},
        {"import", std::nullopt, nullptr, job(ImportStatus::Stage::records)},
    };
    // Each look is applied in turn, and every state is pictured under it.
    for (const Look &l : looks) {
        scope.apply(l);
        const bool zh = l.language == AppLanguage::zh;
        for (const State &s : states) {
            // The receiver's overviews report this state's import, if any, from before the
            // time moves on, which ends the last state's upload by its own window and brings the
            // reloads that were due.
            const double now = m_clock.now() + 20;
            // While a phone uploads, its session is the newest one.
            json reply = overview(now, zh ? "妈妈" : "Mum", s.backfill, s.transfer ? 30 : 3 * 3600);
            if (s.job)
                reply["import_job"] = *s.job;
            m_fake.reply("member.overview", reply);
            m_clock.advance(20);
            bool loaded = false;
            m_link.loadOverview(nullptr, [&] { loaded = true; });
            ASSERT_TRUE(waitFor([&] { return loaded; }));
            if (s.transfer) {
                LiveTransfer t = *s.transfer;
                // The transfer helper's time of 0 is replaced with the current time, so the batch
                // counts as current.
                t.at = now;
                ingest(t);
            }
            if (s.job)
                progress(*s.job);

            // A new page is built for each state, so its blocks start from the link's current
            // state and not from an earlier picture's widgets.
            QWidget page;
            page.setAutoFillBackground(true);
            auto *column = new QVBoxLayout(&page);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(16);
            column->addWidget(new ImportBlock(m_link, &page));
            auto *block = new SyncProgressBlock(m_link, &page);
            column->addWidget(block);
            column->addStretch(1);
            page.resize(980, 760);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            if (s.transfer) {
                // The replay at its end, the same in every picture.
                BatchReplayView *replay = block->lastSyncCard()->replay();
                ASSERT_NE(replay, nullptr);
                while (!replay->replay().complete())
                    replay->tick();
            }
            // Pictures are named homelive-<state>-<look>.
            saveScreenshot(picture(page, nullptr),
                           QStringLiteral("homelive-%1-%2")
                               .arg(QString::fromLatin1(s.name), QString::fromLatin1(l.name)));
        }
    }
}
