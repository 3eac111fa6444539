/*
 * Checks the main window's shell logic. MainTab maps tabs to raw values, title keys and symbols,
 * and marks which tabs belong to a member. MainTabRouter signals each tab request and keeps it
 * pending until a receiver takes it. ServiceBanner tracks one receiver start at a time and its
 * failure message. MainWindowState picks the highlighted sidebar row and moves the tab or the
 * pairing sheet as requests, member counts and pairings change.
 */
#include "app/core/AppTexts.h"
#include "app/core/MainTab.h"
#include "app/core/MainWindowState.h"
#include "app/core/ServiceBanner.h"

#include <gtest/gtest.h>

using namespace cindervale;

TEST(MainTab, RawValuesAreExactAndInDeclarationOrder)
{
    std::vector<std::string_view> raw;
    for (MainTab tab : MainTabs::allCases)
        raw.push_back(MainTabs::rawValue(tab));
    // Raw values come in declaration order.
    EXPECT_EQ(raw, (std::vector<std::string_view>{"data", "medical", "workouts", "sessions", "log",
                                                  "pair"}));
    EXPECT_EQ(MainTabs::fromRawValue("data"), MainTab::data);
    EXPECT_EQ(MainTabs::fromRawValue("log"), MainTab::log);
    // Matching is exact: case, whitespace, the empty string and the title-key word "aiLog" are all
    // rejected.
    for (const char *other : {"Data", "aiLog", "", " data"})
        EXPECT_FALSE(MainTabs::fromRawValue(other)) << other;
}

TEST(MainTab, TitlesAndSymbols)
{
    // The log tab's title key is not built from its raw value "log".
    EXPECT_EQ(MainTabs::titleKey(MainTab::log), "win.tab.aiLog");
    EXPECT_EQ(MainTabs::titleKey(MainTab::pair), "pair.title");
    EXPECT_EQ(MainTabs::symbol(MainTab::sessions), "arrow.triangle.2.circlepath");
    EXPECT_EQ(MainTabs::title(MainTab::log), AppTexts::text("win.tab.aiLog"));
    EXPECT_TRUE(MainTabs::isMemberTab(MainTab::workouts));
    EXPECT_FALSE(MainTabs::isMemberTab(MainTab::medical));
    EXPECT_FALSE(MainTabs::isMemberTab(MainTab::pair));
}

TEST(MainTabRouter, EveryRequestIsSignalledAndAPendingOneWaitsForAWindow)
{
    MainTabRouter router;
    std::vector<MainTab> seen;
    // A window: takes the request whenever one is signalled.
    auto connection = QObject::connect(&router, &MainTabRouter::requested, [&] {
        if (auto tab = router.takePending())
            seen.push_back(*tab);
    });
    router.request(MainTab::pair);
    router.request(MainTab::pair);
    router.request(MainTab::sessions);
    // Repeated requests for the same tab are each signalled, not collapsed.
    EXPECT_EQ(seen, (std::vector<MainTab>{MainTab::pair, MainTab::pair, MainTab::sessions}));
    EXPECT_FALSE(router.pending());

    // No window: the request stays until the next window takes it.
    QObject::disconnect(connection);
    router.request(MainTab::data);
    // Without a receiver the request stays pending; takePending returns it once and then returns
    // nothing.
    EXPECT_EQ(router.pending(), MainTab::data);
    EXPECT_EQ(router.takePending(), MainTab::data);
    EXPECT_FALSE(router.takePending());
}

TEST(ServiceBanner, ShownWhileTheReceiverIsDownAndKeepsAFailedStartsMessage)
{
    // The banner is shown when the receiver is not running.
    EXPECT_TRUE(ServiceBanner::shown(false));
    EXPECT_FALSE(ServiceBanner::shown(true));

    ServiceBanner banner;
    EXPECT_FALSE(banner.busy());
    EXPECT_TRUE(banner.begin());
    EXPECT_TRUE(banner.busy());
    // begin refuses while a start is busy, so only one start runs at a time.
    EXPECT_FALSE(banner.begin()); // one start at a time
    banner.finish(QStringLiteral("找不到随 app 分发的接收服务可执行文件"));
    EXPECT_FALSE(banner.busy());
    EXPECT_EQ(banner.failure(), QStringLiteral("找不到随 app 分发的接收服务可执行文件"));
    EXPECT_TRUE(banner.begin());
    // A new begin clears the previous failure; finishing without a message leaves none.
    EXPECT_FALSE(banner.failure()); // a new start clears the old message
    banner.finish(std::nullopt);
    EXPECT_FALSE(banner.failure());
}

TEST(MainWindowState, TheHighlightedRowFollowsTabAndMember)
{
    MainWindowState state;
    const std::optional<std::string> mum = "p_mum";
    EXPECT_EQ(state.selection(mum), (SidebarKey{mum, MainTab::data}));
    // Without a member there is no row to highlight on a member tab.
    EXPECT_FALSE(state.selection(std::nullopt));
    state.tab = MainTab::pair;
    // The pair tab highlights the member's data row.
    EXPECT_EQ(state.selection(mum), (SidebarKey{mum, MainTab::data}));
    state.tab = MainTab::log;
    EXPECT_EQ(state.selection(std::nullopt), (SidebarKey{std::nullopt, MainTab::log}));
    state.tab = MainTab::medical;
    // On a tab that is not a member tab the member is dropped from the key.
    EXPECT_EQ(state.selection(mum), (SidebarKey{std::nullopt, MainTab::medical}));
}

TEST(MainWindowState, RequestsMembersAndPairingsMoveTabAndSheet)
{
    MainWindowState state;
    // Appearing with no members opens the pair tab.
    state.appeared(false);
    EXPECT_EQ(state.tab, MainTab::pair);
    state.requested(MainTab::pair, false); // no member: the pair tab, no sheet
    EXPECT_EQ(state.tab, MainTab::pair);
    EXPECT_FALSE(state.pairing);

    state.memberCountChanged(0, 1);
    // The first member moves the tab from pair to data.
    EXPECT_EQ(state.tab, MainTab::data);
    state.requested(MainTab::sessions, true);
    EXPECT_EQ(state.tab, MainTab::sessions);
    // With members, pair opens the sheet and leaves the current tab in place.
    state.requested(MainTab::pair, true); // members: the sheet over the current tab
    EXPECT_TRUE(state.pairing);
    EXPECT_EQ(state.tab, MainTab::sessions);

    state.memberCountChanged(1, 2); // a new member closes the sheet, keeps the tab
    EXPECT_FALSE(state.pairing);
    EXPECT_EQ(state.tab, MainTab::sessions);
    state.pairing = true;
    state.memberCountChanged(2, 1); // a falling count changes nothing
    EXPECT_TRUE(state.pairing);
    // Pairing closes the sheet.
    state.paired();
    EXPECT_FALSE(state.pairing);

    state.memberCountChanged(1, 0); // the last member gone: the tab stays until the next appear
    EXPECT_EQ(state.tab, MainTab::sessions);
    state.appeared(true);
    // Appearing with members leaves the current tab unchanged.
    EXPECT_EQ(state.tab, MainTab::sessions);
}
