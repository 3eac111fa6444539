/*
 * Pins down the home screen's card rules: splitting cards into today, week and older by age, the
 * empty-today, subtitle and footer texts, when cards are (re)loaded, how many grid columns a width
 * fits, and how item counts become ordered rows and catalog groups. Helpers reduce results to key
 * lists, so one check compares a whole order. Tests that compare texts force English and clear it
 * at the end, so later tests see the default language.
 */
#include "app/core/MetricCardSections.h"

#include "QtPrinters.h"
#include "app/core/AppTexts.h"
#include "app/core/ItemRows.h"
#include "app/core/Stamp.h"

#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

MetricCard aged(const std::string &key, std::int64_t age)
{
    MetricCard card;
    card.key = key;
    card.age = age;
    return card;
}

// Keys in result order, so one comparison checks membership and order together.
std::vector<std::string> keysOf(const std::vector<MetricCard> &cards)
{
    std::vector<std::string> keys;
    for (const MetricCard &card : cards)
        keys.push_back(card.key);
    return keys;
}

std::vector<std::string> rowKeys(const std::vector<ItemStat> &rows)
{
    std::vector<std::string> keys;
    for (const ItemStat &row : rows)
        keys.push_back(row.key);
    return keys;
}

// Every catalog metric with one record, so that the footer lists nothing missing.
std::vector<ItemStat> everyMetric()
{
    std::vector<ItemStat> items;
    for (const MetricCatalog::Item &item : MetricCatalog::all())
        items.push_back({item.key, 1, std::nullopt});
    return items;
}

} // namespace

TEST(MetricCardSections, SplitByAgeInReceiverOrder)
{
    // Age 0 and below (g at -1) go to today, 1 to 6 to week, 7 and up to older; each section keeps
    // the input order, so week reads c, d, h.
    const auto sections =
        MetricCardSections::split({aged("a", 9), aged("b", 0), aged("c", 3), aged("d", 6),
                                   aged("e", 7), aged("f", 0), aged("g", -1), aged("h", 1)});
    EXPECT_EQ(keysOf(sections.today), (std::vector<std::string>{"b", "f", "g"}));
    EXPECT_EQ(keysOf(sections.week), (std::vector<std::string>{"c", "d", "h"}));
    EXPECT_EQ(keysOf(sections.older), (std::vector<std::string>{"a", "e"}));
}

TEST(MetricCardSections, EmptyTodayNamesTheLastSync)
{
    AppTexts::forceLanguage(AppLanguage::en);
    const double end = *Stamp::date("2024-05-07 08:00:00 +0000");
    SyncSession session;
    session.end = "2024-05-07 08:00:00 +0000";
    // The session ended two hours before the given now, so the text carries relativeTime over
    // those two hours.
    EXPECT_EQ(MetricCardsTexts::emptyToday({session}, end + 7200),
              AppTexts::text("cards.today.empty", {relativeTime(end, end + 7200)}));
    // An end stamp that does not parse counts as no sync at all, the same as the empty list below.
    session.end = "yesterday-ish";
    EXPECT_EQ(MetricCardsTexts::emptyToday({session}, end),
              AppTexts::text("cards.today.emptyNoSync"));
    EXPECT_EQ(MetricCardsTexts::emptyToday({}, end), AppTexts::text("cards.today.emptyNoSync"));
    EXPECT_EQ(MetricCardsTexts::olderSubtitle(4, false), AppTexts::text("cards.older.sub", {"4"}));
    EXPECT_EQ(MetricCardsTexts::olderSubtitle(4, true),
              AppTexts::text("cards.older.subOpen", {"4"}));
    AppTexts::forceLanguage(std::nullopt);
}

TEST(MetricCardSections, FooterNamesMissingAndExtraKinds)
{
    AppTexts::forceLanguage(AppLanguage::en);
    MetricCards cards;
    EXPECT_EQ(MetricCardsTexts::footer(cards, everyMetric()),
              std::vector<QString>{AppTexts::text("cards.ringsNote")});

    // StepCount listed first with 0 records, then again with some: the first entry counts.
    std::vector<ItemStat> items = everyMetric();
    // Zero at index 0 and -1 at index 2 both count as never recorded.
    items[0].count = 0;
    items.push_back({"StepCount", 500, std::nullopt});
    items[2].count = -1;
    // Extra kinds keep the given order, Zeta before Alpha.
    cards.extra = {"Zeta", "Alpha"};
    const std::vector<QString> lines = MetricCardsTexts::footer(cards, items);
    const QString sep = AppTexts::text("cards.sep");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], AppTexts::text("cards.never", {"2", "Steps" + sep + "Resting Energy"}));
    EXPECT_EQ(lines[1], AppTexts::text("cards.extra", {"2", "Zeta" + sep + "Alpha"}));
    EXPECT_EQ(lines[2], AppTexts::text("cards.ringsNote"));
    // With no stats every catalog metric is missing; comparing only the prefix checks the count of
    // 49 without listing every name.
    EXPECT_TRUE(MetricCardsTexts::footer(cards, {}).front().startsWith(
        AppTexts::text("cards.never", {"49", ""})));
    AppTexts::forceLanguage(std::nullopt);
}

TEST(MetricCardSections, LoadingRule)
{
    // have cards, syncing, importing → load
    EXPECT_TRUE(CardsLoading::shouldLoad(false, false, false));
    // Without cards a load happens even while syncing and importing; with cards, either one holds
    // it back.
    EXPECT_TRUE(CardsLoading::shouldLoad(false, true, true));
    EXPECT_TRUE(CardsLoading::shouldLoad(true, false, false));
    EXPECT_FALSE(CardsLoading::shouldLoad(true, true, false));
    EXPECT_FALSE(CardsLoading::shouldLoad(true, false, true));

    // Once per overview: a live upload's overviews leave loaded cards alone, a later quiet one
    // reloads them; the same overview again does nothing.
    CardsLoading::Trigger trigger;
    // No cards yet, so this first overview loads despite the sync; repeating 100 does nothing.
    EXPECT_TRUE(trigger.overview(100, false, true, false));
    EXPECT_FALSE(trigger.overview(100, false, false, false));
    EXPECT_FALSE(trigger.overview(106, true, true, false));
    EXPECT_FALSE(trigger.overview(112, true, false, true));
    EXPECT_TRUE(trigger.overview(140, true, false, false));
    // reset forgets the last overview, so 140 loads again.
    trigger.reset();
    EXPECT_TRUE(trigger.overview(140, true, false, false));
}

TEST(MetricCardSections, GridColumns)
{
    // The cases fit a 10-point gap and a 236-point minimum column: 482 is the first width for two,
    // (482 − 10) / 2 = 236; 740 gives three of (740 − 20) / 3 = 240 and 1000 four of 242.5; one
    // column is capped at 420, and any narrower width, even 0, still gives one column.
    const struct
    {
        double width;
        GridColumns columns;
    } cases[] = {
        {120, {1, 120}}, {236, {1, 236}}, {450, {1, 420}},    {481, {1, 420}},
        {482, {2, 236}}, {740, {3, 240}}, {1000, {4, 242.5}}, {0, {1, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GridColumns::fit(c.width), c.columns) << c.width;
}

TEST(ItemRows, RowOrderIsByCountAndStable)
{
    // Unknown kinds land at their count's place; equal counts keep catalog order.
    const std::vector<ItemStat> items{
        {"HeartRate", 3, std::nullopt},        {"StepCount", 10, std::nullopt},
        {"Mystery", 7, std::nullopt},          {"StepCount", 500, std::nullopt},
        {"RestingHeartRate", 3, std::nullopt}, {"Mystery", 2, std::nullopt}};
    const auto all = ItemRows::allByCount(items);
    // One row per catalog metric plus one per unknown entry; the repeated StepCount adds no row.
    ASSERT_EQ(all.size(), MetricCatalog::all().size() + 2);
    EXPECT_EQ(rowKeys({all.begin(), all.begin() + 5}),
              (std::vector<std::string>{"StepCount", "Mystery", "HeartRate", "RestingHeartRate",
                                        "Mystery"}));
    // The first StepCount entry's 10 is kept, not 500; HeartRate and RestingHeartRate, both at 3,
    // stay in catalog order.
    EXPECT_EQ(all[0].count, 10);
    EXPECT_EQ(all[5].key, "ActiveEnergyBurned"); // then the empty rows in catalog order
    EXPECT_EQ(rowKeys(ItemRows::unknownKinds(items)),
              (std::vector<std::string>{"Mystery", "Mystery"}));

    const auto groups = ItemRows::byGroup(items);
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(groups[1].group->en, "Heart & Lungs");
    EXPECT_EQ(
        rowKeys({groups[1].rows.begin(), groups[1].rows.begin() + 3}),
        (std::vector<std::string>{"HeartRate", "RestingHeartRate", "HeartRateVariabilitySDNN"}));
    // 3 + 3 from its two rows with records.
    EXPECT_EQ(groups[1].total, 6);
    // Without stats every group still lists all its catalog items and totals 0.
    for (const auto &group : ItemRows::byGroup({})) {
        EXPECT_EQ(group.total, 0);
        EXPECT_EQ(group.rows.size(), group.group->items.size());
    }
}
