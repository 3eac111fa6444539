/*
 * Checks the JSON mapping of Metric and HealthSummary, where unset optionals are left out and bad
 * input throws ReceiverError. Also checks the language-aware name and duration helpers at their
 * edges.
 */
#include "platform/ReceiverError.h"
#include "summary/HealthSummary.h"
#include "summary/SummaryStrings.h"

#include <clocale>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;
using nlohmann::json;

TEST(SummaryModel, JsonKeysAndStrictReading)
{
    // A metric with no value and no samples writes only four keys, and an explicit null value
    // reads back as unset.
    Metric bare{"Records", std::nullopt, "", std::nullopt, "—", DataState::absentSuspicious};
    json j = bare;
    EXPECT_EQ(
        j,
        (json{{"label", "Records"}, {"unit", ""}, {"text", "—"}, {"state", "absent_suspicious"}}));
    json withNull = j;
    withNull["value"] = nullptr;
    EXPECT_EQ(withNull.get<Metric>(), bare);
    json badState = j;
    badState["state"] = "missing";
    EXPECT_THROW(badState.get<Metric>(), ReceiverError);
    json noText = j;
    noText.erase("text");
    EXPECT_THROW(noText.get<Metric>(), ReceiverError);
    json fraction = j;
    // Samples must be whole, so 1.5 is rejected, just like an unknown state or a missing text.
    fraction["samples"] = 1.5;
    EXPECT_THROW(fraction.get<Metric>(), ReceiverError);

    HealthSummary empty;
    json e = empty;
    EXPECT_EQ(e["coverage"]["yearly"], json::object());
    EXPECT_EQ(e["coverage"]["firstDay"], "");
    EXPECT_EQ(e["insights"], json::array());
    EXPECT_FALSE(e["coverage"].contains("lastSyncAt"));

    HealthSummary full;
    full.personID = "p_1";
    full.person = "Anna";
    full.generatedAt = 1740830400.5;
    full.coverage.records = 3;
    full.coverage.yearly = {{"2024", 3}};
    full.coverage.lastSyncAt = 17.25;
    full.cards = {SummaryCard{"heart",
                              "Heart rate",
                              DataState::backfilling,
                              {Metric{"a", 60.5, " bpm", 4, "60 bpm", DataState::present}},
                              "not collected (no Apple Watch detected)"},
                  SummaryCard{"body", "Body", DataState::absentExpected, {}, std::nullopt}};
    full.insights = {{"best_month", "Your highest-activity month was March 2024."}};
    json f = full;
    // A card without a device note omits the key rather than writing null.
    EXPECT_FALSE(f["cards"][1].contains("needsDevice"));
    EXPECT_EQ(f["cards"][0]["state"], "backfilling");
    EXPECT_EQ(f.get<HealthSummary>(), full);
    // Going through text and back keeps fractional doubles and the per-year map equal.
    EXPECT_EQ(json::parse(f.dump()).get<HealthSummary>(), full);

    full.coverage.lastSyncAt = std::numeric_limits<double>::infinity();
    // An infinite sync time has no JSON form, so writing throws instead of producing a document.
    EXPECT_THROW(json{full}, ReceiverError);
}

TEST(SummaryModel, Names)
{
    using L = SummaryLang;
    EXPECT_EQ(activityName(L::zh, "CoreTraining"), "核心训练");
    EXPECT_EQ(activityName(L::en, "CoreTraining"), "Core Training");
    // Each capital starts a new word, so an all-capital abbreviation is spelled out letter by
    // letter.
    EXPECT_EQ(activityName(L::en, "HIIT"), "H I I T");
    // A type with no Chinese name passes through unchanged.
    EXPECT_EQ(activityName(L::zh, "Kayaking"), "Kayaking");
    EXPECT_EQ(activityName(L::zh, ""), "");
    EXPECT_EQ(activityName(L::en, ""), "");
    EXPECT_EQ(weekdayName(L::zh, 0), "星期日");
    // An index past the end gives the last name, as month 13 does in English; Chinese writes the
    // month number as given.
    EXPECT_EQ(weekdayName(L::en, 9), "Saturday");
    EXPECT_EQ(monthName(L::en, "2024-13"), "December 2024");
    EXPECT_EQ(monthName(L::zh, "2024-13"), "2024 年 13 月");
    EXPECT_EQ(monthName(L::zh, "2024-03"), "2024 年 3 月");
    // Text with no month part, or a non-numeric one, comes back unchanged.
    EXPECT_EQ(monthName(L::en, "2024"), "2024");
    EXPECT_EQ(monthName(L::en, "2024-xx"), "2024-xx");
    // Zero hours are left out, while zero minutes after whole hours are kept.
    EXPECT_EQ(hoursMinutes(L::en, 0, 5), "5m");
    EXPECT_EQ(hoursMinutes(L::zh, 0, 5), "5 分");
    EXPECT_EQ(hoursMinutes(L::en, 1, 0), "1h 0m");
    EXPECT_EQ(hoursMinutes(L::zh, 7, 30), "7 小时 30 分");
    EXPECT_EQ(parseSummaryLang("en"), L::en);
    EXPECT_EQ(parseSummaryLang("fr"), std::nullopt);
    EXPECT_EQ(json(L::zh), "zh");
    EXPECT_THROW(json("EN").get<SummaryLang>(), ReceiverError);
    EXPECT_EQ(SummaryStrings::en().unitSteps, "");
    EXPECT_EQ(SummaryStrings::zh().insightRestingHR(0.5, true),
              "近 90 天静息心率比去年同期低 0 次/分。");
}
