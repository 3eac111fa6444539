/*
 * Tests the main window over the ViewFixture's link and router: its sizes and menu, the banner
 * shown while the receiver is down, the pane and sidebar row that follow from the member list, and
 * how the pairing sheet opens, blocks clicks and closes. Statuses are pushed straight into the
 * link with applyStatus or applyStatusFailure, and the window is checked right after, either at
 * once or within a waitFor. Tab requests go through m_router. A request made before any window
 * exists stays pending until window() builds one.
 */
#include "ViewFixture.h"
#include "app/core/AppTexts.h"
#include "app/kit/Sheet.h"
#include "app/window/ServiceDownBanner.h"

#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// Member ids are optionals because sidebar rows are keyed by an optional member, with nullopt for
// the row that belongs to no member.
const std::optional<std::string> mum = "p_mum";
const std::optional<std::string> kid = "p_kid";

class MainWindowTest : public ViewFixture
{
protected:
    // Two members with Mum first; later checks expect p_mum to be the one selected.
    void twoMembers() { m_link.applyStatus(membersNamed({{"p_mum", "Mum"}, {"p_kid", "Kid"}})); }
};

} // namespace

TEST_F(MainWindowTest, OpensAtItsDefaultSizeAndNeverBelowItsMinimum)
{
    MainWindow &w = window();
    EXPECT_EQ(w.size(), MainWindow::defaultSize);
    // 700×400 is below the minimum, so the central area stays at least 1000×640 and the sidebar at
    // least 220 wide.
    w.resize(700, 400);
    QApplication::processEvents();
    EXPECT_GE(w.centralWidget()->width(), 1000);
    EXPECT_GE(w.centralWidget()->height(), 640);
    EXPECT_GE(w.sidebar()->width(), 220);
    EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("toolbarTitle"))->text(),
              AppTexts::text("win.title"));
    EXPECT_TRUE(w.findChild<QToolBar *>(QStringLiteral("toolbar"))->isVisible());
    // Exactly one menu, whose first action takes the platform's standard Quit shortcut.
    ASSERT_EQ(w.menuBar()->actions().size(), 1);
    EXPECT_EQ(w.menuBar()->actions()[0]->menu()->actions()[0]->shortcut(),
              QKeySequence(QKeySequence::Quit));
}

TEST_F(MainWindowTest, TheBannerStandsAtTheTopWhileTheReceiverIsDown)
{
    MainWindow &w = window();
    // No status has been applied yet, so the banner is up.
    ASSERT_TRUE(w.banner());
    EXPECT_TRUE(w.banner()->isVisible());
    EXPECT_EQ(w.banner()->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(w.banner()->width(), w.centralWidget()->width());
    // The sidebar starts below the banner's bottom edge, not behind it.
    EXPECT_GE(w.sidebar()->mapTo(w.centralWidget(), QPoint(0, 0)).y(), w.banner()->height());
    twoMembers();
    // A good status removes the banner entirely: banner() returns null rather than a hidden
    // widget.
    EXPECT_FALSE(w.banner());
    // A failed status read brings a banner back.
    m_link.applyStatusFailure(QStringLiteral("down"));
    ASSERT_TRUE(w.banner());
    EXPECT_TRUE(w.banner()->isVisible());
}

TEST_F(MainWindowTest, AFailedStartIsShownInTheBanner)
{
    ServiceDownBanner *banner = window().banner();
    auto *startOnce = banner->findChild<QPushButton *>(QStringLiteral("service.startOnce"));
    auto *failure = banner->findChild<QLabel *>(QStringLiteral("service.failure"));
    EXPECT_FALSE(failure->isVisible());
    // While the start is under way, the button gives way to a progress bar.
    QTest::mouseClick(startOnce, Qt::LeftButton);
    EXPECT_TRUE(banner->state().busy());
    EXPECT_FALSE(startOnce->isVisible());
    EXPECT_TRUE(banner->findChild<QProgressBar *>(QStringLiteral("service.progress"))->isVisible());
    // The start fails in this fixture, so the button comes back and the failure label shows the
    // error.
    ASSERT_TRUE(waitFor([&] { return !banner->state().busy(); }));
    EXPECT_TRUE(startOnce->isVisible());
    EXPECT_TRUE(failure->isVisible());
    // A fixed part of the expected failure text.
    EXPECT_TRUE(failure->text().contains(QStringLiteral("找不到随 app 分发的接收服务可执行文件")));
}

TEST_F(MainWindowTest, WithoutMembersThePairingPaneIsTheContent)
{
    MainWindow &w = window();
    // With no members, the pair tab fills the content and no sidebar row is current.
    EXPECT_EQ(w.tab(), MainTab::pair);
    EXPECT_EQ(w.pane()->objectName(), QStringLiteral("pane.pair"));
    EXPECT_EQ(w.sidebar()->currentItem(), nullptr);
    EXPECT_FALSE(w.pairingSheet());
    // The first member arrives: the data tab, and that member's data row is highlighted.
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    // The first member arrives and the window moves to the data tab.
    EXPECT_EQ(w.tab(), MainTab::data);
    EXPECT_EQ(w.sidebar()->currentItem(), w.rowFor({mum, MainTab::data}));
}

TEST_F(MainWindowTest, TheSidebarListsEachMembersTabsAndTheMachineRow)
{
    twoMembers();
    MainWindow &w = window();
    // Each member gets one row per tab in MainTabs::memberTabs.
    for (const auto &member : {mum, kid})
        for (MainTab tab : MainTabs::memberTabs)
            EXPECT_NE(w.rowFor({member, tab}), nullptr);
    // There is no medical row for Mum.
    EXPECT_EQ(w.rowFor({mum, MainTab::medical}), nullptr);
    EXPECT_NE(w.rowFor({std::nullopt, MainTab::log}), nullptr);
    EXPECT_EQ(w.sidebar()->currentItem(), w.rowFor({mum, MainTab::data}));

    // Clicking another member's row changes both the tab and the selected member.
    clickRow({kid, MainTab::workouts});
    EXPECT_EQ(w.tab(), MainTab::workouts);
    EXPECT_EQ(m_link.selectedMember()->id, "p_kid");
    EXPECT_EQ(w.pane()->objectName(), QStringLiteral("pane.workouts"));

    clickRow({std::nullopt, MainTab::log});
    EXPECT_EQ(w.tab(), MainTab::log);
    EXPECT_EQ(m_link.selectedMember()->id, "p_kid"); // the member stays
    EXPECT_EQ(w.sidebar()->currentItem(), w.rowFor({std::nullopt, MainTab::log}));
}

TEST_F(MainWindowTest, ThePairingSheetStandsTopCentredAndTakesTheWindowsInput)
{
    twoMembers();
    MainWindow &w = window();
    // With members present, a pair request opens the sheet over the current tab instead of
    // switching to the pair tab.
    m_router.request(MainTab::pair);
    Sheet *sheet = w.pairingSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(w.tab(), MainTab::data);
    EXPECT_EQ(sheet->size(), MainWindow::pairingSheetSize);
    // The sheet's top lines up with the central widget's top in global coordinates, and the sheet
    // is centred on the window horizontally.
    EXPECT_EQ(sheet->geometry().top(), w.centralWidget()->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(sheet->geometry().center().x(), w.geometry().center().x());

    // A right click on the window behind is swallowed and keeps the sheet.
    clickRow({kid, MainTab::sessions}, Qt::RightButton);
    EXPECT_TRUE(sheet->isVisible());
    // A click inside the sheet is its own.
    QTest::mouseClick(sheet->content(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    // A left click on the window behind closes the sheet and does not reach the row.
    clickRow({kid, MainTab::sessions});
    EXPECT_TRUE(waitFor([&] { return !w.pairingSheet(); }));
    // The pairing state ends with the sheet, and the swallowed click left both the tab and the
    // member as they were.
    EXPECT_FALSE(w.pairing());
    EXPECT_EQ(w.tab(), MainTab::data);
    EXPECT_EQ(m_link.selectedMember()->id, "p_mum");
    // With the sheet gone the window takes clicks again.
    clickRow({kid, MainTab::sessions});
    EXPECT_EQ(w.tab(), MainTab::sessions);
}

TEST_F(MainWindowTest, ARepeatedPairRequestOpensTheSheetEachTime)
{
    twoMembers();
    MainWindow &w = window();
    // Two rounds: a cancelled sheet must not stop the next request from opening a new one.
    for (int i = 0; i < 2; ++i) {
        m_router.request(MainTab::pair);
        ASSERT_TRUE(w.pairingSheet()) << i;
        auto *cancel = w.pairingSheet()->findChild<QPushButton *>(QStringLiteral("common.cancel"));
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return !w.pairingSheet(); }));
        EXPECT_FALSE(w.pairing());
    }
    // A new member closes an open sheet.
    m_router.request(MainTab::pair);
    ASSERT_TRUE(w.pairingSheet());
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}, {"p_kid", "Kid"}, {"p_dad", "Dad"}}));
    // A status with a third member closes the open sheet.
    EXPECT_TRUE(waitFor([&] { return !w.pairingSheet(); }));
}

TEST_F(MainWindowTest, ARequestMadeWithNoWindowIsTakenByTheNextWindow)
{
    twoMembers();
    // No window exists yet, so the router keeps the request pending.
    m_router.request(MainTab::sessions);
    MainWindow &w = window();
    EXPECT_EQ(w.tab(), MainTab::sessions);
    // Creating the window took the pending request and cleared it.
    EXPECT_FALSE(m_router.pending());
}

TEST_F(MainWindowTest, AddingAFamilyMemberWithoutMembersShowsThePairingPane)
{
    MainWindow &w = window();
    // Without members, addFamily switches to the pair tab; with members, it opens the sheet
    // instead.
    w.addFamily();
    EXPECT_EQ(w.tab(), MainTab::pair);
    EXPECT_FALSE(w.pairingSheet());
    twoMembers();
    w.addFamily();
    EXPECT_TRUE(w.pairingSheet());
}
