/*
 * Tests the upload document IngestPayload and the answer sent back for it. decode must read every
 * known key, refuse a value of the wrong kind anywhere with a StrictJson::Error that names its
 * path, and encode back with absent fields left out. Several tests require the fast reader in
 * FastPayload and the reader built on StrictJson::parse to give the same payload, or the same
 * error, for each document. These cover long numbers, nulls, unknown keys, padding and nesting
 * limits. IngestResult, HistoryHint and BackfillState cover the reply, its lenient reading and its
 * equality rules.
 */
#include "wire/IngestPayload.h"

#include "wire/FastPayload.h"
#include "wire/StrictJson.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace cindervale
{
namespace
{

using nlohmann::json;

// Every key of every record kind, with a value of the right kind.
constexpr const char *kFullPayload = R"({
  "person": "小明", "person_id": "m-1", "device_id": "D-1", "phase": "backfill",
  "session_end": false,
  "backfill": {"frontier": "2023-01-01", "earliest": "2019-05-02", "done": false,
               "completeFrom": "2023-01-01"},
  "records": [{"type": "HKQuantityTypeIdentifierHeartRate", "source": "Apple Watch",
               "device": "Watch7,1", "unit": "count/min", "start": "2024-05-01 07:30:00 +0800",
               "end": "2024-05-01 07:30:00 +0800", "created": "2024-05-01 07:31:02 +0800",
               "value": "62", "num": 62.5}],
  "workouts": [{"activity_type": "Running", "duration_min": 31.5, "source": "Workout",
                "start": "2024-05-01 06:00:00 +0800", "end": "2024-05-01 06:31:30 +0800",
                "created": "2024-05-01 06:32:00 +0800", "distance_km": 5.2,
                "active_energy_kcal": 320.5, "basal_energy_kcal": 40.1, "hr_avg": 151,
                "hr_min": 98, "hr_max": 178, "elevation_m": 12.5, "avg_mets": 9.8,
                "indoor": false, "temp_c": 21.5, "humidity_pct": 63,
                "humidity": {"raw_value": 63, "raw_unit": "%", "raw_text": "63 %",
                             "encoding": "healthkit_percent",
                             "source_bundle_id": "com.apple.Workout", "source_version": "10.4"}}],
  "ecg": [{"recorded_at": "2024-05-01 09:00:00 +0800", "classification": "SinusRhythm",
           "symptoms": "None", "device": "Watch7,1", "sw_version": "10.4",
           "sample_rate_hz": 512, "lead": "Lead I", "unit": "µV",
           "samples": [-12.5, 0, 33.25], "person": "小明", "birth_date": "1990-01-02"}],
  "activity_summary": [{"date": "2024-05-01", "active_energy": 512.5, "active_energy_goal": 600,
                        "active_energy_unit": "kcal", "move_time": 40, "move_time_goal": 30,
                        "exercise_time": 35, "exercise_time_goal": 30, "stand_hours": 11,
                        "stand_hours_goal": 12}],
  "routes": [{"file": "route_2024-05-01_6.00am.gpx", "name": "Morning run",
              "points": [{"time": "2024-04-30T22:00:01Z", "lat": 31.2304, "lon": 121.4737,
                          "ele": 4.5, "speed": 2.9, "course": 181.5, "hacc": 3.5,
                          "vacc": 2.5}]}]
})";

TEST(IngestPayload, EveryKeyReadsAndWritesBackUnchanged)
{
    IngestPayload payload = IngestPayload::decode(kFullPayload);
    ASSERT_EQ(payload.records->size(), 1u);
    EXPECT_EQ(payload.records->at(0).num, 62.5);
    EXPECT_EQ(payload.records->at(0).value, "62");
    EXPECT_EQ(payload.workouts->at(0).humidity->encoding, "healthkit_percent");
    EXPECT_EQ(payload.workouts->at(0).indoor, false);
    EXPECT_EQ(payload.ecg->at(0).samples, (std::vector<double>{-12.5, 0, 33.25}));
    EXPECT_EQ(payload.routes->at(0).points->at(0).lon, 121.4737);
    EXPECT_EQ(payload.backfill->completeFrom, "2023-01-01");
    EXPECT_EQ(payload.person, "小明");
    EXPECT_EQ(payload.effectivePhase(), "backfill");
    EXPECT_FALSE(payload.isEmpty());
    // The two documents are compared as JSON values, so key order and spacing do not matter, only
    // that no key is lost or changed.
    EXPECT_EQ(json::parse(payload.encode()), json::parse(kFullPayload));
}

TEST(IngestPayload, MissingFieldsHaveNoKeyWhenWritten)
{
    IngestPayload payload = IngestPayload::decode(
        R"({"workouts":[{"activity_type":"TraditionalStrengthTraining","hr_avg":null}],
            "records":[{}],"person":null,"unknown":{"anything":[1,"x"]}})");
    // A null field, a null person and an unknown key all vanish on encode, while an empty record
    // stays in as {}.
    EXPECT_EQ(json::parse(payload.encode()),
              json::parse(R"({"workouts":[{"activity_type":"TraditionalStrengthTraining"}],
                              "records":[{}]})"));

    WireWorkout workout;
    workout.activity_type = "Yoga";
    EXPECT_EQ(json(workout).dump(), R"({"activity_type":"Yoga"})");
    // A payload with nothing set encodes to an empty object, not to a list of null keys.
    EXPECT_EQ(IngestPayload().encode(), "{}");
}

TEST(IngestPayload, NumbersAcceptIntegersAndNonFiniteNumbersAreNotWritten)
{
    // An integer in the document reads into the double field.
    IngestPayload payload = IngestPayload::decode(R"({"records":[{"num":12}]})");
    EXPECT_EQ(payload.records->at(0).num, 12.0);

    payload.records->at(0).num = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(payload.encode(), StrictJson::Error);
    // num is cleared, so the second throw can only come from the infinity inside the ECG samples.
    payload.records->at(0).num.reset();
    payload.ecg = {WireECG{}};
    payload.ecg->at(0).samples = {1.0, std::numeric_limits<double>::infinity()};
    EXPECT_THROW(payload.encode(), StrictJson::Error);
}

TEST(IngestPayload, AnythingWrongAnywhereRefusesTheWholeDocument)
{
    // Each document carries one wrong value in one place, from a backfill without done to a number
    // past the double range, an invalid UTF-8 byte or an empty input. The whole decode must throw
    // rather than skip that part.
    for (const char *bad : {
             R"({"backfill":{"frontier":"2024-01-01"}})",
             R"({"backfill":{"done":null}})",
             R"({"backfill":{"done":1}})",
             R"({"backfill":{"done":"true"}})",
             R"({"backfill":[]})",
             R"({"records":[{"num":"12"}]})",
             R"({"records":[{"value":5}]})",
             R"({"records":[{"type":"HKQuantityTypeIdentifierStepCount"},{"start":7}]})",
             R"({"records":[1]})",
             R"({"records":{"type":"x"}})",
             R"({"workouts":[{"humidity":{"raw_value":55,"raw_unit":"%"}}]})",
             R"({"workouts":[{"humidity":{"encoding":null}}]})",
             R"({"workouts":[{"indoor":0}]})",
             R"({"workouts":[{"duration_min":true}]})",
             R"({"ecg":[{"samples":[1,null,2]}]})",
             R"({"ecg":[{"samples":"1,2"}]})",
             R"({"routes":[{"points":[{"lat":"31.2"}]}]})",
             R"({"activity_summary":[{"stand_hours":1e999}]})",
             R"({"session_end":"true"})",
             R"({"phase":1})",
             R"([])",
             R"("records")",
             R"({"records":[)",
             "{\"person\":\"\xff\"}",
             "",
         }) {
        EXPECT_THROW(IngestPayload::decode(bad), StrictJson::Error) << bad;
    }
}

TEST(IngestPayload, FailureNamesWhereItFailed)
{
    try {
        IngestPayload::decode(R"({"records":[{},{"num":"12"}]})");
        FAIL() << "decoded";
    } catch (const StrictJson::Error &error) {
        // The path joins keys with dots and array positions with [index], and what() adds the "bad
        // JSON at" prefix and the reason.
        EXPECT_EQ(error.path(), "records[1].num");
        EXPECT_EQ(std::string(error.what()), "bad JSON at records[1].num: expected a number");
    }
}

TEST(IngestPayload, BackfillNeedsOnlyDone)
{
    // Only done is required in backfill. Keys must match exactly, so completeFrom_x and
    // complete_from are ignored and completeFrom stays absent.
    IngestPayload payload =
        IngestPayload::decode(R"({"backfill":{"done":false},"completeFrom_x":"y"})");
    ASSERT_TRUE(payload.backfill);
    // Equal to a default BackfillState, so done defaults to false and every other field to absent.
    EXPECT_EQ(*payload.backfill, BackfillState{});
    EXPECT_EQ(payload.backfill->frontier, std::nullopt);
    EXPECT_EQ(payload.backfill->earliest, std::nullopt);
    EXPECT_EQ(payload.backfill->completeFrom, std::nullopt);

    payload = IngestPayload::decode(R"({"backfill":{"done":true,"complete_from":"2024-01-01"}})");
    EXPECT_TRUE(payload.backfill->done);
    EXPECT_EQ(payload.backfill->completeFrom, std::nullopt);
    // Absent fields are left out when written, so only done appears.
    EXPECT_EQ(json(*payload.backfill).dump(), R"({"done":true})");
}

TEST(IngestPayload, EmptyMeansNoDataWhateverElseItCarries)
{
    struct Case
    {
        const char *document;
        bool empty;
    };
    // isEmpty looks only at the five record arrays. Flags, backfill, person and phase do not
    // count, while one empty object in any of the arrays does.
    for (const Case &c : {
             Case{"{}", true},
             Case{R"({"session_end":true,"backfill":{"done":true},"person":"a","phase":"x"})",
                  true},
             Case{R"({"records":[]})", true},
             Case{R"({"records":[],"workouts":[],"ecg":[],"activity_summary":[],"routes":[]})",
                  true},
             Case{R"({"records":[{}]})", false},
             Case{R"({"workouts":[{}]})", false},
             Case{R"({"ecg":[{}]})", false},
             Case{R"({"activity_summary":[{}]})", false},
             Case{R"({"routes":[{}]})", false},
         }) {
        EXPECT_EQ(IngestPayload::decode(c.document).isEmpty(), c.empty) << c.document;
    }
    // With no phase given, effectivePhase gives "live".
    EXPECT_EQ(IngestPayload::decode("{}").effectivePhase(), "live");
}

// Uploads are read without building the document first whenever they hold only the usual keys;
// whatever the shape, the outcome is the strict reader's.
TEST(IngestPayload, DecodingAgreesWithTheStrictReaderOnEveryShape)
{
    // The reference path: build the whole document with StrictJson::parse, then fill the payload
    // with from_json.
    auto strict = [](const std::string &document) {
        IngestPayload payload;
        from_json(StrictJson::parse(document), payload);
        return payload.encode();
    };
    // Turns a result or an error into a single string, so success and failure can be compared the
    // same way.
    auto outcome = [](const auto &decode) {
        try {
            return decode();
        } catch (const StrictJson::Error &error) {
            return std::string("error: ") + error.what();
        }
    };
    // The shapes cover repeated keys, nulls, unknown and escaped keys, refusals at every depth,
    // text after the document, broken punctuation right after a string, and every record kind.
    for (const std::string &document : {
             std::string(kFullPayload),
             std::string(R"({"device_id":"D","phase":"live","session_end":true,"person":"a",)"
                         R"("person_id":"p","backfill":{"frontier":"2024-01-01","done":true,)"
                         R"("earliest":"2020-01-01","completeFrom":"2023-01-01"},)"
                         R"("records":[{"type":"t","source":"s","device":"d","unit":"u",)"
                         R"("start":"a","end":"b","created":"c","value":"1","num":1},)"
                         R"({"num":-2.5e3},{"num":18446744073709551615},{}]})"),
             std::string(R"({"records":[]})"),
             std::string(R"({})"),
             // repeated keys: the later value wins
             std::string(R"({"device_id":"a","device_id":"b"})"),
             std::string(R"({"records":[{"num":1,"num":2}]})"),
             std::string(R"({"backfill":{"done":true,"done":false}})"),
             // nulls read as absent, unknown keys are ignored
             std::string(R"({"device_id":null,"records":[{"type":null,"num":null}]})"),
             std::string(R"({"x":[1,{"y":2}],"records":[{"z":{"w":[]},"num":3}]})"),
             std::string(R"({"backfill":{"done":false,"complete_from":"x"}})"),
             // refusals, wherever they are
             std::string(R"({"backfill":{"frontier":"2024-01-01"}})"),
             std::string(R"({"records":[{"num":"1"}]})"),
             std::string(R"({"records":[{"type":1}]})"),
             std::string(R"({"records":[{"type":{}}]})"),
             std::string(R"({"records":[[]]})"),
             std::string(R"({"records":["x"]})"),
             std::string(R"({"records":{}})"),
             std::string(R"({"backfill":[]})"),
             std::string(R"({"session_end":"true"})"),
             std::string(R"({"person":1})"),
             std::string(R"({"records":[{"num":1e999}]})"),
             std::string(R"({"records":[]} x)"),
             std::string(R"([])"),
             std::string("{\"person\":\"\xff\"}"),
             // texts taken where they lie, and what follows them
             std::string(R"({"device_id":"a":"b"})"),
             std::string(R"({"device_id":"t":"c","start":"2024-05-","unit":"c","num":10#]})"),
             std::string(R"({"device_id":"a" "b"})"),
             std::string(R"({"device_id":"a"]})"),
             std::string(R"({"records":[{"type":"a"}}]})"),
             std::string(R"({"records":[{"type":"a\"b","source":"\u00e9\\","start":"x"}]})"),
             std::string(R"({"device\u005fid":"a","records":[{"typ\u0065":"t"}]})"),
             // the other kinds, each read strictly from its own text
             std::string(R"({"workouts":[{"activity_type":"Walking","hr_avg":61.5}],)"
                         R"("records":[{"num":1}],"ecg":[{"samples":[1,2]}],)"
                         R"("routes":[{"points":[{"lat":1,"lon":2}]}],)"
                         R"("activity_summary":[{"date":"2024-05-01"}]})"),
             std::string(R"({"workouts":[{"hr_avg":"x"}],"records":[{"num":1}]})"),
             std::string(R"({"workouts":[],"workouts":[{}]})"),
             std::string(R"({"workouts":null,"ecg":{}})"),
             std::string(R"({"routes":[{"points":[{"lat":1,"lon":2}]}] ,"records":[1]})"),
         }) {
        EXPECT_EQ(outcome([&] { return IngestPayload::decode(document).encode(); }),
                  outcome([&] { return strict(document); }))
            << document;
        // read where it lies, with the padding after it, it reads the same
        std::string padded = document;
        EXPECT_EQ(
            outcome([&] { return IngestPayload::decode(FastPayload::pad(padded), true).encode(); }),
            outcome([&] { return strict(document); }))
            << document;
    }
}

// A phone that writes decimals at a fixed precision sends numbers of twenty digits and more: the
// fast reader reads them itself, bit for bit as the strict reader does.
TEST(IngestPayload, TheFastReaderReadsLongNumbersAsTheStrictReaderDoes)
{
    // Each number has more digits than a double holds, or an exponent near either end of the
    // range, including one subnormal. bit_cast compares the exact bits, so a value one unit off,
    // or a zero of the wrong sign, fails.
    for (const char *number :
         {"0.97000000000000003109", "-0.000088403075736926252482", "0.12345678901234567890",
          "12345678901234567890", "-0.287083703548263022233503682011E160",
          "0.5892088284838407334286315E-310", "0.1234567890123456789"}) {
        const std::string document = std::string(R"({"records":[{"num":)") + number + "}]}";
        IngestPayload fast;
        IngestPayload strict;
        // The fast reader must accept each of these itself, not hand the document to the strict
        // reader.
        ASSERT_TRUE(FastPayload::read(document, fast)) << number;
        from_json(StrictJson::parse(document), strict);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*fast.records->front().num),
                  std::bit_cast<std::uint64_t>(*strict.records->front().num))
            << number;
    }
}

TEST(IngestPayload, NestingPastTheLimitIsRefusedAsItIsRead)
{
    // an unknown key holding arrays inside arrays, at the top and in a record three levels down;
    // the document itself is the first level
    for (const std::size_t levels : {std::size_t(1), std::size_t(3)}) {
        // The outer object is the first level and the wrapping containers make up the rest, so
        // depth - levels bracket pairs bring the total to exactly depth. For example, depth 10
        // with levels 3 takes 7 pairs.
        auto nested = [&](std::size_t depth) {
            const std::string value =
                std::string(depth - levels, '[') + std::string(depth - levels, ']');
            return levels == 1 ? R"({"x":)" + value + "}"
                               : R"({"records":[{"num":1,"x":)" + value + "}]}";
        };
        EXPECT_NO_THROW(IngestPayload::decode(nested(StrictJson::maxDepth)));
        // One past the limit and a million levels must both fail with the same message. The
        // million shows the limit is enforced while the brackets are read.
        for (std::size_t depth : {std::size_t(StrictJson::maxDepth) + 1, std::size_t(1000000)}) {
            try {
                IngestPayload::decode(nested(depth));
                ADD_FAILURE() << depth;
            } catch (const StrictJson::Error &error) {
                EXPECT_EQ(error.message(), "bad JSON: nested deeper than 64 levels");
            }
        }
    }
}

TEST(StrictJson, CheckingWithoutBuildingFailsAsReadingDoes)
{
    // {"a":[[[]]]} is four levels deep, so a limit of 3 refuses it while maxDepth accepts it. The
    // last document is well formed, so both calls must succeed.
    for (const std::string &document :
         {std::string(R"({"records":[{"num":1},]})"), std::string(R"({"a":1e999})"),
          std::string("{\"a\":\"\xff\"}"), std::string(R"({"a":[[[]]]})"),
          std::string(R"({"a":1} x)"), std::string(""), std::string(R"({"a":"\x"})"),
          std::string(R"({"ok":[1,{"b":null}]})")}) {
        for (const int limit : {3, StrictJson::maxDepth}) {
            SCOPED_TRACE(document + " within " + std::to_string(limit));
            // Gives an empty string on success and the message on failure, so check and parse must
            // agree on both.
            auto failure = [&](const auto &read) {
                try {
                    read();
                    return std::string();
                } catch (const StrictJson::Error &error) {
                    return std::string(error.what());
                }
            };
            EXPECT_EQ(failure([&] { StrictJson::check(document, limit); }),
                      failure([&] { StrictJson::parse(document, limit); }));
        }
    }
}

// Nulls and keys the strict reader ignores are common enough in what phones write that the fast
// reader reads them itself rather than leave a large upload to the strict reader whole.
TEST(IngestPayload, TheFastReaderReadsNullsAndUnknownKeysAsTheStrictReaderDoes)
{
    struct Case
    {
        const char *document;
        bool fast;
    };
    // fast says whether FastPayload::read should accept the document itself. The false cases are
    // left to the strict reader: a repeated key ending in null, an escaped key name, a null done,
    // a number out of range, a bad escape, trailing commas and a misspelt literal.
    const Case cases[] = {
        {R"({"device_id":null,"records":[{"type":null,"num":null,"start":"s"}],"backfill":null})",
         true},
        {R"({"records":null,"session_end":null,"workouts":null})", true},
        {R"({"x":[1,{"y":"\u00e9"}],"records":[{"z":{"w":[]},"num":3,"meta":"a\"b"}]})", true},
        {R"({"records":[{"num":1,"n":-0.0,"t":true,"f":false,"z":null,"e":1e5}]})", true},
        {R"({"backfill":{"done":true,"complete_from":"x","frontier":null}})", true},
        // what only the strict reader decides
        {R"({"records":[{"num":1,"num":null}]})", false},
        {R"({"records":[{"n\u0075m":1}]})", false},
        {R"({"backfill":{"done":null}})", false},
        {R"({"x":1e999,"records":[]})", false},
        {R"({"x":"\x","records":[]})", false},
        {R"({"x":[1,],"records":[]})", false},
        {R"({"records":[{"x":{"a":1,}}]})", false},
        {R"({"x":nul})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        IngestPayload fast;
        EXPECT_EQ(FastPayload::read(c.document, fast), c.fast);
        std::string strict;
        try {
            IngestPayload read;
            from_json(StrictJson::parse(c.document), read);
            strict = read.encode();
        } catch (const StrictJson::Error &error) {
            strict = error.what();
        }
        // The fast reader's output is compared only where it accepted the document, but decode
        // must match the strict outcome in every case, error text included.
        if (c.fast) {
            EXPECT_EQ(fast.encode(), strict);
        }
        std::string decoded;
        try {
            decoded = IngestPayload::decode(c.document).encode();
        } catch (const StrictJson::Error &error) {
            decoded = error.what();
        }
        EXPECT_EQ(decoded, strict);
    }
}

TEST(IngestResult, FreshResultWritesEveryCountAndNoHistory)
{
    // A fresh result writes ok as true, every count as zero and an empty warnings list, and it
    // writes no history key.
    EXPECT_EQ(json(IngestResult()),
              json::parse(R"({"ok":true,"records_seen":0,"records_new":0,"records_dup":0,
                              "workouts_new":0,"summary_new":0,"ecg_new":0,"routes_new":0,
                              "warnings":[]})"));
    IngestResult result;
    result.records_new = 3;
    result.warnings = {"跳过 1 条"};
    result.history = HistoryHint{"2024-05-01", "2019-01-01"};
    // Writing and reading back keeps the counts, the non-ASCII warnings and the history.
    IngestResult back = json(result).get<IngestResult>();
    EXPECT_EQ(back.records_new, 3);
    EXPECT_EQ(back.warnings, result.warnings);
    EXPECT_EQ(back.history, result.history);
}

TEST(IngestResult, ReadingIsLenientButKindsStillCount)
{
    // A missing ok reads as false, even though a freshly built result starts at true.
    IngestResult empty = json::parse("{}").get<IngestResult>();
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.records_seen + empty.records_new + empty.records_dup + empty.workouts_new +
                  empty.summary_new + empty.ecg_new + empty.routes_new,
              0);
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_FALSE(empty.history);

    // A history without a text through, or one that is not an object, is dropped without failing
    // the rest of the result.
    for (const char *brokenHint : {R"({"ok":true,"records_new":2,"history":{"earliest":"x"}})",
                                   R"({"ok":true,"records_new":2,"history":{"through":5}})",
                                   R"({"ok":true,"records_new":2,"history":"2024-05-01"})"}) {
        IngestResult result = json::parse(brokenHint).get<IngestResult>();
        EXPECT_TRUE(result.ok) << brokenHint;
        EXPECT_EQ(result.records_new, 2);
        EXPECT_FALSE(result.history) << brokenHint;
    }
    // A whole number written as 4.0 is accepted as a count, and a null ok does not throw.
    EXPECT_EQ(json::parse(R"({"records_dup":4.0,"ok":null})").get<IngestResult>().records_dup, 4);

    // A wrong kind for ok, a count given as text, a fraction or one past the largest signed 64-bit
    // value, a warning that is not a string, and a top level that is not an object all throw.
    for (const char *bad : {R"({"ok":1})", R"({"records_new":"3"})", R"({"records_new":1.5})",
                            R"({"ecg_new":9223372036854775808})", R"({"warnings":[1]})",
                            R"({"warnings":"x"})", R"([])"}) {
        EXPECT_THROW(json::parse(bad).get<IngestResult>(), StrictJson::Error) << bad;
    }
}

TEST(HistoryHint, ThroughIsRequiredOutsideAResult)
{
    // Read on its own, a hint without through throws, unlike inside a result, where it is only
    // dropped.
    EXPECT_THROW(json::parse(R"({"earliest":"2019-01-01"})").get<HistoryHint>(), StrictJson::Error);
    HistoryHint hint = json::parse(R"({"through":"2024-05-01"})").get<HistoryHint>();
    EXPECT_EQ(hint, (HistoryHint{"2024-05-01", std::nullopt}));
    EXPECT_EQ(json(hint).dump(), R"({"through":"2024-05-01"})");
}

// Texts compare after canonical Unicode normalization: precomposed é equals e followed by a
// combining acute, and the angstrom sign equals Å. Any field that changes, or becomes absent,
// makes the values differ.
TEST(BackfillState, EqualityIsFieldByFieldWithCanonicalTexts)
{
    BackfillState a{"2024-01-01", "caf\u00e9", true, std::nullopt};
    BackfillState b{"2024-01-01", "cafe\u0301", true, std::nullopt};
    EXPECT_EQ(a, b);
    b.done = false;
    EXPECT_NE(a, b);
    b = a;
    b.completeFrom = "2024-01-01";
    EXPECT_NE(a, b);
    b = a;
    b.frontier.reset();
    EXPECT_NE(a, b);

    EXPECT_EQ((HistoryHint{"\u212b", std::nullopt}), (HistoryHint{"\u00c5", std::nullopt}));
    EXPECT_NE((HistoryHint{"2024-05-01", "x"}), (HistoryHint{"2024-05-01", std::nullopt}));
}

} // namespace
} // namespace cindervale
