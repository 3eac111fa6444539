/*
 * Checks the JSON form of the chart results sent to control clients: series points, metric series
 * with their optional sleep and event lists, sleep segments and metric cards. Writing leaves out
 * whatever is unset. Reading back must give an equal value with an equal hash. Reading is strict
 * about the types of required fields and of optional fields that are present.
 */
#include "control/SeriesResults.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace cindervale;
using nlohmann::json;

namespace
{

// Goes through text (dump, then parse), so number formatting must survive as well as the tree.
template <class T> T roundTrip(const T &value)
{
    return json::parse(json(value).dump()).get<T>();
}

// nlohmann::json's default object keeps its keys sorted, so the key lists below are alphabetical.
std::vector<std::string> keysOf(const json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, _] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(SeriesResults, PointWritesOnlyWhatIsSet)
{
    SeriesPoint p;
    p.day = "2024-05-01";
    p.v = 6000;
    p.n = 12;
    // Only day, v and n are written; unset optionals are left out, not written as null.
    EXPECT_EQ(keysOf(json(p)), (std::vector<std::string>{"day", "n", "v"}));
    EXPECT_EQ(roundTrip(p), p);

    SeriesPoint full{"2024-05-01",
                     71.5,
                     60,
                     88,
                     400,
                     14,
                     14,
                     6,
                     22,
                     500.0,
                     std::map<std::string, double>{{"Running", 30}, {"Other", 12}}};
    json j = full;
    // parts is written as an object, and std::map orders its keys, so Other comes before Running.
    EXPECT_EQ(j["parts"], (json{{"Other", 12}, {"Running", 30}}));
    EXPECT_EQ(roundTrip(full), full);
    // The hash must agree after a round trip, so it depends only on values that survive writing
    // and reading.
    EXPECT_EQ(std::hash<SeriesPoint>{}(roundTrip(full)), std::hash<SeriesPoint>{}(full));
}

TEST(SeriesResults, SeriesWritesSleepAndListPartsOnlyWhereGiven)
{
    MetricSeries sum;
    sum.key = "StepCount";
    sum.agg = "sum";
    json j = sum;
    // points is written even when empty, unlike segments, naps and events.
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"agg", "key", "points"}));
    EXPECT_TRUE(j["points"].is_array());

    MetricSeries sleep;
    sleep.key = "SleepAnalysis";
    sleep.agg = "sleep";
    // emplace makes an empty list present, which is written as []: present but empty differs from
    // absent.
    sleep.segments.emplace();
    sleep.naps.emplace();
    j = sleep;
    EXPECT_EQ(j["segments"], json::array());
    EXPECT_EQ(j["naps"], json::array());
    EXPECT_FALSE(j.contains("events"));

    MetricSeries list;
    list.key = "ecg";
    list.agg = "ecg";
    list.events.emplace();
    list.since = "2024-01-01";
    j = list;
    EXPECT_EQ(j["events"], json::array());
    MetricSeries back = roundTrip(list);
    EXPECT_EQ(back.events, list.events);
    EXPECT_EQ(back.since, list.since);
    // A list never written stays absent after reading.
    EXPECT_FALSE(back.segments);
}

TEST(SeriesResults, SegmentMarksOnlyNaps)
{
    SleepSegment night{"2024-05-01", 1714600000, 1714603600, "deep", std::nullopt};
    SleepSegment nap{"2024-05-01", 1714570000, 1714571500, "core", true};
    // nap is written only when set, so a night segment carries no nap key.
    EXPECT_FALSE(json(night).contains("nap"));
    EXPECT_EQ(json(nap)["nap"], true);
    EXPECT_EQ(roundTrip(nap), nap);
    EXPECT_NE(night, nap);
}

TEST(SeriesResults, CardWithoutSparkOrCompare)
{
    MetricCard card;
    card.key = "StepCount";
    card.last = "2024-05-01 08:00:00 +0800";
    card.label = "today";
    json j = card;
    // spark is always written, empty when unset, while cmp and v are left out when unset.
    EXPECT_EQ(j["spark"], json::array());
    EXPECT_FALSE(j.contains("cmp"));
    EXPECT_FALSE(j.contains("v"));

    card.v = 1234;
    card.spark = {{"2024-04-30", 9000, std::nullopt, std::nullopt}, {"2024-05-01", 1234, 1, 2}};
    card.cmp = CardCompare{"sameTime", 1234, 1000, 30};
    MetricCards cards{"p1", 1714521600.5, "2024-05-01", {card}, {"Unknown"}};
    MetricCards back = roundTrip(cards);
    EXPECT_EQ(back.cards, cards.cards);
    EXPECT_EQ(back.extra, cards.extra);
    EXPECT_EQ(back.at, cards.at);
    EXPECT_EQ(std::hash<MetricCard>{}(back.cards[0]), std::hash<MetricCard>{}(card));
}

TEST(SeriesResults, StrictReading)
{
    MetricCard card;
    card.key = "StepCount";
    card.cmp = CardCompare{"mean", 1, 2, 3};
    json cards = MetricCards{"p1", 1, "2024-05-01", {card}, {}};
    // A comparison missing its days makes reading the whole MetricCards fail.
    cards["cards"][0]["cmp"].erase("days");
    EXPECT_ANY_THROW(cards.get<MetricCards>());

    struct Case
    {
        const char *what;
        json point;
        bool reads;
    };
    // Cases: extra keys and null optionals are accepted; missing required fields, wrongly typed
    // numbers or text, and a null day are refused.
    const Case cases[] = {
        {"complete", {{"day", "d"}, {"v", 1}, {"n", 2}}, true},
        {"extra key", {{"day", "d"}, {"v", 1}, {"n", 2}, {"zzz", 1}}, true},
        {"null optional", {{"day", "d"}, {"v", 1}, {"n", 2}, {"lo", nullptr}}, true},
        {"missing n", {{"day", "d"}, {"v", 1}}, false},
        {"fraction n", {{"day", "d"}, {"v", 1}, {"n", 2.5}}, false},
        {"text v", {{"day", "d"}, {"v", "1"}, {"n", 2}}, false},
        {"null day", {{"day", nullptr}, {"v", 1}, {"n", 2}}, false},
        {"text part", {{"day", "d"}, {"v", 1}, {"n", 2}, {"parts", {{"Run", "x"}}}}, false},
    };
    for (const Case &c : cases) {
        if (c.reads)
            EXPECT_NO_THROW(c.point.get<SeriesPoint>()) << c.what;
        else
            EXPECT_ANY_THROW(c.point.get<SeriesPoint>()) << c.what;
    }
}

TEST(SeriesResults, NonFiniteFailsToEncode)
{
    SeriesPoint p;
    p.v = std::numeric_limits<double>::infinity();
    json j;
    // A non-finite number has no JSON form, so to_json throws instead of writing something else.
    EXPECT_ANY_THROW(to_json(j, p));
}
