/*
 * Checks the two console texts of the offline export import: the progress line that rewrites
 * itself in place and the final summary.
 */
#include "receiver/OfflineImport.h"

#include <gtest/gtest.h>

using namespace cindervale;

TEST(OfflineImport, ProgressLineUpdatesInPlace)
{
    ImportStatus status;
    status.stage = ImportStatus::Stage::records;
    status.bytes_done = 50;
    status.bytes_total = 1000;
    status.records_seen = 1234;
    status.records_new = 1200;
    status.current_type = "HeartRate";
    status.current_day = "2024-03-05";
    // The line starts with a carriage return to overwrite itself; 50 of 1000 bytes is 5 %,
    // right-aligned in four columns, and six trailing spaces blank what a longer previous line
    // left behind.
    EXPECT_EQ(OfflineImport::progressLine(status),
              "\r[records]   5%  读 1234  新增 1200  HeartRate 2024-03-05      ");

    struct Case
    {
        std::int64_t done, total;
        std::string percent;
    };
    // An export XML whose size reads 0 stays at 0 %, never divides by it.
    for (const Case &c : std::vector<Case>{
             {0, 0, "  0%"}, {7, 0, "  0%"}, {999, 1000, " 99%"}, {1000, 1000, "100%"}}) {
        status.bytes_done = c.done;
        status.bytes_total = c.total;
        // 999 of 1000 shows 99 %, so the percentage is truncated, not rounded; a zero total always
        // shows 0 %.
        EXPECT_NE(OfflineImport::progressLine(status).find("] " + c.percent + "  读 "),
                  std::string::npos)
            << c.done << "/" << c.total;
    }
    status = ImportStatus{};
    // With type and day empty, the two spaces before the type, the one between type and day and
    // the six blanking spaces all remain.
    status.stage = ImportStatus::Stage::done;
    // No type and no day: their separators and the blanking stay.
    EXPECT_EQ(OfflineImport::progressLine(status),
              "\r[done]   0%  读 0  新增 0" + std::string(2 + 1 + 6, ' '));
}

TEST(OfflineImport, SummaryLineCountsWholeSeconds)
{
    ImportStatus status;
    status.records_seen = 20001;
    status.records_new = 19999;
    status.workouts_new = 3;
    status.summary_new = 10;
    status.ecg_new = 2;
    status.routes_new = 1;
    // 12.99 seconds print as 12s; a leading newline first ends the in-place progress line.
    EXPECT_EQ(OfflineImport::summaryLine(status, 12.99),
              "\n完成 12s:读 20001 条,新增 19999,训练 +3,圆环 +10,心电 +2,轨迹 +1");
}
