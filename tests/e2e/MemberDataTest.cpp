// The member data commands through the control socket of a running receiver, on data that a test
// phone uploaded over HTTP.
#include "ReceiverProcess.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "control/WorkoutResults.h"
#include "wire/AppLanguage.h"
#include "wire/Base64Url.h"

#include <ctime>
#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

// Today's local day (the tests and the receiver run in UTC).
std::string today()
{
    // localtime_r is the reentrant form. With tests and receiver in UTC, the local day matches the
    // "+0000" stamps built below.
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    // 16 bytes fit "YYYY-MM-DD" and its terminator, 11 bytes in all.
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

json record(const std::string &type, const std::string &source, const std::string &start,
            const std::string &end, double num, const std::string &unit)
{
    // The type gets the identifier prefix the receiver expects. "value" is std::to_string of the
    // double, e.g. 4000 gives "4000.000000", while "num" carries the number itself.
    return {{"type", "HKQuantityTypeIdentifier" + type},
            {"source", source},
            {"unit", unit},
            {"start", start},
            {"end", end},
            {"value", std::to_string(num)},
            {"num", num}};
}

// Returns the ClientError's message. "(answered)" means no error, which the caller's substring
// check then reports as a failure. Other exception types propagate.
std::string errorOf(ControlClient &control, const std::string &cmd, const json &args)
{
    try {
        control.request(cmd, args);
    } catch (const ControlClient::ClientError &e) {
        return e.what();
    }
    return "(answered)";
}

} // namespace

TEST(MemberData, EveryCommandThroughTheRealSocket)
{
    TempDir dir;
    const auto root = dir / "root";
    ReceiverProcess receiver(CV_RECEIVER_BIN, root, {"--port", std::to_string(freeLoopbackPort())});
    ControlClient control(ControlProtocol::socketPath(root.string()));
    TestPhone phone(httpTransport(receiver.port()));
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    // Pairing uses the ping's transport key and the current session key; the reply carries the new
    // member's person_id.
    auto pairing = phone.pairWithKey(macKey, control.request("session.show")["key"]);
    ASSERT_TRUE(pairing.reply) << pairing.body.dump();
    const std::string id = (*pairing.reply)["person_id"];

    // Before any upload: no database yet, and an empty coverage.
    EXPECT_EQ(control.request("member.coverage", {{"id", id}}), (json{{"person_id", id},
                                                                      {"records", 0},
                                                                      {"first_day", ""},
                                                                      {"last_day", ""},
                                                                      {"types", 0},
                                                                      {"sources", json::array()}}));

    // Today the phone counted 4,000 + 2,000 steps and the watch 5,000: the day has 6,000.
    const std::string day = today();
    auto at = [&](const char *clock) { return day + " " + clock + " +0000"; };
    // The three heart-rate samples at 00:12, 00:14 and 00:16 fall inside the 00:10–00:40 workout;
    // they are paged through further down.
    json records = json::array({
        record("StepCount", "Test iPhone", at("00:10:00"), at("00:20:00"), 4000, "count"),
        record("StepCount", "Test iPhone", at("00:30:00"), at("00:40:00"), 2000, "count"),
        record("StepCount", "Apple Watch", at("00:10:00"), at("00:40:00"), 5000, "count"),
        record("HeartRate", "Apple Watch", at("00:12:00"), at("00:12:00"), 120, "count/min"),
        record("HeartRate", "Apple Watch", at("00:14:00"), at("00:14:00"), 130, "count/min"),
        record("HeartRate", "Apple Watch", at("00:16:00"), at("00:16:00"), 125, "count/min"),
    });
    json workouts = json::array({{{"activity_type", "Running"},
                                  {"duration_min", 30},
                                  {"source", "Apple Watch"},
                                  {"start", at("00:10:00")},
                                  {"end", at("00:40:00")}}});
    auto stored = phone.upload({{"device_id", "d"}, {"records", records}, {"workouts", workouts}});
    ASSERT_EQ(stored.status, 200);
    // All six records are new on this first upload.
    ASSERT_EQ(stored.reply["records_new"], 6);

    const json coverage = control.request("member.coverage", {{"id", id}});
    EXPECT_EQ(coverage["records"], 6);
    EXPECT_EQ(coverage["first_day"], day);
    EXPECT_EQ(coverage["last_day"], day);
    // Two types (StepCount, HeartRate) and two sources (the phone and the watch).
    EXPECT_EQ(coverage["types"], 2);
    EXPECT_EQ(coverage["sources"].size(), 2u);

    const json series = control.request("member.series", {{"id", id}, {"key", "StepCount"}});
    ASSERT_EQ(series["points"].size(), 1u);
    EXPECT_EQ(series["points"][0]["day"], day);
    EXPECT_EQ(series["points"][0]["v"], 6000);
    // No upload since: the same object; an empty "from" is the same item.
    EXPECT_EQ(control.request("member.series", {{"id", id}, {"key", "StepCount"}, {"from", ""}}),
              series);

    const json summary = control.request("member.summary", {{"id", id}, {"lang", "en"}});
    EXPECT_EQ(summary["lang"], "en");
    // The activity card is the second card of the summary.
    const json &activity = summary["summary"]["cards"][1];
    EXPECT_EQ(activity["key"], "activity");
    EXPECT_EQ(activity["metrics"][0]["value"], 6000);
    EXPECT_EQ(activity["metrics"][0]["text"], "6,000");
    const std::string text = summary["text"];
    EXPECT_NE(text.find("    Daily steps · last 30 days: 6,000 (1 samples)\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.rfind("Here is ", 0), 0u);
    // Any other language follows the system's, which the receiver reads from the same environment.
    const bool chineseSystem =
        AppLanguage::isChinese(AppLanguage::preferredLanguagesFromEnvironment());
    EXPECT_EQ(control.request("member.summary", {{"id", id}, {"lang", "fr"}})["lang"],
              chineseSystem ? "zh" : "en");
    const json chinese = control.request("member.summary", {{"id", id}, {"lang", "zh"}});
    EXPECT_NE(chinese["text"].get<std::string>().find("日均步数 · 近 30 天: 6,000 步(1 个样本)"),
              std::string::npos);

    const json overview = control.request("member.overview", {{"id", id}});
    EXPECT_EQ(overview["person_id"], id);
    // The latest record start is 00:30 and wins over 00:16 and 00:10. Ends such as 00:40 do not
    // count.
    EXPECT_EQ(overview["latest"], at("00:30:00"));

    const json cards = control.request("member.cards", {{"id", id}});
    EXPECT_EQ(cards["person_id"], id);
    bool stepCard = false;
    for (const json &card : cards["cards"])
        if (card["key"] == "StepCount") {
            stepCard = true;
            EXPECT_EQ(card["v"], 6000);
        }
    EXPECT_TRUE(stepCard) << cards.dump();

    const json list = control.request("member.workouts", {{"id", id}});
    ASSERT_EQ(list["workouts"].size(), 1u);
    EXPECT_EQ(list["person_id"], id);
    const json &workout = list["workouts"][0];
    // The heart-rate command takes a workout id computed from the listed workout's type, source,
    // start and end.
    const std::string workoutID =
        workoutId(workout["activity_type"].get<std::string>(), workout["source"].get<std::string>(),
                  workout["start"].get<std::string>(), workout["end"].get<std::string>());
    // Limit 2 of 3 samples: two returned and has_more true, while the summary still counts all
    // three.
    const json heart = control.request("member.workout_heart_rate",
                                       {{"id", id}, {"workout_id", workoutID}, {"limit", 2}});
    EXPECT_EQ(heart["person_id"], id);
    EXPECT_EQ(heart["samples"].size(), 2u);
    EXPECT_EQ(heart["pagination"]["has_more"], true);
    EXPECT_EQ(heart["summary"]["count"], 3);

    // A new upload moves the data version: the next series call sees it.
    phone.upload({{"device_id", "d"},
                  {"records", json::array({record("StepCount", "Test iPhone", at("00:50:00"),
                                                  at("00:55:00"), 1000, "count")})}});
    const json after = control.request("member.series", {{"id", id}, {"key", "StepCount"}});
    // The extra 1,000 steps raise the day from 6,000 to 7,000.
    EXPECT_EQ(after["points"][0]["v"], 7000);

    // Argument errors, with their exact texts.
    struct Case
    {
        std::string cmd;
        json args;
        std::string message;
    };
    // -1, 1.5 and null fail the non-negative integer check. A limit of 0 passes it but is refused
    // as an invalid page, and a numeric source is refused for not being a string.
    for (const Case &c : std::vector<Case>{
             {"member.summary", {{"id", "p_none"}}, "没有这个成员:p_none"},
             {"member.coverage", {{"id", "p_none"}}, "没有这个成员:p_none"},
             {"member.cards", json::object(), "member.cards 少了参数 id"},
             {"member.series", {{"id", id}}, "member.series 少了参数 key"},
             {"member.series", {{"id", id}, {"key", "NoSuchItem"}}, "不认识的项:NoSuchItem"},
             {"member.workout_heart_rate",
              {{"id", id}, {"workout_id", workoutID}, {"limit", -1}},
              "limit 必须是非负整数"},
             {"member.workout_heart_rate",
              {{"id", id}, {"workout_id", workoutID}, {"offset", 1.5}},
              "offset 必须是非负整数"},
             {"member.workout_heart_rate",
              {{"id", id}, {"workout_id", workoutID}, {"limit", nullptr}},
              "limit 必须是非负整数"},
             {"member.workout_heart_rate",
              {{"id", id}, {"workout_id", workoutID}, {"limit", 0}},
              "心率分页参数无效"},
             {"member.workout_heart_rate",
              {{"id", id}, {"workout_id", workoutID}, {"source", 5}},
              "source 必须是原始来源字符串"},
         }) {
        const std::string error = errorOf(control, c.cmd, c.args);
        // Each expected message need only appear within the error text.
        EXPECT_NE(error.find(c.message), std::string::npos)
            << c.cmd << " " << c.args << ": " << error;
    }
    // The receiver must stop with status 0 after all these commands.
    EXPECT_EQ(receiver.stop(), 0);
}
