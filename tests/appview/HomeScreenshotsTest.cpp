#include "CardsFixture.h"
#include "FakeReceiver.h"
#include "LiveSamples.h"
#include "ManualLinkClock.h"
#include "ScreenshotFixture.h"
#include "app/cards/MetricCardsView.h"
#include "app/core/AppTexts.h"
#include "app/home/HomePane.h"
#include "app/home/ItemsCard.h"
#include "app/home/ServiceStatusButton.h"
#include "app/home/SessionItems.h"
#include "app/home/SyncCards.h"
#include "app/home/SyncProgressBlock.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "wire/AppleFormat.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// The home pane of a member with the fixture's cards, a few sources and a receiver that answers.
class HomeScreenshots : public Screenshots
{
protected:
    HomeScreenshots()
    {
        const double now = static_cast<double>(std::time(nullptr));
        m_overview = overviewFor(m_cards, AppleFormat::stampParser().format(now - 7200));
        m_overview.items.push_back({"NewHealthType", 7, std::nullopt});
        m_overview.db_bytes = 184000000;
        m_overview.latest = AppleFormat::stampParser().format(now - 7300);
        SyncSession &phone = m_overview.sessions.front();
        phone.start = AppleFormat::stampParser().format(now - 7200 - 309);
        phone.batches = 12;
        phone.bytes = 2400000;
        phone.records = 1580;
        phone.types = {{"StepCount", 1200}, {"HeartRate", 300}, {"ActiveEnergyBurned", 80}};
        SyncSession archive;
        archive.start = "2024-04-20 21:02:10 +0000";
        archive.end = "2024-04-20 21:09:55 +0000";
        archive.records = 482113;
        archive.source = "zip:export.zip";
        m_overview.sessions.push_back(archive);
        const std::string recent = AppleFormat::stampParser().format(now - 1800);
        m_overview.devices = {{"妈妈的 iPhone", {"妈妈的 iPhone", "Mum’s iPhone"}, 48210, recent},
                              {"Apple Watch", {"Apple Watch"}, 30544, recent},
                              {"Withings Body+", {}, 412, "2024-03-02 07:10:00 +0800"},
                              {"Sleep Cycle", {}, 2, std::nullopt},
                              {"Health", {}, 1, std::nullopt}};
    }

    // The main window on the data tab of the first member, its overview and cards from the
    // receiver as the link loads them, the checks healthy but for the MCP server unless it is
    // installed.
    HomePane *open(const Look &l, MemberOverview overview, bool mcpInstalled, double now)
    {
        look(l);
        const bool zh = l.language == AppLanguage::zh;
        m_fake.setMembers({FakeReceiver::member("p_mum", zh ? "妈妈" : "Mum"),
                           FakeReceiver::member("p_dad", zh ? "爸爸" : "Dad"),
                           FakeReceiver::member("p_gran", zh ? "外婆" : "Granny")});
        overview.person = zh ? "妈妈" : "Mum";
        overview.generated_at = now - 5;
        m_fake.reply("member.overview", overview);
        m_fake.reply("member.cards", m_cards);
        bool done = false;
        m_link.refresh(nullptr, [&] { m_link.loadCards(nullptr, [&] { done = true; }); });
        EXPECT_TRUE(waitFor([&] { return done; }));

        MainWindow &w = window();
        checksPass(mcpInstalled);
        auto *pane = qobject_cast<HomePane *>(w.pane());
        EXPECT_TRUE(pane);
        if (pane) {
            EXPECT_TRUE(waitFor([&] { return pane->dashboard()->isVisible(); }));
        }
        return pane;
    }
    HomePane *open(const Look &l)
    {
        return open(l, m_overview, false, static_cast<double>(std::time(nullptr)));
    }

    // Every service check passes, but for the MCP server unless it is installed.
    void checksPass(bool mcpInstalled)
    {
        ServiceHealth::Probe probe;
        probe.exists = [](const std::string &) { return true; };
        probe.executable = [mcpInstalled](const std::string &) { return mcpInstalled; };
        probe.freeBytes = [](const std::string &) { return std::int64_t{212} << 30; };
        m_window->serviceStatus()->setProbe([probe] { return probe; });
    }

    void shoot(const char *name, const Look &l, QWidget *over = nullptr)
    {
        MainWindow &w = *m_window;
        QImage image = picture(w, nullptr);
        if (over) {
            // A popover lies over the window without dimming it.
            expectLaidOut(*over);
            QPainter painter(&image);
            painter.drawPixmap(over->geometry().topLeft() - w.geometry().topLeft(), over->grab());
        }
        save(image, QString::fromLatin1(name) + QStringLiteral("-") + QString::fromLatin1(l.name));
    }

    MetricCards m_cards = cardsFixture(true);
    MemberOverview m_overview;
    FakeReceiver m_fake{m_dir / "root"};
};

// The same member's pane fed by a receiver, as it looks while the phone uploads, fills in older
// history or an archive is imported.
class HomeLiveScreenshots : public HomeScreenshots
{
protected:
    HomeLiveScreenshots()
    {
        PulseDot::setAnimationsEnabled(false);
        m_link.setClock(m_clock.clock());
    }
    ~HomeLiveScreenshots() override { PulseDot::setAnimationsEnabled(true); }

    struct State
    {
        const char *name;
        std::optional<std::string> phase; // of the live transfer, if any
        bool backfill = false;
        bool importing = false;
    };

    HomePane *open(const Look &l, const State &state)
    {
        const double now = m_clock.now();
        MemberOverview overview = m_overview;
        if (state.backfill)
            overview.backfill = BackfillState{"2021-03-01", "2016-09-12", false, std::nullopt};
        if (state.phase) {
            // While a phone uploads, its session is the newest one.
            overview.sessions.front().start = AppleFormat::stampParser().format(now - 340);
            overview.sessions.front().end = AppleFormat::stampParser().format(now - 30);
            overview.transfer =
                transfer(now, *state.phase == "backfill" ? 18230 : 3480, *state.phase);
            overview.transfer->latest_stamp = overview.latest;
        }
        if (state.importing) {
            overview.import_job = job(ImportStatus::Stage::records);
            overview.import_job->started_at = now - 95;
        }
        HomePane *pane = HomeScreenshots::open(l, overview, true, now);
        if (!pane)
            return nullptr;
        if (state.phase) {
            // The replay at its end, the same in every picture.
            auto *block = pane->findChild<SyncProgressBlock *>();
            EXPECT_TRUE(block && block->lastSyncCard()->isLive());
            if (block && block->lastSyncCard()->replay())
                while (!block->lastSyncCard()->replay()->replay().complete())
                    block->lastSyncCard()->replay()->tick();
        }
        return pane;
    }

    ManualLinkClock m_clock{static_cast<double>(std::time(nullptr))};
};

} // namespace

TEST_F(HomeScreenshots, IdleWithTheServicePopover)
{
    for (const Look &l : looks) {
        HomePane *pane = open(l);
        ASSERT_TRUE(pane);
        shoot("home-idle", l);
        ServiceStatusButton *button = m_window->serviceStatus();
        button->click();
        ASSERT_TRUE(button->popover());
        QApplication::processEvents();
        shoot("home-service", l, button->popover());
        button->popover()->close();
        delete m_window.data();
    }
}

TEST_F(HomeScreenshots, PinnedMetricsAndTheListsOfItems)
{
    m_preferences.setHomeSpecial(QStringLiteral("p_mum"),
                                 {"HeartRate", "SleepAnalysis", "StepCount"});
    for (const Look &l : looks) {
        HomePane *pane = open(l);
        ASSERT_TRUE(pane);
        shoot("home-pinned", l);
        pane->itemsCard()->setMode(ItemsCard::Mode::byGroup);
        QApplication::processEvents();
        // All of the page, beyond the window's height.
        auto *page = pane->findChild<QWidget *>(QStringLiteral("home.page"));
        ASSERT_TRUE(page);
        page->resize(page->width(), page->heightForWidth(page->width()));
        save(picture(*page, nullptr),
             QStringLiteral("home-groups-page-") + QString::fromLatin1(l.name));
        delete m_window.data();
    }
}

TEST_F(HomeLiveScreenshots, AfterASyncDuringOneDuringABackfillAndAnImport)
{
    const State states[] = {
        {"home-lastsync", std::nullopt, false, false},
        {"home-sync", "live", false, false},
        {"home-backfill", "backfill", true, false},
        {"home-import", std::nullopt, false, true},
    };
    for (const Look &l : looks) {
        for (const State &state : states) {
            HomePane *pane = open(l, state);
            ASSERT_TRUE(pane);
            shoot(state.name, l);
            delete m_window.data();
            // The next state starts from a link without a live transfer (it ends by its own
            // window) or a job.
            m_clock.advance(20);
            m_link.handleEvents(
                {{"import.progress",
                  {{"person_id", "p_mum"}, {"file", "export.zip"}, {"stage", "done"}}}});
        }
    }
}

TEST_F(HomeLiveScreenshots, TheLastSyncCardWithTwelveTypesAtTheNarrowestAndTheWidestWindow)
{
    std::map<std::string, std::int64_t> &types = m_overview.sessions.front().types;
    types.clear();
    const char *keys[] = {"StepCount",
                          "HeartRate",
                          "ActiveEnergyBurned",
                          "BasalEnergyBurned",
                          "DistanceWalkingRunning",
                          "FlightsClimbed",
                          "SleepAnalysis",
                          "OxygenSaturation",
                          "RestingHeartRate",
                          "RespiratoryRate",
                          "BodyMass",
                          "NewHealthType"};
    std::int64_t count = 12000;
    for (const char *key : keys)
        types[key] = count /= 2;
    for (const Look &l : looks) {
        HomePane *pane = open(l, {"home-lastsync", std::nullopt, false, false});
        ASSERT_TRUE(pane);
        MainWindow &w = *m_window;
        for (const auto &[name, size] :
             {std::pair{"narrow", w.minimumSize()}, std::pair{"wide", QSize(1920, 1080)}}) {
            w.resize(size);
            QApplication::processEvents();
            shoot((std::string("home-lastsync12-") + name).c_str(), l);
            // Two rows of chips, the rest behind the link at the end of the second.
            auto *items = pane->findChild<SessionItems *>();
            ASSERT_TRUE(items);
            auto *link = items->findChild<LinkButton *>();
            EXPECT_TRUE(link->isVisible()) << name;
            int shown = 0;
            for (QWidget *chip : items->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                shown += chip != link && chip->isVisible();
            EXPECT_GT(shown, 2) << name;
            EXPECT_LT(shown, 12) << name;
        }
        delete m_window.data();
    }
}

// A change of look while the pane is up gives the parts that update in place (the list by group,
// the last sync card, live and idle) the colours of a pane opened in that look.
TEST_F(HomeLiveScreenshots, AChangeOfLookRecoloursThePartsKeptFromRefreshToRefresh)
{
    // Each shown text of the parts with its colour, in an order of their own; a live card's
    // replay at its end.
    const auto colours = [](HomePane *pane) {
        pane->itemsCard()->setMode(ItemsCard::Mode::byGroup);
        QApplication::processEvents();
        auto *card = pane->findChild<LastSyncCard *>();
        if (card->replay())
            while (!card->replay()->replay().complete())
                card->replay()->tick();
        std::vector<std::pair<QString, QRgb>> seen;
        for (QWidget *part :
             {static_cast<QWidget *>(pane->itemsCard()), static_cast<QWidget *>(card)})
            for (const QLabel *label : part->findChildren<QLabel *>())
                if (label->isVisible())
                    seen.emplace_back(label->text(),
                                      label->palette().color(label->foregroundRole()).rgba());
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    for (const State &state :
         {State{"idle", std::nullopt, false, false}, State{"live", "live", false, false}}) {
        SCOPED_TRACE(state.name);
        HomePane *pane = open(looks[2], state);
        ASSERT_TRUE(pane);
        const auto light = colours(pane);
        look(looks[3]);
        QApplication::processEvents();
        const auto changed = colours(pane);
        delete m_window.data();
        pane = open(looks[3], state);
        ASSERT_TRUE(pane);
        const auto fresh = colours(pane);
        delete m_window.data();
        EXPECT_NE(changed, light);
        EXPECT_EQ(changed, fresh);
    }
}
