#include "CardsFixture.h"
#include "ScreenshotFixture.h"
#include "app/cards/MetricCardsView.h"
#include "app/core/AppTexts.h"
#include "app/home/HomePane.h"
#include "app/home/ServiceStatusButton.h"
#include "app/shell/Sheet.h"
#include "wire/AppleFormat.h"

#include <QPainter>
#include <ctime>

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
        m_overview.sessions.front().types = {
            {"StepCount", 1200}, {"HeartRate", 300}, {"ActiveEnergyBurned", 80}};
        const std::string recent = AppleFormat::stampParser().format(now - 1800);
        m_overview.devices = {{"妈妈的 iPhone", {"妈妈的 iPhone", "Mum’s iPhone"}, 48210, recent},
                              {"Apple Watch", {"Apple Watch"}, 30544, recent},
                              {"Withings Body+", {}, 412, "2024-03-02 07:10:00 +0800"},
                              {"Sleep Cycle", {}, 2, std::nullopt},
                              {"Health", {}, 1, std::nullopt}};
    }

    // The main window on the data tab of the first member, the checks healthy but for the MCP
    // server.
    HomePane *open(const Look &l)
    {
        look(l);
        ReceiverLink::Status status = family(l.language);
        status.port = 8787;
        m_link.applyStatus(status);
        m_link.select("p_mum");
        MainWindow &w = window();
        ServiceHealth::Probe probe;
        probe.exists = [](const std::string &) { return true; };
        probe.executable = [](const std::string &) { return false; };
        probe.freeBytes = [](const std::string &) { return std::int64_t{212} << 30; };
        w.serviceStatus()->setProbe([probe] { return probe; });
        auto *pane = qobject_cast<HomePane *>(w.pane());
        EXPECT_TRUE(pane);
        if (pane)
            pane->showData(m_overview, m_cards);
        QApplication::processEvents();
        return pane;
    }

    void shoot(const char *name, const Look &l, QWidget *over = nullptr)
    {
        MainWindow &w = *m_window;
        QImage image = picture(w, nullptr);
        if (over) {
            // A popover lies over the window without dimming it.
            QPainter painter(&image);
            painter.drawPixmap(over->geometry().topLeft() - w.geometry().topLeft(), over->grab());
        }
        save(image, QString::fromLatin1(name) + QStringLiteral("-") + QString::fromLatin1(l.name));
    }

    MetricCards m_cards = cardsFixture(true);
    MemberOverview m_overview;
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
        save(page->grab().toImage(),
             QStringLiteral("home-groups-page-") + QString::fromLatin1(l.name));
        delete m_window.data();
    }
}
