/*
 * Checks the shape of MetricCatalog. groups() holds eight groups of 11, 8, 8, 7, 5, 3, 3 and 4
 * items, each with distinct names in both languages. all() is those items flattened in group
 * order, 49 in all, and every call returns one shared table. Each item has a unique
 * printable-ASCII key, distinct Chinese and English names, a Chinese counting word and an empty
 * unitEn. The last group holds the four separately stored kinds, which separateKeys() returns as a
 * set. Item compares and hashes on all five fields, so it works as an unordered_set element.
 */
#include "wire/MetricCatalog.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

using namespace cindervale;
using MetricCatalog::Item;

namespace
{

// Linear scan of all() using exact, case-sensitive string equality.
bool inCatalog(std::string_view key)
{
    const auto &items = MetricCatalog::all();
    return std::any_of(items.begin(), items.end(), [&](const Item &i) { return i.key == key; });
}

} // namespace

TEST(MetricCatalog, AllIsTheGroupsFlattenedInOrder)
{
    const auto &groups = MetricCatalog::groups();
    std::vector<std::size_t> sizes;
    std::vector<Item> flattened;
    for (const auto &group : groups) {
        sizes.push_back(group.items.size());
        flattened.insert(flattened.end(), group.items.begin(), group.items.end());
    }
    // The sizes sum to 11+8+8+7+5+3+3+4 = 49, matching all().size() below.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{11, 8, 8, 7, 5, 3, 3, 4}));
    EXPECT_EQ(MetricCatalog::all(), flattened);
    ASSERT_EQ(MetricCatalog::all().size(), 49u);
    EXPECT_EQ(MetricCatalog::all().front().key, "StepCount");
    // The first seven groups hold 11+8+8+7+5+3+3 = 45 items at indices 0 to 44, so index 44 is the
    // last item before the final four-item group.
    EXPECT_EQ(MetricCatalog::all()[44].key, "MindfulSession");
    EXPECT_EQ(MetricCatalog::all().back().key, "routes");
    // built once: every call hands out the same table
    EXPECT_EQ(&MetricCatalog::all(), &MetricCatalog::all());
}

TEST(MetricCatalog, EveryItemHasAUniqueAsciiKeyBothNamesAndACountingWord)
{
    const std::set<std::string> countingWords = {"条", "段", "次", "份", "天"};
    std::set<std::string> keys, zhNames, enNames;
    for (const Item &item : MetricCatalog::all()) {
        SCOPED_TRACE(item.key);
        EXPECT_FALSE(item.key.empty());
        EXPECT_TRUE(std::all_of(item.key.begin(), item.key.end(),
                                [](unsigned char c) { return c > 0x20 && c < 0x7f; }));
        EXPECT_TRUE(keys.insert(item.key).second) << "key twice";
        EXPECT_FALSE(item.zh.empty());
        EXPECT_FALSE(item.en.empty());
        zhNames.insert(item.zh);
        enNames.insert(item.en);
        EXPECT_TRUE(countingWords.count(item.unitZh)) << item.unitZh;
        EXPECT_EQ(item.unitEn, "");
    }
    // Forty-nine distinct names per language means no two items share a display name.
    EXPECT_EQ(zhNames.size(), 49u);
    EXPECT_EQ(enNames.size(), 49u);

    std::set<std::string> groupZh, groupEn;
    for (const auto &group : MetricCatalog::groups()) {
        EXPECT_FALSE(group.zh.empty());
        EXPECT_FALSE(group.en.empty());
        groupZh.insert(group.zh);
        groupEn.insert(group.en);
    }
    EXPECT_EQ(groupZh.size(), 8u);
    EXPECT_EQ(groupEn.size(), 8u);
}

TEST(MetricCatalog, LastGroupHoldsExactlyTheSeparatelyStoredKinds)
{
    const auto &last = MetricCatalog::groups().back();
    EXPECT_EQ(last.zh, "独立存储的四类");
    EXPECT_EQ(last.en, "Stored Separately");
    std::vector<std::string> keys;
    for (const Item &item : last.items)
        keys.push_back(item.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"workouts", "ecg", "activity_summary", "routes"}));
    const std::set<std::string, std::less<>> separate(keys.begin(), keys.end());
    // The expected set uses std::less<> to match the type of separateKeys(), which == needs. The
    // loop then requires an item to be in separateKeys() exactly when it is one of the last
    // group's keys.
    EXPECT_EQ(MetricCatalog::separateKeys(), separate);
    // the other 45 are record types
    for (const auto &item : MetricCatalog::all())
        EXPECT_EQ(MetricCatalog::separateKeys().count(item.key) == 1,
                  std::find(keys.begin(), keys.end(), item.key) != keys.end());
}

TEST(MetricCatalog, KeysAreCaseSensitive)
{
    EXPECT_TRUE(inCatalog("StepCount"));
    EXPECT_FALSE(inCatalog("stepcount"));
    EXPECT_FALSE(inCatalog("STEPCOUNT"));
    EXPECT_FALSE(inCatalog("Workouts"));
    // separateKeys() is case-sensitive as well, so ECG does not match ecg.
    EXPECT_FALSE(MetricCatalog::separateKeys().count("ECG"));
    EXPECT_FALSE(inCatalog("BloodGlucose")); // stored when uploaded, but not a catalog metric
}

TEST(MetricCatalog, NamesKeepTheirPunctuationAndSpacing)
{
    const std::vector<std::pair<std::string, std::string>> english = {
        {"DistanceWalkingRunning", "Walking + Running Distance"},
        {"StairDescentSpeed", "Stair Speed: Down"},
        {"SixMinuteWalkTestDistance", "Six-Minute Walk"},
        {"WalkingHeartRateAverage", "Walking HR Average"},
    };
    const std::vector<std::pair<std::string, std::string>> chinese = {
        {"HeartRateVariabilitySDNN", "心率变异性 HRV"},
        {"BodyMassIndex", "身体质量指数 BMI"},
        {"routes", "GPS 轨迹"},
    };
    auto find = [](const std::string &key) {
        const auto &items = MetricCatalog::all();
        // The find_if result is dereferenced without an end check, so every key passed to find
        // must exist in the catalog.
        return *std::find_if(items.begin(), items.end(),
                             [&](const Item &i) { return i.key == key; });
    };
    for (const auto &[key, name] : english)
        EXPECT_EQ(find(key).en, name);
    for (const auto &[key, name] : chinese)
        EXPECT_EQ(find(key).zh, name);
    EXPECT_EQ(find("SleepAnalysis").unitZh, "段");
    EXPECT_EQ(find("activity_summary").unitZh, "天");
    EXPECT_EQ(find("ecg").unitZh, "份");
}

TEST(MetricCatalog, ItemsCompareAndHashByAllFiveFields)
{
    // Aggregate order is key, zh, en, unitZh, unitEn; these values equal the first catalog item.
    Item a{"StepCount", "步数", "Steps", "条", ""};
    EXPECT_EQ(a, MetricCatalog::all().front());
    EXPECT_EQ(std::hash<Item>{}(a), std::hash<Item>{}(MetricCatalog::all().front()));

    Item otherUnit = a;
    otherUnit.unitZh = "次";
    EXPECT_NE(a, otherUnit);
    Item otherEn = a;
    otherEn.unitEn = "x";
    EXPECT_NE(a, otherEn);

    // fields are not simply concatenated: moving text between fields gives another item
    Item shifted{"StepCount", "步数", "Steps条", "", ""};
    // Both items concatenate to the same text, "StepCount步数Steps条", with the field boundaries
    // moved, so differing hashes show that the boundaries feed into the hash.
    EXPECT_NE(std::hash<Item>{}(a), std::hash<Item>{}(shifted));

    // Getting 49 elements back from 49 items relies on both operator== and std::hash<Item> telling
    // every catalog item apart.
    std::unordered_set<Item> set(MetricCatalog::all().begin(), MetricCatalog::all().end());
    EXPECT_EQ(set.size(), 49u);
    EXPECT_TRUE(set.count(a));
    EXPECT_FALSE(set.count(otherUnit));
}
