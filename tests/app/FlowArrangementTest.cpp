#include "app/core/FlowArrangement.h"

#include <gtest/gtest.h>

using namespace cindervale;
using Row = FlowArrangement::Row;

TEST(FlowArrangement, RowsBreakOnlyWhenTheSumIsGreater)
{
    const std::vector<double> widths{50, 50, 50};
    auto two = FlowArrangement::arrange(widths, 6, 156, std::nullopt);
    EXPECT_EQ(two.rows, (std::vector<Row>{{{0, 1}, 106}, {{2}, 50}}));
    EXPECT_TRUE(two.hidden.empty());
    auto one = FlowArrangement::arrange(widths, 6, 162, std::nullopt);
    EXPECT_EQ(one.rows, (std::vector<Row>{{{0, 1, 2}, 162}}));

    auto wide = FlowArrangement::arrange({40, 300, 40}, 6, 200, std::nullopt);
    EXPECT_EQ(wide.rows, (std::vector<Row>{{{0}, 40}, {{1}, 300}, {{2}, 40}}));
    EXPECT_TRUE(FlowArrangement::arrange({}, 6, 100, std::nullopt).rows.empty());
    EXPECT_TRUE(FlowArrangement::arrange({}, 6, 100, 2).rows.empty());
}

TEST(FlowArrangement, UnderALimitTheMoreElementFollowsTheLongestRunThatLeavesRoomForIt)
{
    // Ten chips of 40 and a link of 60 in 150 points: three chips a row.
    std::vector<double> widths(10, 40);
    widths.push_back(60);
    auto cut = FlowArrangement::arrange(widths, 5, 150, 2);
    ASSERT_EQ(cut.rows.size(), 2u);
    EXPECT_EQ(cut.rows[0].items, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(cut.rows[1].items, (std::vector<int>{3, 4, 10}));
    EXPECT_EQ(cut.hidden, (std::vector<int>{5, 6, 7, 8, 9}));

    // Everything fits in two rows: the link is hidden.
    std::vector<double> few{40, 40, 40, 40, 60};
    auto all = FlowArrangement::arrange(few, 5, 150, 2);
    EXPECT_EQ(all.rows.size(), 2u);
    EXPECT_EQ(all.hidden, (std::vector<int>{4}));

    // One subview under a limit counts as the link and is hidden.
    auto lone = FlowArrangement::arrange({40}, 5, 150, 2);
    EXPECT_TRUE(lone.rows.empty());
    EXPECT_EQ(lone.hidden, (std::vector<int>{0}));

    // Not even one chip fits beside the link: the link alone.
    auto none = FlowArrangement::arrange({140, 140, 140, 140}, 5, 150, 1);
    EXPECT_EQ(none.rows, (std::vector<Row>{{{3}, 140}}));
    EXPECT_EQ(none.hidden, (std::vector<int>{0, 1, 2}));
}

TEST(FlowArrangement, SizeCountsShownRowsOfTheTallestItem)
{
    const std::vector<double> widths{50, 50, 50};
    const std::vector<double> heights{14, 20, 10};
    auto size = FlowArrangement::sizeThatFits(widths, heights, 6, 3, std::nullopt, 156);
    EXPECT_EQ(size.width, 156);
    EXPECT_EQ(size.height, 20 + 3 + 20);
    auto open = FlowArrangement::sizeThatFits(widths, heights, 6, 3, std::nullopt, std::nullopt);
    EXPECT_EQ(open.width, 162);
    EXPECT_EQ(open.height, 20);
    // Open width under a limit: the items share a row and the link is hidden, yet still counts
    // for the row height.
    auto limited = FlowArrangement::sizeThatFits({50, 50, 30}, {10, 10, 24}, 6, 3, 2, std::nullopt);
    EXPECT_EQ(limited.width, 106);
    EXPECT_EQ(limited.height, 24);
    EXPECT_EQ(FlowArrangement::sizeThatFits({40}, {10}, 6, 6, 2, 100).height, 0);
    EXPECT_EQ(FlowArrangement::sizeThatFits({}, {}, 6, 6, std::nullopt, std::nullopt).width, 0);
}

TEST(FlowArrangement, PlacementCentresItemsInTheirRowAndSendsHiddenOnesAway)
{
    auto places = FlowArrangement::place({50, 50, 50}, {14, 20, 10}, 6, 3, std::nullopt, 156);
    EXPECT_EQ(places[0].x, 0);
    EXPECT_EQ(places[0].y, 3); // 14 high in a 20 high row
    EXPECT_EQ(places[1].x, 56);
    EXPECT_EQ(places[2].x, 0);
    EXPECT_EQ(places[2].y, 23 + 5);

    auto limited = FlowArrangement::place({40, 40, 60}, {10, 10, 10}, 5, 5, 2, 150);
    EXPECT_FALSE(limited[0].hidden);
    EXPECT_TRUE(limited[2].hidden);
    EXPECT_EQ(limited[2].x, 150 + 10000);
    EXPECT_EQ(limited[2].width, 0);
}

TEST(SessionItems, CountDescendingThenKey)
{
    auto order = sessionItemOrder({{"B", 5}, {"A", 5}, {"C", 9}});
    std::vector<std::string> keys;
    for (const auto &[key, count] : order)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_TRUE(sessionItemOrder({}).empty());
}
