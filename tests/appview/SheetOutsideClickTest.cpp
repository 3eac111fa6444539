/*
 * Checks that a sheet shown over the main window closes on a left click outside it, and that the
 * click does not reach the widget beneath it. A click inside the sheet and a right click behind it
 * both leave the sheet open. The fixture puts the window on the data tab with one member's metric
 * cards. Its helpers send clicks through the window's handle, so each click lands on whatever
 * widget is under that point. Each test opens a sheet, clicks a card behind it, checks that
 * nothing else opened and the tab is unchanged, then checks that a second card click opens the
 * history.
 */
#include "CardsFixture.h"
#include "SeriesFixture.h"
#include "ViewFixture.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardView.h"
#include "app/cards/MetricCardsView.h"
#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "app/home/HomePane.h"
#include "app/kit/Sheet.h"
#include "app/members/ImportSheet.h"

#include <QPointer>
#include <QScrollArea>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// The main window on the data tab with Mum's cards, and clicks as a person makes them: a press
// and a release through the window, which sends them to the widget under the pointer.
class SheetOutsideClick : public ViewFixture
{
protected:
    // The order matters: the language is forced before any text is built, and the member is known
    // to the link before it is selected. The feed carries m_series as its series source, so later
    // pushes to m_series feed the card's history.
    void SetUp() override
    {
        AppTexts::forceLanguage(AppLanguage::en);
        m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
        m_link.select("p_mum");
        m_pane = qobject_cast<HomePane *>(window().pane());
        ASSERT_TRUE(m_pane);
        m_pane->setFeed({{}, {}, m_series.source()});
        MetricCards cards = cardsFixture(true);
        cards.person_id = "p_mum";
        m_pane->showData(overviewFor(cards, "2024-05-07 09:00:00 +0800"), cards);
        // showData may lay out the grid later, so the test waits until card() finds a visible
        // first card instead of asserting at once.
        ASSERT_TRUE(waitFor([&] { return card() != nullptr; }));
    }
    // Clears the forced language so later tests see the default.
    void TearDown() override { AppTexts::forceLanguage(std::nullopt); }

    // A card of today's grid, scrolled into sight.
    MetricCardView *card() const
    {
        // Returns null until today's grid has a visible first card. Otherwise it walks up the
        // parents to the nearest QScrollArea and scrolls the card into view, so a click at its
        // visible centre hits it.
        MetricCardGrid *grid = m_pane->cardsView()->todayGrid();
        if (!grid || grid->cardViews().empty() || !grid->cardViews().front()->isVisible())
            return nullptr;
        MetricCardView *view = grid->cardViews().front();
        for (QWidget *w = view->parentWidget(); w; w = w->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
                scroll->ensureWidgetVisible(view);
                break;
            }
        return view;
    }

    void clickCard()
    {
        MetricCardView *view = card();
        ASSERT_TRUE(view);
        // The scroll may settle later, so the test waits for a non-empty visible region. The
        // centre of that region is then mapped into window coordinates, because the click is sent
        // to the window's handle as a real pointer event would be.
        ASSERT_TRUE(waitFor([&] { return !view->visibleRegion().isEmpty(); }));
        const QPoint at = view->mapTo(&window(), view->visibleRegion().boundingRect().center());
        QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {}, at);
        // Whatever the click set off has its turn.
        waitFor([] { return false; }, 100);
    }

    // Every sheet that is up over the window.
    std::vector<Sheet *> openSheets() const
    {
        // Sheets are top-level widgets, so they are gathered from the application's top-level
        // list. Only visible ones count, so a hidden sheet that has not yet been deleted is left
        // out.
        std::vector<Sheet *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *sheet = qobject_cast<Sheet *>(w); sheet && sheet->isVisible())
                out.push_back(sheet);
        return out;
    }

    void expectClosedAndNothingOpened(const QPointer<Sheet> &sheet)
    {
        // The QPointer becomes null only when the sheet object is destroyed, so "closed" here
        // means deleted, not just hidden.
        EXPECT_TRUE(waitFor([&] { return !sheet; }));
        EXPECT_FALSE(m_pane->detailSheet());
        EXPECT_TRUE(openSheets().empty());
        // The tab and pane checks show that the outside click neither switched tab nor replaced
        // the pane.
        EXPECT_EQ(window().tab(), MainTab::data);
        EXPECT_EQ(window().pane(), m_pane);
    }

    // With the sheet gone the card takes clicks again: it opens its history.
    void expectTheCardOpensAgain()
    {
        // A series is pushed first so that the card's history has something to show when the click
        // opens it.
        m_series.push(MetricSeries{});
        clickCard();
        ASSERT_TRUE(m_pane->detailSheet());
        EXPECT_EQ(m_pane->detailSheet()->objectName(), QStringLiteral("metricDetailSheet"));
        // Closes the detail sheet and waits until no sheet is up, leaving the window as the next
        // step expects.
        m_pane->detailSheet()->close();
        waitFor([&] { return openSheets().empty(); });
    }

    FakeSeries m_series;
    HomePane *m_pane = nullptr;
};

} // namespace

TEST_F(SheetOutsideClick, AClickOnACardBehindTheImportSheetClosesItAndOpensNothing)
{
    QPointer<Sheet> sheet = m_pane->openImport(std::nullopt);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // A click inside is the sheet's own.
    QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    // The point (20, 20) in the sheet's own window is inside the sheet, so the sheet must stay up.
    EXPECT_TRUE(sheet && sheet->isVisible());

    clickCard();
    expectClosedAndNothingOpened(sheet);
    expectTheCardOpensAgain();
}

TEST_F(SheetOutsideClick, AClickOnACardBehindThePairingSheetClosesItAndOpensNothing)
{
    // Asking the router for the pair tab shows the pairing sheet over the data tab.
    m_router.request(MainTab::pair);
    QPointer<Sheet> sheet = window().pairingSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));

    clickCard();
    expectClosedAndNothingOpened(sheet);
    // Closing the pairing sheet from outside also ends pairing.
    EXPECT_FALSE(window().pairing());
    expectTheCardOpensAgain();
}

TEST_F(SheetOutsideClick, AClickOutsideTheDetailSheetClosesItAndLeavesThePane)
{
    m_series.push(MetricSeries{});
    clickCard();
    QPointer<Sheet> sheet = m_pane->detailSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(sheet && sheet->isVisible());
    // A right click behind it is swallowed and keeps it.
    const QPoint behind = card()->mapTo(&window(), QPoint(10, 10));
    // The right click lands on the card behind the sheet, 10 px into it.
    QTest::mouseClick(window().windowHandle(), Qt::RightButton, {}, behind);
    EXPECT_TRUE(sheet && sheet->isVisible());

    clickCard();
    expectClosedAndNothingOpened(sheet);
    expectTheCardOpensAgain();
}

TEST_F(SheetOutsideClick, AClickOnTheSidebarAtOnceAfterTheDetailSheetOpensClosesIt)
{
    m_series.push(MetricSeries{});
    MetricCardView *view = card();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return !view->visibleRegion().isEmpty(); }));
    const QPoint onCard = view->mapTo(&window(), view->visibleRegion().boundingRect().center());
    QTreeWidget *sidebar = window().sidebar();
    // The sidebar point is 20 px in from the left and 20 px above the bottom, mapped into window
    // coordinates.
    const QPoint onSidebar = sidebar->mapTo(&window(), QPoint(20, sidebar->height() - 20));
    // The card's click opens the sheet; the next click comes before anything else has its turn.
    QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {}, onCard);
    // The sheet is read straight after the card click, with no wait in between. The sidebar click
    // therefore arrives while the sheet has only just opened, and it must still close the sheet.
    QPointer<Sheet> sheet = m_pane->detailSheet();
    ASSERT_TRUE(sheet);
    QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {}, onSidebar);
    expectClosedAndNothingOpened(sheet);
}
