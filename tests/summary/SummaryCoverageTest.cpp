/*
 * Checks the JSON form of SummaryCoverage. A default value writes its required keys and reads back
 * equal, and a filled value survives a round trip. Reading rejects a dropped required key or a
 * fractional yearly count.
 */
#include "summary/SummaryDataSource.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;
using nlohmann::json;

TEST(SummaryCoverage, EmptyValueWritesEveryRequiredKey)
{
    json j = SummaryCoverage{};
    EXPECT_EQ(j.size(), 12u); // all but lastSyncAt
    EXPECT_EQ(j["yearly"], json::object());
    EXPECT_EQ(j["devices"], json::array());
    EXPECT_EQ(j.get<SummaryCoverage>(), SummaryCoverage{});
}

TEST(SummaryCoverage, RoundTripAndStrictReading)
{
    SummaryCoverage c;
    c.firstDay = "2020-01-01";
    c.lastDay = "2024-05-01";
    c.records = 42;
    c.devices = {"Watch", "iPhone"};
    c.yearly = {{"2020", 2}, {"2024", 40}};
    c.lastSyncAt = 1714521600.25;
    json j = c;
    EXPECT_EQ(j.get<SummaryCoverage>(), c);

    json missing = j;
    missing.erase("completeFrom");
    EXPECT_ANY_THROW(missing.get<SummaryCoverage>());
    json fraction = j;
    // Yearly counts must be whole numbers, so 2.5 fails the read.
    fraction["yearly"]["2020"] = 2.5;
    EXPECT_ANY_THROW(fraction.get<SummaryCoverage>());
}
