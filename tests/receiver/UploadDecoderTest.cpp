#include "receiver/UploadDecoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;

namespace
{

nlohmann::json steps(int count)
{
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "2024-05-01 %02d:%02d:%02d +0800", i / 3600, i / 60 % 60,
                      i % 60);
        records.push_back({{"type", "HKQuantityTypeIdentifierStepCount"},
                           {"source", "Test iPhone"},
                           {"start", stamp},
                           {"value", std::to_string(i)},
                           {"num", i}});
    }
    return records;
}

// The parts as the store takes them, and the upload as a whole afterwards: the records handed
// over with the rest, or the strict reading the store had to start again from.
struct Read
{
    std::vector<size_t> parts;
    bool restarted = false;
    std::string payload;
};

// With `checkFirst`, the upload is checked whole before a part is taken, as a member's first
// upload is.
Read readAll(UploadDecoder &decoder, bool checkFirst = false)
{
    Read read;
    std::vector<WireRecord> handed;
    try {
        if (decoder.hasRecords()) {
            // stored from the whole upload, as after a restart
            read.restarted = checkFirst && decoder.checkWhole();
            while (const std::vector<WireRecord> *part =
                       read.restarted ? nullptr : decoder.next()) {
                read.parts.push_back(part->size());
                handed.insert(handed.end(), part->begin(), part->end());
            }
        }
    } catch (const UploadDecoder::Restart &) {
        read.restarted = true;
    }
    IngestPayload whole = decoder.payload();
    if (!read.restarted && !handed.empty())
        whole.records = std::move(handed);
    read.payload = whole.encode();
    return read;
}

} // namespace

TEST(UploadDecoder, HandsOverRecordsInPartsAndReadsTheUploadAsTheStrictReaderDoes)
{
    const std::string records = steps(2500).dump();
    const std::string withEscapedKey = [&] {
        nlohmann::json all = steps(2500);
        all[1500]["unit"] = "count";
        std::string text = all.dump();
        // the fast reader gives up here, the strict one reads it
        text.replace(text.find(R"("unit")"), 6, R"("\u0075nit")");
        return text;
    }();
    struct Case
    {
        const char *name;
        std::string json;
        std::vector<size_t> parts;
        // when parts are let go once handed over: the strict reading can no longer be compared
        // with them, and the store starts again
        std::vector<size_t> partsLetGo;
        bool restarts = false;
        // let go, and the upload read once before they are handed over: what the fast reader
        // gives up on is handed over as the strict reader read it, in one part
        std::vector<size_t> partsChecked = {1000, 1000, 500};
    };
    const std::string workouts = R"("workouts":[{"activity_type":"Walking","start":"2024-05-01"}])";
    const Case cases[] = {
        {"usual, the device after the records",
         R"({"records":)" + records + R"(,"device_id":"d","phase":"backfill"})",
         {1000, 1000, 500},
         {1000, 1000, 500}},
        {"workouts before and ring days after the records",
         "{" + workouts + R"(,"records":)" + records +
             R"(,"activity_summary":[{"date":"2024-05-01","active_energy":1.5}]})",
         {1000, 1000, 500},
         {1000, 1000, 500}},
        {"something unusual after the records",
         R"({"records":)" + records + R"(,"device_id":"a","device_id":"b"})",
         {1000, 1000, 500},
         {1000, 1000, 500},
         true,
         {2500}},
        {"something unusual among the records",
         R"({"records":)" + withEscapedKey + "}",
         {1000, 1500},
         {1000},
         true,
         {2500}},
        {"unusual before the records",
         R"({"d\u0065vice_id":"a","records":)" + records + "}",
         {2500},
         {2500},
         false,
         {2500}},
        {"no records", R"({"device_id":"d","records":[],"session_end":true})", {}, {}, false, {}},
        {"without the key", R"({"device_id":"d"})", {}, {}, false, {}},
    };
    for (const Case &c : cases) {
        for (const bool letGo : {false, true}) {
            for (const bool checkFirst : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (letGo ? ", parts let go" : "") +
                             (checkFirst ? ", checked first" : ""));
                UploadDecoder decoder(c.json, UploadDecoder::usualPart,
                                      letGo ? 0 : UploadDecoder::keptWhole, checkFirst);
                const Read read = readAll(decoder, checkFirst);
                EXPECT_EQ(read.parts, !letGo        ? c.parts
                                      : !checkFirst ? c.partsLetGo
                                                    : c.partsChecked);
                EXPECT_EQ(read.restarted, letGo && !checkFirst && c.restarts);
                EXPECT_EQ(read.payload, IngestPayload::decode(c.json).encode());
            }
        }
    }
}

TEST(UploadDecoder, AnUploadThatDoesNotDecodeIsRefusedWhereverItBreaks)
{
    std::string broken = R"({"records":)" + steps(2500).dump() + "}";
    broken.replace(broken.find("\"num\":2000"), 10, "\"num\":tru"); // after the second part
    {
        UploadDecoder decoder(broken);
        ASSERT_TRUE(decoder.hasRecords());
        EXPECT_NE(decoder.next(), nullptr);
        EXPECT_NE(decoder.next(), nullptr);
        EXPECT_THROW(decoder.next(), UploadDecoder::BadPayload);
    }
    UploadDecoder decoder("[1,2]");
    EXPECT_THROW(decoder.hasRecords(), UploadDecoder::BadPayload);
    // Read whole first, as a member's first upload is: refused before a part is handed over.
    for (const std::size_t keptUpTo : {UploadDecoder::keptWhole, std::size_t{0}}) {
        UploadDecoder checked(broken, UploadDecoder::usualPart, keptUpTo, true);
        EXPECT_THROW(
            {
                if (checked.hasRecords())
                    checked.checkWhole();
            },
            UploadDecoder::BadPayload)
            << keptUpTo;
    }
}

TEST(UploadDecoder, RecordsHandedOverThatTheStrictReaderReadsOtherwiseStartTheStoreAgain)
{
    // the strict reader keeps the last of a repeated key
    const std::string json = R"({"records":)" + steps(2500).dump() + R"(,"records":[]})";
    UploadDecoder decoder(json);
    ASSERT_TRUE(decoder.hasRecords());
    EXPECT_THROW(
        {
            while (decoder.next() != nullptr) {
            }
        },
        UploadDecoder::Restart);
    EXPECT_EQ(decoder.payload().encode(), IngestPayload::decode(json).encode());
    EXPECT_TRUE(decoder.payload().records->empty());
    // Read whole first: stored from the strict reading, with no part handed over.
    for (const std::size_t keptUpTo : {UploadDecoder::keptWhole, std::size_t{0}}) {
        UploadDecoder checked(json, UploadDecoder::usualPart, keptUpTo, true);
        EXPECT_TRUE(!checked.hasRecords() || checked.checkWhole()) << keptUpTo;
        EXPECT_EQ(checked.payload().encode(), IngestPayload::decode(json).encode()) << keptUpTo;
    }
}

TEST(UploadDecoder, StopsReadingWhenTheStoreGivesUp)
{
    UploadDecoder decoder(R"({"records":)" + steps(20000).dump() + "}");
    ASSERT_TRUE(decoder.hasRecords());
    ASSERT_NE(decoder.next(), nullptr);
    // destroyed with most of the upload unread: the reading thread ends
}

TEST(UploadDecoder, RecordsGivenBackCarryNothingIntoTheNextUpload)
{
    nlohmann::json full = steps(300);
    for (auto &record : full) {
        record["unit"] = "count";
        record["device"] = std::string(400, 'd'); // a long text lets its storage go
        record["created"] = "2024-05-02 00:00:00 +0800";
        record["end"] = "2024-05-02 00:00:01 +0800";
    }
    nlohmann::json sparse = nlohmann::json::array();
    for (int i = 0; i < 500; ++i)
        sparse.push_back(i % 2 == 0 ? nlohmann::json{{"start", "2024-05-03 00:00:00 +0800"}}
                                    : nlohmann::json{{"type", "t"}, {"value", "v"}});
    for (const nlohmann::json &records : {full, sparse}) {
        const std::string json = R"({"records":)" + records.dump() + "}";
        UploadDecoder decoder(json, 100);
        EXPECT_EQ(readAll(decoder).payload, IngestPayload::decode(json).encode());
        UploadDecoder::giveBack(std::move(*decoder.payload().records));
    }
}
