/*
 * Tests the workout categories and sleep stages: how activity names map to categories, how minutes
 * are summed per category, and the raw names, light/dark colours and name keys, all in allCases
 * order.
 */
#include "app/core/ChartPalette.h"

#include "app/core/AppTexts.h"

#include <gtest/gtest.h>

using namespace cindervale;

TEST(WorkoutCats, CategoriesOfActivityNamesAndTheirMinutes)
{
    // Names with no category of their own count as other: Hiking 20 + Other 5 = 25.
    const std::map<std::string, double> parts{{"Walking", 30}, {"Hiking", 20}, {"Other", 5}};
    EXPECT_EQ(WorkoutCats::minutes(WorkoutCat::walk, parts), 30);
    EXPECT_EQ(WorkoutCats::minutes(WorkoutCat::run, parts), 0);
    EXPECT_EQ(WorkoutCats::minutes(WorkoutCat::elliptical, parts), 0);
    EXPECT_EQ(WorkoutCats::minutes(WorkoutCat::other, parts), 25);
    for (WorkoutCat cat : WorkoutCats::allCases)
        EXPECT_EQ(WorkoutCats::minutes(cat, {}), 0.0);

    EXPECT_EQ(WorkoutCats::of("Walking"), WorkoutCat::walk);
    EXPECT_EQ(WorkoutCats::of("Running"), WorkoutCat::run);
    EXPECT_EQ(WorkoutCats::of("Elliptical"), WorkoutCat::elliptical);
    // Matching is exact and case-sensitive, so a lowercase name or a trailing space falls to
    // other.
    for (const char *other : {"walking", "Walking ", "Cycling", "Other", ""})
        EXPECT_EQ(WorkoutCats::of(other), WorkoutCat::other) << other;
}

TEST(WorkoutCats, OrderRawValuesNamesAndColours)
{
    const char *raw[] = {"walk", "run", "elliptical", "other"};
    // Each pair is {light, dark}, in the same order as WorkoutCats::allCases.
    const LightDark colours[] = {
        {0x2A78D6, 0x3987E5}, {0xEB6834, 0xD95926}, {0x1BAF7A, 0x199E70}, {0xEDA100, 0xC98500}};
    for (std::size_t i = 0; i < WorkoutCats::allCases.size(); ++i) {
        const WorkoutCat cat = WorkoutCats::allCases[i];
        EXPECT_EQ(WorkoutCats::rawValue(cat), raw[i]);
        EXPECT_EQ(WorkoutCats::fromRawValue(raw[i]), cat);
        EXPECT_EQ(WorkoutCats::color(cat), colours[i]);
        EXPECT_TRUE(AppTexts::has(WorkoutCats::nameKey(cat)));
        EXPECT_EQ(WorkoutCats::name(cat), AppTexts::text(WorkoutCats::nameKey(cat)));
    }
    // fromRawValue is case-sensitive.
    EXPECT_FALSE(WorkoutCats::fromRawValue("Walk"));
}

TEST(SleepStages, RawValuesAndPalette)
{
    const struct
    {
        const char *raw;
        LightDark color;
    } rows[] = {{"awake", {0xEB6834, 0xD95926}},  {"rem", {0x1BAF7A, 0x199E70}},
                {"core", {0x2A78D6, 0x3987E5}},   {"deep", {0xE87BA4, 0xD55181}},
                {"asleep", {0xEDA100, 0xC98500}}, {"nap", {0x4A3AA7, 0x9085E9}},
                {"inbed", {0xA3A8B0, 0x6B7078}}};
    ASSERT_EQ(std::size(rows), SleepStages::allCases.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const SleepStage stage = SleepStages::allCases[i];
        EXPECT_EQ(SleepStages::rawValue(stage), rows[i].raw);
        EXPECT_EQ(SleepStages::fromRawValue(rows[i].raw), stage);
        EXPECT_EQ(SleepStages::color(stage), rows[i].color);
    }
    EXPECT_FALSE(SleepStages::fromRawValue("Deep"));
    EXPECT_FALSE(SleepStages::fromRawValue("REM"));
    // resolve(true) returns the second (dark) value and resolve(false) returns the first.
    EXPECT_EQ(SleepStages::color(SleepStage::core).resolve(true), 0x3987E5u);
    EXPECT_EQ(SleepStages::color(SleepStage::core).resolve(false), 0x2A78D6u);
}
