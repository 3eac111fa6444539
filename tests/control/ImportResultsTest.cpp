/*
 * Checks the JSON forms of import results, each written and read through nlohmann::json
 * conversions. ImportStatus is covered with its stage text and finished rule, ImportPreview with
 * its size estimates, and TrashEntry with its retention and equality. Reading is strict: a missing
 * required key or a wrong type throws ReceiverError, while extra keys are ignored and a null
 * optional reads as absent.
 */
#include "control/ImportResults.h"

#include "control/ControlProtocol.h"
#include "platform/ReceiverError.h"

#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

using namespace cindervale;
using nlohmann::json;
using Stage = ImportStatus::Stage;

namespace
{

// A status in the middle of an import; finished_at and error are left unset, so it encodes without
// those keys.
ImportStatus running()
{
    ImportStatus s;
    s.file = "export.zip";
    s.stage = Stage::records;
    s.started_at = 1700000000.25;
    s.bytes_done = 10;
    s.bytes_total = 100;
    s.records_seen = 7;
    s.current_day = "2024-03-01";
    s.current_type = "HeartRate";
    return s;
}

} // namespace

TEST(ImportResults, StagesAndFinished)
{
    const std::pair<Stage, const char *> stages[] = {
        {Stage::reading, "reading"},    {Stage::records, "records"}, {Stage::ecg, "ecg"},
        {Stage::routes, "routes"},      {Stage::done, "done"},       {Stage::failed, "failed"},
        {Stage::cancelled, "cancelled"}};
    for (auto [stage, text] : stages) {
        EXPECT_EQ(ImportStatus::stageText(stage), text);
        EXPECT_EQ(ImportStatus::stageFromText(text), stage);
        ImportStatus s;
        s.stage = stage;
        // finished follows enum order: done, failed and cancelled count as finished, and the three
        // working stages do not.
        EXPECT_EQ(s.finished(), stage >= Stage::done) << text;
    }
    EXPECT_EQ(ImportStatus::stageFromText("Done"), std::nullopt);
    EXPECT_EQ(ImportStatus().stage, Stage::reading);
}

TEST(ImportResults, StatusOptionalKeysFollowTheStage)
{
    json run = running();
    EXPECT_FALSE(run.contains("finished_at"));
    EXPECT_FALSE(run.contains("error"));
    EXPECT_EQ(run["stage"], "records");
    // There are 13 keys although running sets only 8 fields, so fields left at their defaults are
    // still written.
    EXPECT_EQ(run.size(), 13u);

    ImportStatus failed = running();
    failed.stage = Stage::failed;
    failed.finished_at = 1700000100.5;
    failed.error = "zip 坏了";
    json f = failed;
    EXPECT_EQ(f["finished_at"], 1700000100.5);
    EXPECT_EQ(f["error"], "zip 坏了");
    EXPECT_EQ(f.get<ImportStatus>(), failed);

    ImportStatus cancelled = running();
    cancelled.stage = Stage::cancelled;
    // A cancelled import gets a finish time but no error key.
    cancelled.finished_at = 1700000200;
    json c = cancelled;
    EXPECT_TRUE(c.contains("finished_at"));
    EXPECT_FALSE(c.contains("error"));
}

TEST(ImportResults, StatusReadingIsStrict)
{
    json base = running();
    // the event adds "person_id"; null optionals read as absent
    json withExtra = base;
    withExtra["person_id"] = "p1";
    withExtra["error"] = nullptr;
    EXPECT_EQ(withExtra.get<ImportStatus>(), running());

    const std::pair<const char *, json> broken[] = {
        {"stage", "paused"},     {"stage", 1},           {"bytes_done", 1.5},
        {"bytes_done", "10"},    {"file", nullptr},      {"started_at", "0"},
        {"finished_at", "late"}, {"current_day", false}, {"error", 3},
    };
    // Each entry breaks one key: an unknown stage, a number where text belongs, a fraction or text
    // where an integer belongs, a null required string, or a wrong-typed optional.
    for (const auto &[key, value] : broken) {
        json bad = base;
        bad[key] = value;
        EXPECT_THROW(bad.get<ImportStatus>(), ReceiverError) << key << " " << value;
    }
    json missing = base;
    // routes_new is required even though running never sets it.
    missing.erase("routes_new");
    EXPECT_THROW(missing.get<ImportStatus>(), ReceiverError);
}

TEST(ImportResults, PreviewRoundTripAndEstimates)
{
    // The expected estimates work out to 426 XML bytes per record. estimateSeconds grows slowly: 5
    // s for 1000 records and 7 s for 100000.
    EXPECT_EQ(ImportPreview::estimateRecords(426 * 1000), 1000);
    EXPECT_EQ(ImportPreview::estimateSeconds(1000), 5);
    EXPECT_EQ(ImportPreview::estimateRecords(426 * 100000), 100000);
    EXPECT_EQ(ImportPreview::estimateSeconds(100000), 7);

    json empty = ImportPreview();
    EXPECT_EQ(empty["sample_sources"], json::array());
    EXPECT_EQ(empty.size(), 13u);

    ImportPreview p;
    p.file = "导出.zip";
    p.zip_bytes = 5'000'000'000;
    p.xml_bytes = 426 * 1000;
    p.est_records = 1000;
    p.sample_sources = {"Apple Watch", "iPhone"};
    p.matched_sources = {"iPhone"};
    p.member_sources = {"iPhone", "Old Phone"};
    p.export_date = "2024-03-01 10:00:00 +0800";
    json j = p;
    EXPECT_EQ(j.get<ImportPreview>(), p);
    // Equal previews hash alike, so a round-tripped preview matches the original in hashed
    // containers.
    EXPECT_EQ(std::hash<ImportPreview>{}(j.get<ImportPreview>()), std::hash<ImportPreview>{}(p));

    // Every sample source must be a string; one number in the array fails the whole read.
    j["sample_sources"] = json::array({"iPhone", 3});
    EXPECT_THROW(j.get<ImportPreview>(), ReceiverError);
}

TEST(ImportResults, TrashEntryWritesEveryFieldAndReadsStrictly)
{
    TrashEntry e{"p1-1700000000",
                 "p1",
                 "妈妈",
                 1700000000.5,
                 1700000000.5 + 2592000,
                 18,
                 4096,
                 "/data/members/p1/health.db",
                 false};
    // purge_at is deleted_at plus retentionSeconds, which here is 2592000.
    EXPECT_EQ(e.purge_at - e.deleted_at, TrashEntry::retentionSeconds);
    json j = e;
    EXPECT_EQ(j["whole_dir"], false);
    // All nine fields are written, whole_dir included even when false, in sorted key order with
    // escaped slashes.
    EXPECT_EQ(ControlProtocol::line(j),
              "{\"bytes\":4096,\"db_path\":\"\\/data\\/members\\/p1\\/health.db\","
              "\"deleted_at\":1700000000.5,\"id\":\"p1\",\"name\":\"妈妈\","
              "\"purge_at\":1702592000.5,\"records\":18,\"trash_id\":\"p1-1700000000\","
              "\"whole_dir\":false}\n");
    EXPECT_EQ(json::parse(ControlProtocol::line(j)).get<TrashEntry>(), e);

    json noFlag = j;
    noFlag.erase("whole_dir");
    EXPECT_THROW(noFlag.get<TrashEntry>(), ReceiverError);
    json numberFlag = j;
    numberFlag["whole_dir"] = 1;
    EXPECT_THROW(numberFlag.get<TrashEntry>(), ReceiverError);
    // records accepts 18.0 as the integer 18, while whole_dir must be present and a real boolean.
    json integralRecords = j;
    integralRecords["records"] = 18.0;
    EXPECT_EQ(integralRecords.get<TrashEntry>().records, 18);

    EXPECT_TRUE(TrashEntry().whole_dir);
    TrashEntry other = e;
    other.whole_dir = true;
    EXPECT_NE(other, e);
    // Equality and hashing both cover whole_dir, so the two copies of e collapse into one and
    // other stays separate.
    std::unordered_set<TrashEntry> set{e, e, other};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ImportResults, NonFiniteTimeFailsToEncode)
{
    ImportStatus s = running();
    s.finished_at = std::numeric_limits<double>::infinity();
    json encoded;
    // A non-finite time throws ReceiverError during conversion to JSON, instead of producing
    // ControlProtocol::line's fixed failure line.
    EXPECT_THROW(encoded = s, ReceiverError);
}
