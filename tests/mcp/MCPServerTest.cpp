/*
 * Drives the MCP server through McpHarness. Each test hands request lines to handleLine, which
 * returns either one framed reply line or nothing, and then checks the replies and the access-log
 * lines the harness collects. The tests pin down several behaviours: which lines are dropped
 * silently, how ids are echoed, the nesting and value-count limits, and the handshake. They also
 * fix the tool, resource and prompt listings and what gets logged for each call. Later requests in
 * a harness see the client name set by an earlier initialize, so the order of calls within a test
 * matters.
 */
#include "mcp/MCPServer.h"

#include "McpHarness.h"
#include "store/HealthStore.h"
#include "wire/StrictJson.h"

#include <gtest/gtest.h>

namespace cindervale::test
{
namespace
{

// A line gets a reply only when it decodes to an object that carries an id. Blank or whitespace
// lines, non-objects, a request without an id (the initialize here) and an object spoiled by a
// stray trailing byte all return nothing.
TEST(MCPServer, LinesThatAreNoRequestGetNoReply)
{
    McpHarness h;
    for (const char *line : {"", "  \t ", "\xc2\xa0", "not json", "[1,2]", "\"text\"", "42",
                             "{\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":"
                             "{\"clientInfo\":{\"name\":\"quiet\"}}}",
                             "{\"id\":1,\"method\":\"ping\"\xff}"})
        EXPECT_FALSE(h.server().handleLine(line)) << line;
    // The id-less initialize neither renames the client nor writes a connection line.
    EXPECT_EQ(h.server().clientName(), "unknown");
    EXPECT_TRUE(h.accessLines().empty());
}

TEST(MCPServer, EchoesTheIdOfEveryKindAndFramesOneLine)
{
    McpHarness h;
    // Ids of number, string, null and object kind all come back unchanged, and ping accepts an
    // empty params array.
    for (const json &id : {json(7), json("seven"), json(nullptr), json{{"x", 1}}}) {
        json request = {{"id", id}, {"method", "ping"}, {"params", json::array()}};
        std::optional<std::string> line = h.server().handleLine(request.dump());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->back(), '\n');
        // Exactly one newline, at the end, so each reply is a single frame line.
        EXPECT_EQ(line->find('\n'), line->size() - 1);
        json reply = json::parse(*line);
        EXPECT_EQ(reply, (json{{"jsonrpc", "2.0"}, {"id", id}, {"result", json::object()}}));
    }
    // A request with an id but no method gets -32601 with nothing after the colon. Method names
    // are matched case-sensitively, so "Ping" is unknown.
    EXPECT_EQ(McpHarness::errorOf(json::parse(*h.server().handleLine("{\"id\":1}"))),
              "-32601 没有这个方法:");
    EXPECT_EQ(McpHarness::errorOf(h.request("Ping")), "-32601 没有这个方法:Ping");
    EXPECT_TRUE(h.accessLines().empty()); // ping writes no access line
}

TEST(MCPServer, IdsAreEchoedAsTheyWereWritten)
{
    McpHarness h;
    for (const std::string id :
         {"123456789012345678901234567890", "-98765432109876543210", "18446744073709551615", "1.0",
          "1e3", "-0.5", "0.30000000000000000000001", R"("seven")", "null", "true",
          R"({"b":[1,123456789012345678901234567890,{"c":null}],"a":"x"})", "[]", "{}", "-0",
          "[-0, {\"z\": -0}]", "-0e0", R"("caf\u00e9")"}) {
        std::optional<std::string> line =
            h.server().handleLine(R"({"method":"ping","id": )" + id + "}");
        ASSERT_TRUE(line) << id;
        // The request has a space after "id":, but the reply does not, so only the id's own text
        // is copied.
        EXPECT_EQ(*line, R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})" + "\n");
    }
    // a repeated "id" is the last one, as everywhere else in the message
    EXPECT_EQ(*h.server().handleLine(R"({"id":[1],"method":"ping","id":2})"),
              "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

// Nested past the strict reader's limit, or of far more values than any request has (which a
// line within the length limit could otherwise cost thirty times its size in): lines that do not
// decode, without a reply.
TEST(MCPServer, MessagesPastTheDepthOrSizeLimitsAreLinesThatDoNotDecode)
{
    McpHarness h;
    // For example, nested(3) is "[[[]]]", three levels deep.
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // For example, zeros(3) is "[0,0,0]": count values in roughly 2*count bytes.
    auto zeros = [](std::size_t count) {
        std::string list = "[0";
        for (std::size_t i = 1; i < count; ++i)
            list += ",0";
        return list + "]";
    };
    // These are all rejected without a reply: a million levels in the id, in params or inside tool
    // arguments; exactly maxDepth levels as params, which the enclosing object pushes one level
    // past the limit; and 70000 values.
    for (const std::string &line :
         {R"({"method":"ping","id":)" + nested(1000000) + "}",
          R"({"method":"ping","id":1,"params":{"a":)" + nested(1000000) + "}}",
          R"({"method":"tools/call","id":1,"params":{"name":"list_persons","arguments":{"a":)" +
              nested(1000000) + "}}}",
          R"({"method":"ping","id":1,"params":)" + nested(StrictJson::maxDepth) + "}",
          R"({"method":"ping","id":1,"params":{"a":)" + zeros(70000) + "}}"}) {
        EXPECT_FALSE(h.server().handleLine(line));
    }
    // One level less decodes, so the outer object plus maxDepth-1 array levels is the deepest
    // accepted. The 60000-value case passes, which puts the count limit between 60000 and 70000
    // for this shape.
    EXPECT_TRUE(h.server().handleLine(R"({"method":"ping","id":1,"params":)" +
                                      nested(StrictJson::maxDepth - 1) + "}"));
    EXPECT_TRUE(
        h.server().handleLine(R"({"method":"ping","id":1,"params":{"a":)" + zeros(60000) + "}}"));
}

TEST(MCPServer, InitializeAnswersTheFixedHandshakeAndNamesTheClient)
{
    // The client's requested protocol version is ignored and the fixed one is returned, in both
    // summary languages.
    for (SummaryLang lang : {SummaryLang::en, SummaryLang::zh}) {
        McpHarness h(lang);
        json result = h.request("initialize", {{"protocolVersion", "2099-01-01"}})["result"];
        EXPECT_EQ(result["protocolVersion"], "2024-11-05");
        EXPECT_EQ(result["capabilities"], (json{{"tools", json::object()},
                                                {"resources", json::object()},
                                                {"prompts", json::object()}}));
        EXPECT_EQ(result["serverInfo"], (json{{"name", "cindervale"}, {"version", "0.1"}}));
        std::vector<std::string> lines = linesOf(result["instructions"]);
        // linesOf splits the instructions text: 17 lines in English, 13 in Chinese.
        EXPECT_EQ(lines.size(), lang == SummaryLang::en ? 17u : 13u);
        EXPECT_EQ(lines.front(), lang == SummaryLang::en
                                     ? "Read-only access to the Apple Health data on this Mac. "
                                       "The data lives on the"
                                     : "这里是本机上 Apple 健康数据的只读访问。数据存在用户自己的"
                                       "电脑上,不经过任何服务器。");
    }
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    // Every initialize writes a connection line, with "unknown" when clientInfo is missing. Each
    // one replaces the name, so the tool call is attributed to the last client, Cursor. The
    // trailing space is the empty argument string.
    h.request("initialize");
    h.request("initialize", {{"clientInfo", {{"name", "Claude"}}}});
    h.request("initialize", {{"clientInfo", {{"name", "Cursor"}}}});
    h.tool("list_persons");
    EXPECT_EQ(h.accessLines(),
              (std::vector<std::string>{"连接:unknown", "连接:Claude", "连接:Cursor",
                                        "Cursor 调用 list_persons "}));
}

TEST(MCPServer, ToolCallsAreLoggedBeforeTheyRunWithoutThePerson)
{
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    h.request("initialize", {{"clientInfo", {{"name", "c\nforged line"}}}});
    // With Anna as the only member, the log names her. The person argument is left out and the
    // rest appear in key order, from before metric.
    h.tool("get_trend", {{"person", anna.id}, {"metric", "steps"}, {"from", "2024-03-01"}});
    EXPECT_EQ(h.toolError("get_day", {{"date", "2024-3-5"},
                                      {"note", "a\x1b"
                                               "b"}}),
              "-32602 date must be YYYY-MM-DD");
    // Unknown tools, including a case variant of a real name, give -32601. tools/call with no
    // params has an empty name, which shows up as the double space in the last log line.
    EXPECT_EQ(h.toolError("nope", {{"limit", 5}}), "-32601 没有这个工具:nope");
    EXPECT_EQ(h.toolError("GET_TREND"), "-32601 没有这个工具:GET_TREND");
    EXPECT_EQ(McpHarness::errorOf(h.request("tools/call")), "-32601 没有这个工具:");
    EXPECT_EQ(h.accessLines(),
              (std::vector<std::string>{
                  "连接:c\\u{a}forged line",
                  "c\\u{a}forged line 读取 Anna · get_trend from=2024-03-01 metric=steps",
                  "c\\u{a}forged line 读取 Anna · get_day date=2024-3-5 note=a\\u{1b}b",
                  "c\\u{a}forged line 读取 Anna · nope limit=5",
                  "c\\u{a}forged line 读取 Anna · GET_TREND ",
                  "c\\u{a}forged line 读取 Anna ·  ",
              }));
}

// Keys are sorted and person is dropped. Top-level strings appear unquoted, numbers and booleans
// as written, and nested values as compact JSON. An empty object gives an empty string.
TEST(MCPServer, ArgumentsAreShownCompactlyWithoutThePerson)
{
    EXPECT_EQ(compactArguments({{"person", "Anna"},
                                {"metric", "steps"},
                                {"b", 2},
                                {"a", 1.5},
                                {"flag", true},
                                {"list", {1, "x"}}}),
              "a=1.5 b=2 flag=true list=[1,\"x\"] metric=steps");
    EXPECT_EQ(compactArguments(json::object()), "");
}

TEST(MCPServer, ListsToolsInOrderWithTheirSchemas)
{
    for (SummaryLang lang : {SummaryLang::en, SummaryLang::zh}) {
        McpHarness h(lang);
        json tools = h.request("tools/list")["result"]["tools"];
        std::vector<std::string> names;
        for (const json &tool : tools)
            names.push_back(tool["name"]);
        EXPECT_EQ(names, (std::vector<std::string>{"list_persons", "get_overview", "get_trend",
                                                   "get_day", "get_workouts",
                                                   "get_workout_heart_rate", "compare_periods"}));
        // Every tool description ends with the same language-specific note about raw data.
        const std::string note = lang == SummaryLang::en
                                     ? " Returns raw measurements, not a diagnosis; a gap means "
                                       "not collected."
                                     : " 本工具提供原始测量数据,不构成诊断;缺失仅代表未采集。";
        for (const json &tool : tools) {
            const std::string description = tool["description"];
            EXPECT_EQ(description.substr(description.size() - note.size()), note);
            EXPECT_EQ(tool["inputSchema"]["type"], "object");
        }
        EXPECT_EQ(tools[0]["inputSchema"],
                  (json{{"type", "object"}, {"properties", json::object()}}));
        // get_overview and get_workouts require nothing. get_trend requires metric, and
        // compare_periods requires metric plus all four period bounds.
        EXPECT_FALSE(tools[1]["inputSchema"].contains("required"));
        EXPECT_FALSE(tools[4]["inputSchema"].contains("required"));
        EXPECT_EQ(tools[2]["inputSchema"]["required"], json::array({"metric"}));
        EXPECT_EQ(tools[6]["inputSchema"]["required"],
                  json::array({"metric", "a_from", "a_to", "b_from", "b_to"}));
        const json &trend = tools[2]["inputSchema"]["properties"];
        const json &compare = tools[6]["inputSchema"]["properties"];
        EXPECT_TRUE(trend["metric"].contains("description"));
        // compare_periods reuses get_trend's metric enum and date schemas but leaves out the
        // metric description.
        EXPECT_FALSE(compare["metric"].contains("description"));
        EXPECT_EQ(trend["metric"]["enum"].size(), 16u);
        EXPECT_EQ(compare["metric"]["enum"], trend["metric"]["enum"]);
        EXPECT_EQ(compare["a_from"], trend["from"]);
        EXPECT_EQ(compare["b_to"], trend["to"]);
        EXPECT_NE(tools[2]["description"].get<std::string>().find(
                      "bmi(无单位), body_fat(%), exercise_minutes(min)"),
                  std::string::npos);
        const json &hr = tools[5]["inputSchema"]["properties"];
        EXPECT_EQ(hr["workout_id"]["description"], "workout_id from get_workouts");
        // limit is bounded from 1 to 5000. Offset's maximum is 2147483647, the largest 32-bit
        // signed int.
        EXPECT_EQ(hr["limit"], (json{{"type", "integer"},
                                     {"minimum", 1},
                                     {"maximum", 5000},
                                     {"description", "Default 1000; maximum 5000"}}));
        EXPECT_EQ(tools[4]["inputSchema"]["properties"]["offset"]["maximum"], 2147483647);
        EXPECT_EQ(tools[4]["inputSchema"]["properties"]["environment"]["enum"],
                  json::array({"all", "indoor", "outdoor", "unspecified"}));
    }
}

TEST(MCPServer, OffersOneOverviewResourcePerMember)
{
    McpHarness h;
    // With no members the list is empty. Each added member then gets one overview resource, listed
    // in the order added.
    EXPECT_EQ(h.request("resources/list")["result"], (json{{"resources", json::array()}}));
    Member anna = h.root().addMember("Anna");
    Member ben = h.root().addMember("Ben");
    json resources = h.request("resources/list")["result"]["resources"];
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0], (json{{"uri", "cindervale://" + anna.id + "/overview"},
                                  {"name", "Anna's health overview"},
                                  {"mimeType", "text/plain"},
                                  {"description", "Overview plus the data-coverage notice. "
                                                  "Read this first."}}));
    EXPECT_EQ(resources[1]["name"], "Ben's health overview");

    const std::string base = "cindervale://" + anna.id;
    // Besides the exact uri, reads accept a trailing extra segment and a doubled slash. The reply
    // echoes the uri exactly as asked.
    for (const std::string &uri :
         {base + "/overview", base + "/overview/more", "cindervale://" + anna.id + "//overview"}) {
        json reply = h.request("resources/read", {{"uri", uri}});
        ASSERT_TRUE(reply.contains("result")) << uri << reply.dump();
        const json &content = reply["result"]["contents"][0];
        EXPECT_EQ(content["uri"], uri);
        EXPECT_EQ(content["mimeType"], "text/plain");
        EXPECT_NE(content["text"].get<std::string>().find("Range"), std::string::npos);
    }
    const std::size_t logged = h.accessLines().size();
    // These all give -32602 naming the uri, and none of them add a log line: a case change, the
    // bare member uri, another scheme, an unknown member and a missing uri.
    for (const std::string &uri : {base + "/Overview", base, "other://" + anna.id + "/overview",
                                   std::string("cindervale://p_none/overview")})
        EXPECT_EQ(McpHarness::errorOf(h.request("resources/read", {{"uri", uri}})),
                  "-32602 不认识的 uri:" + uri);
    EXPECT_EQ(McpHarness::errorOf(h.request("resources/read")), "-32602 不认识的 uri:");
    std::vector<std::string> lines = h.accessLines();
    EXPECT_EQ(lines.size(), logged);
    // The first logged read shows the resource uri. The client is "unknown" because this harness
    // never ran initialize.
    EXPECT_EQ(lines.front(), "unknown 读取 Anna · 资源 " + base + "/overview");
}

TEST(MCPServer, OffersThreePrompts)
{
    // Prompt descriptions come in the harness language, and the order of the list is fixed.
    McpHarness zh(SummaryLang::zh);
    EXPECT_EQ(
        zh.request("prompts/list")["result"]["prompts"],
        (json{{{"name", "how_am_i"}, {"description", "我最近怎么样"}},
              {{"name", "sleep_and_exercise"}, {"description", "帮我看看运动和睡眠的关系"}},
              {{"name", "doctor_questions"}, {"description", "帮我准备下次看医生要问的问题"}}}));
    McpHarness en;
    json prompt = en.request("prompts/get", {{"name", "doctor_questions"}})["result"];
    EXPECT_EQ(prompt, (json{{"messages",
                             {{{"role", "user"},
                               {"content",
                                {{"type", "text"},
                                 {"text", "Read get_overview, then list five questions worth "
                                          "asking my doctor. For each, name the observation it "
                                          "came from and state the data's limits."}}}}}}}));
    // Prompt names are matched case-sensitively as well.
    EXPECT_EQ(McpHarness::errorOf(en.request("prompts/get", {{"name", "How_am_i"}})),
              "-32602 没有这个预设:How_am_i");
}

TEST(MCPServer, AnAnswerThatCannotBeEncodedIsAnInternalError)
{
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    {
        // Opens Anna's store directly to plant a record whose type is a blob cast to text.
        HealthStore store(anna.dbPath, false, nullptr, false);
        store.exec("INSERT INTO records (type, unit, start_date, start_day, value, value_num) "
                   "VALUES (CAST(X'4869FF' AS TEXT), 'count', '2024-03-05 08:00:00 +0000', "
                   "'2024-03-05', '1', 1)");
        // Written behind the store's back: the counters no longer cover it.
        store.exec("DELETE FROM stat_meta WHERE k = 'summary'");
    }
    // get_day for that date has to include the planted type. Its answer cannot be encoded, so the
    // server replies with error -32603 carrying the request's id rather than sending nothing.
    json reply =
        h.request("tools/call", {{"name", "get_day"}, {"arguments", {{"date", "2024-03-05"}}}});
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    EXPECT_EQ(reply["error"]["code"], -32603);
    EXPECT_EQ(reply["id"], 1);
}

} // namespace
} // namespace cindervale::test
