#include "app/cards/MetricCardsView.h"

#include "CardsFixture.h"
#include "ForcedLanguage.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "ViewFixture.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardView.h"
#include "app/cards/MetricSpecialButton.h"
#include "app/cards/Sparkline.h"
#include "app/core/AppTexts.h"
#include "app/core/MetricCardSections.h"
#include "app/home/HomePane.h"
#include "app/kit/SmallViews.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

std::vector<std::string> keysOf(const MetricCardGrid *grid)
{
    std::vector<std::string> keys;
    for (const MetricCardView *view : grid->cardViews())
        keys.push_back(view->card().key);
    return keys;
}

// A window-sized host for a view, shown offscreen.
template <class View> void showIn(QWidget &host, View *view, int width = 900)
{
    auto *column = new QVBoxLayout(&host);
    column->addWidget(view);
    column->addStretch(1);
    host.resize(width, 1400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
}

class MetricCardsViewTest : public test::EnglishTexts
{
protected:
    MetricCards m_cards = cardsFixture(true);
    MemberOverview m_overview = overviewFor(m_cards, "2024-05-07 09:00:00 +0800");
    std::vector<std::string> m_opened;
    std::vector<std::string> m_toggled;
    MetricCardsView *makeView()
    {
        return new MetricCardsView([this](const std::string &key) { m_opened.push_back(key); },
                                   [this](const std::string &key) { m_toggled.push_back(key); });
    }
};

} // namespace

TEST_F(MetricCardsViewTest, TheGridFromAFixtureReply)
{
    QWidget host;
    MetricCardsView *view = makeView();
    showIn(host, view);
    view->setData(&m_cards, &m_overview, {"HeartRate"}, DisplayUnits::System::metric);
    QApplication::processEvents(); // the layout settles
    EXPECT_FALSE(view->loading());

    // Today holds age 0 and the card from a clock ahead of the phone, in the reply's order.
    const auto sections = MetricCardSections::split(m_cards.cards);
    EXPECT_EQ(keysOf(view->todayGrid()).back(), "MindfulSession");
    EXPECT_EQ(view->todayGrid()->cardViews().size(), sections.today.size());
    EXPECT_EQ(keysOf(view->weekGrid()),
              (std::vector<std::string>{"BodyMass", "WalkingSpeed", "RespiratoryRate"}));
    EXPECT_EQ(view->todayHeader()->subtitle(), MetricCardsTexts::count(sections.today.size()));
    EXPECT_FALSE(view->emptyToday()->isVisible());

    // Older starts collapsed and opens with a click on its row.
    EXPECT_TRUE(view->olderRow()->isVisible());
    EXPECT_FALSE(view->olderGrid()->isVisible());
    EXPECT_EQ(view->olderRow()->header()->subtitle(), MetricCardsTexts::olderSubtitle(3, false));
    QTest::mouseClick(view->olderRow(), Qt::LeftButton);
    EXPECT_TRUE(view->olderGrid()->isVisible());
    EXPECT_EQ(view->olderRow()->header()->subtitle(), MetricCardsTexts::olderSubtitle(3, true));
    EXPECT_EQ(keysOf(view->olderGrid()),
              (std::vector<std::string>{"ecg", "HeadphoneAudioExposure", "FlightsClimbed"}));

    // Three columns in this width, all cards of a grid as tall as each other.
    const MetricCardGrid *today = view->todayGrid();
    EXPECT_EQ(today->columns(), 3);
    EXPECT_EQ(today->height(), today->heightForWidth(today->width()));
    const MetricCardView *steps = today->cardView("StepCount");
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->content().title, QStringLiteral("Steps"));
    EXPECT_EQ(steps->content().value.front().text, QStringLiteral("8,421"));
    EXPECT_TRUE(steps->content().subline.startsWith(QStringLiteral("▲ ")));
    EXPECT_TRUE(steps->sparkline()->shape());
    EXPECT_EQ(steps->sparkline()->size(), QSize(100, 48));
    EXPECT_TRUE(today->cardView("HeartRate")->isSpecial());
    EXPECT_FALSE(steps->isSpecial());
    EXPECT_TRUE(view->olderGrid()->cardView("FlightsClimbed")->content().dimmed);

    // The footer: catalog metrics without records, the kinds outside the catalog, the rings note.
    const auto footer = view->footerLines();
    ASSERT_EQ(footer.size(), 3u);
    EXPECT_TRUE(footer[1].contains(QStringLiteral("DietaryWater")));
    EXPECT_EQ(footer[2], AppTexts::text("cards.ringsNote"));

    // A click on a card opens its metric.
    QTest::mouseClick(const_cast<MetricCardView *>(steps), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(m_opened, std::vector<std::string>{"StepCount"});
}

TEST_F(MetricCardsViewTest, LoadingUntilTheMembersCardsAndEmptyToday)
{
    QWidget host;
    MetricCardsView *view = makeView();
    showIn(host, view);
    view->setData(nullptr, &m_overview, {}, DisplayUnits::System::metric);
    EXPECT_TRUE(view->loading());
    MetricCards other = m_cards;
    other.person_id = "p_dad"; // the previous member's cards, still in the link
    view->setData(&other, &m_overview, {}, DisplayUnits::System::metric);
    EXPECT_TRUE(view->loading());

    // Nothing of today: the box names the last sync; without one, that the phone never synced.
    MetricCards old = m_cards;
    for (MetricCard &card : old.cards)
        card.age += 20;
    view->setData(&old, &m_overview, {}, DisplayUnits::System::metric);
    EXPECT_FALSE(view->loading());
    EXPECT_TRUE(view->emptyToday()->isVisible());
    EXPECT_FALSE(view->todayGrid()->isVisible());
    EXPECT_FALSE(view->weekHeader()->isVisible());
    EXPECT_EQ(view->todayHeader()->subtitle(), MetricCardsTexts::count(0));
    EXPECT_TRUE(view->emptyToday()->text().startsWith(AppTexts::text("cards.today.empty", {""})));
    // The box: 18 above and below its text, which it holds whole.
    settle(host);
    const QLabel *text = view->emptyToday();
    const QWidget *box = text->parentWidget();
    EXPECT_EQ(text->y(), 18);
    EXPECT_EQ(box->height() - text->geometry().bottom() - 1, 18);
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_EQ(layoutFaults(host), std::vector<std::string>{});
    m_overview.sessions.clear();
    view->setData(&old, &m_overview, {}, DisplayUnits::System::metric);
    EXPECT_EQ(view->emptyToday()->text(), AppTexts::text("cards.today.emptyNoSync"));
}

TEST_F(MetricCardsViewTest, ThePinShowsOnlyWhileThePointerIsOverTheCard)
{
    QWidget host;
    MetricCardsView *view = makeView();
    showIn(host, view);
    view->setData(&m_cards, &m_overview, {"HeartRate"}, DisplayUnits::System::metric);
    MetricCardView *heart = view->todayGrid()->cardView("HeartRate");
    MetricSpecialButton *pin = heart->pinButton();
    EXPECT_FALSE(pin->isVisible()); // pinned or not, hidden until hovered
    EXPECT_EQ(pin->objectName(), QStringLiteral("metric.special.HeartRate"));
    EXPECT_TRUE(pin->isSpecial());
    EXPECT_EQ(pin->toolTip(), AppTexts::text("home.special.removeHelp"));
    hover(heart);
    EXPECT_TRUE(heart->hovered());
    EXPECT_TRUE(pin->isVisible());
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_EQ(m_toggled, std::vector<std::string>{"HeartRate"});
    EXPECT_TRUE(m_opened.empty()); // the pin's click does not open the metric
    unhover(heart);
    EXPECT_FALSE(pin->isVisible());
}

TEST_F(MetricCardsViewTest, UpdatesKeepTheCardsOfKeysThatStay)
{
    QWidget host;
    MetricCardsView *view = makeView();
    showIn(host, view);
    view->setData(&m_cards, &m_overview, {}, DisplayUnits::System::metric);
    const MetricCardView *steps = view->todayGrid()->cardView("StepCount");
    MetricCards next = m_cards;
    next.cards[0].v = 9000;
    view->setData(&next, &m_overview, {"StepCount"}, DisplayUnits::System::metric);
    EXPECT_EQ(view->todayGrid()->cardView("StepCount"), steps);
    EXPECT_EQ(steps->content().value.front().text, QStringLiteral("9,000"));
    EXPECT_TRUE(steps->isSpecial());
}

namespace
{

// The data tab over a link whose selected member is the fixture's, with the
// preferences in a file that a "restart" opens again.
class HomePaneCardsTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        AppTexts::forceLanguage(AppLanguage::en);
        m_link.applyStatus(membersNamed({{"p_mum", "Mum"}, {"p_dad", "Dad"}}));
    }
    void TearDown() override { AppTexts::forceLanguage(std::nullopt); }

    // A pane as a fresh launch builds it: preferences read again from the file.
    std::unique_ptr<HomePane> launch()
    {
        m_restarted.reset();
        m_restartedSettings.reset(); // written back to the file
        m_restartedSettings =
            std::make_unique<QSettings>(m_settings.fileName(), QSettings::IniFormat);
        m_restarted = std::make_unique<AppPreferences>(*m_restartedSettings);
        auto pane = std::make_unique<HomePane>(m_link, m_restarted.get(), nullptr, nullptr);
        pane->resize(1000, 1600);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        pane->showData(m_overview, m_cards);
        return pane;
    }

    static void clickPin(MetricCardView *card)
    {
        ASSERT_TRUE(card);
        hover(card);
        QTest::mouseClick(card->pinButton(), Qt::LeftButton);
    }

    MetricCards m_cards = cardsFixture(true);
    MemberOverview m_overview = overviewFor(m_cards, "2024-05-07 09:00:00 +0800");
    std::unique_ptr<QSettings> m_restartedSettings;
    std::unique_ptr<AppPreferences> m_restarted;
};

} // namespace

TEST_F(HomePaneCardsTest, PinningAndUnpinningPersistAcrossARestart)
{
    {
        auto pane = launch();
        EXPECT_FALSE(pane->pinnedPanel()->isVisible());
        clickPin(pane->cardsView()->todayGrid()->cardView("SleepAnalysis"));
        clickPin(pane->cardsView()->todayGrid()->cardView("HeartRate"));
        EXPECT_TRUE(pane->pinnedPanel()->isVisible());
        // Pinned cards keep the cards' order, not the order of pinning.
        EXPECT_EQ(keysOf(pane->pinnedGrid()),
                  (std::vector<std::string>{"HeartRate", "SleepAnalysis"}));
    }
    {
        auto pane = launch();
        EXPECT_TRUE(pane->pinnedPanel()->isVisible());
        EXPECT_EQ(keysOf(pane->pinnedGrid()),
                  (std::vector<std::string>{"HeartRate", "SleepAnalysis"}));
        EXPECT_TRUE(pane->cardsView()->todayGrid()->cardView("HeartRate")->isSpecial());
        // Unpinned from the pinned panel itself.
        clickPin(pane->pinnedGrid()->cardView("HeartRate"));
        clickPin(pane->pinnedGrid()->cardView("SleepAnalysis"));
        EXPECT_FALSE(pane->pinnedPanel()->isVisible());
    }
    auto pane = launch();
    EXPECT_FALSE(pane->pinnedPanel()->isVisible());
    EXPECT_FALSE(pane->cardsView()->todayGrid()->cardView("HeartRate")->isSpecial());
    m_restartedSettings->sync();
    EXPECT_EQ(QSettings(m_settings.fileName(), QSettings::IniFormat)
                  .value(QStringLiteral("home.special.p_mum"))
                  .toString(),
              QStringLiteral("[]"));
}

TEST_F(HomePaneCardsTest, PinsBelongToTheSelectedMember)
{
    auto pane = launch();
    clickPin(pane->cardsView()->todayGrid()->cardView("StepCount"));
    EXPECT_TRUE(pane->pinnedPanel()->isVisible());
    // Another member selected while the first one's cards are still shown: no pins, no pinning.
    m_link.select("p_dad");
    EXPECT_FALSE(pane->pinnedPanel()->isVisible());
    clickPin(pane->cardsView()->todayGrid()->cardView("HeartRate"));
    EXPECT_FALSE(m_restarted->homeSpecial(QStringLiteral("p_dad")).contains("HeartRate"));
    EXPECT_EQ(m_restarted->homeSpecial(QStringLiteral("p_mum")), QStringList{"StepCount"});
}

TEST_F(HomePaneCardsTest, TheDataTabShowsTheHomePane)
{
    MainWindow &w = window();
    EXPECT_EQ(w.tab(), MainTab::data);
    EXPECT_TRUE(qobject_cast<HomePane *>(w.pane()));
}

TEST_F(HomePaneCardsTest, AsksForTheCardsOncePerOverviewButNotDuringAnUpload)
{
    auto pane = launch();
    int loads = 0;
    bool busy = false;
    pane->setFeed({[&loads] { ++loads; }, [&busy](const std::string &) { return busy; }, {}});
    EXPECT_EQ(loads, 1); // the pane is up
    pane->showData(m_overview, m_cards);
    EXPECT_EQ(loads, 1); // the same overview again

    // An upload's overviews leave loaded cards alone; missing ones are asked for all the same.
    busy = true;
    MemberOverview next = m_overview;
    next.generated_at += 5;
    pane->showData(next, m_cards);
    EXPECT_EQ(loads, 1);
    next.generated_at += 5;
    pane->showData(next, std::nullopt);
    EXPECT_EQ(loads, 2);
    MetricCards others = m_cards;
    others.person_id = "p_dad";
    next.generated_at += 5;
    pane->showData(next, others);
    EXPECT_EQ(loads, 3);

    busy = false;
    next.generated_at += 5;
    pane->showData(next, m_cards);
    EXPECT_EQ(loads, 4);
    // Hidden, it asks for nothing; shown again, it asks once.
    pane->hide();
    next.generated_at += 5;
    pane->showData(next, m_cards);
    EXPECT_EQ(loads, 4);
    pane->show();
    EXPECT_EQ(loads, 5);
}
