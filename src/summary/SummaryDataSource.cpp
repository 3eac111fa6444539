/*
 * Provides the default presentAmong, which filters presentTypes() down to the asked types, and the
 * JSON form of SummaryCoverage. Both JSON directions share one field list, so each field is
 * written and read under the same key.
 */
#include "summary/SummaryDataSource.h"

#include "wire/StrictJson.h"

#include <nlohmann/json.hpp>

namespace cindervale
{

namespace
{

// Each field with its JSON key, visited in this order both when writing and when reading.
constexpr auto coverageFields = [](auto &v, auto &&visit) {
    visit("firstDay", v.firstDay);
    visit("lastDay", v.lastDay);
    visit("records", v.records);
    visit("typeCount", v.typeCount);
    visit("devices", v.devices);
    visit("collected", v.collected);
    visit("absentExpected", v.absentExpected);
    visit("suspicious", v.suspicious);
    visit("backfilling", v.backfilling);
    visit("completeFrom", v.completeFrom);
    visit("backfillFrontier", v.backfillFrontier);
    visit("yearly", v.yearly);
    visit("lastSyncAt", v.lastSyncAt);
};

} // namespace

std::set<std::string> SummaryDataSource::presentAmong(const std::set<std::string> &types)
{
    std::set<std::string> present;
    for (const std::string &type : presentTypes())
        if (types.contains(type))
            present.insert(type);
    return present;
}

void to_json(nlohmann::json &j, const SummaryCoverage &v)
{
    j = StrictJson::writeRecord(v, coverageFields);
}

void from_json(const nlohmann::json &j, SummaryCoverage &v)
{
    // Read into a fresh value and moved in only afterwards, so an exception from readRecord leaves
    // v as it was.
    SummaryCoverage coverage;
    StrictJson::readRecord(j, coverage, coverageFields);
    v = std::move(coverage);
}

} // namespace cindervale
