#pragma once

#include "control/ImportResults.h"
#include "control/MemberOverview.h"

#include <cstdint>
#include <string>

// A phone's live transfer and an archive import as the receiver reports them, for the home pane's
// tests and pictures.
namespace cindervale::test
{

inline LiveTransfer transfer(double at, std::int64_t records, const std::string &phase = "live")
{
    LiveTransfer t;
    t.at = at;
    t.phase = phase;
    t.items = {{"StepCount", 420}, {"HeartRate", 1280}, {"ActiveEnergyBurned", 96}};
    t.day_from = phase == "backfill" ? "2021-03-01" : "2024-04-28";
    t.day_to = phase == "backfill" ? "2021-03-31" : "2024-05-01";
    t.latest_stamp = "2024-05-01 09:58:12 +0000";
    t.session_records = records;
    return t;
}

inline ImportStatus job(ImportStatus::Stage stage)
{
    ImportStatus j;
    j.file = "export.zip";
    j.stage = stage;
    j.started_at = 1714549000;
    j.bytes_done = 50000000;
    j.bytes_total = 100000000;
    j.records_seen = 1234567;
    j.records_new = 654321;
    j.current_day = "2021-06-14";
    j.current_type = "HeartRate";
    return j;
}

} // namespace cindervale::test
