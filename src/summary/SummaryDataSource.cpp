#include "summary/SummaryDataSource.h"

#include "wire/StrictJson.h"

#include <nlohmann/json.hpp>

namespace cindervale
{

using StrictJson::Json;
using StrictJson::optional;
using StrictJson::put;
using StrictJson::required;

void to_json(Json &j, const SummaryCoverage &v)
{
    j = Json::object();
    put(j, "firstDay", v.firstDay);
    put(j, "lastDay", v.lastDay);
    put(j, "records", v.records);
    put(j, "typeCount", v.typeCount);
    put(j, "devices", v.devices);
    put(j, "collected", v.collected);
    put(j, "absentExpected", v.absentExpected);
    put(j, "suspicious", v.suspicious);
    put(j, "backfilling", v.backfilling);
    put(j, "completeFrom", v.completeFrom);
    put(j, "backfillFrontier", v.backfillFrontier);
    Json yearly = Json::object();
    for (const auto &[year, count] : v.yearly)
        put(yearly, year, count);
    j["yearly"] = std::move(yearly);
    put(j, "lastSyncAt", v.lastSyncAt);
}

void from_json(const Json &j, SummaryCoverage &v)
{
    StrictJson::expectObject(j);
    SummaryCoverage c;
    c.firstDay = required<std::string>(j, "firstDay");
    c.lastDay = required<std::string>(j, "lastDay");
    c.records = required<std::int64_t>(j, "records");
    c.typeCount = required<std::int64_t>(j, "typeCount");
    c.devices = required<std::vector<std::string>>(j, "devices");
    c.collected = required<std::vector<std::string>>(j, "collected");
    c.absentExpected = required<std::vector<std::string>>(j, "absentExpected");
    c.suspicious = required<std::vector<std::string>>(j, "suspicious");
    c.backfilling = required<bool>(j, "backfilling");
    c.completeFrom = required<std::string>(j, "completeFrom");
    c.backfillFrontier = required<std::string>(j, "backfillFrontier");
    const Json *yearly = StrictJson::find(j, "yearly");
    if (yearly == nullptr)
        throw StrictJson::Error("yearly", "missing");
    if (!yearly->is_object())
        throw StrictJson::Error("yearly", "expected an object");
    for (const auto &[year, count] : yearly->items())
        c.yearly[year] = required<std::int64_t>(*yearly, year);
    c.lastSyncAt = optional<double>(j, "lastSyncAt");
    v = std::move(c);
}

} // namespace cindervale
