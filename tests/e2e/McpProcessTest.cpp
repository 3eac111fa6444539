// The built cindervale-mcp as an AI client starts it: its command line, its exit statuses, and
// reading a member's database both beside a running receiver and with none.
#include "FamilyRoot.h"
#include "McpRequest.h"
#include "ReceiverProcess.h"
#include "ScopedEnv.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "platform/UserFolders.h"
#include "wire/Base64Url.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

// Reads the file whole in binary mode, so the bytes come back exactly as stored and can be
// compared before and after a run.
std::string slurp(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the built server's path in front of the arguments and feeds `input` as standard input. With
// the default empty input the server meets end of input at once.
ProcessResult mcp(const std::vector<std::string> &arguments, const std::string &input = "")
{
    std::vector<std::string> argv{CV_MCP_BIN};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, input);
}

// Every request as one line; the replies in order.
std::vector<json> exchange(const std::filesystem::path &root, const std::vector<json> &requests)
{
    // Each request is dumped compactly with a newline after it, so every request sits on one line
    // of its own.
    std::string input;
    for (const json &request : requests)
        input += request.dump() + "\n";
    // One server process per exchange. Its replies are read after it has met end of input and
    // exited.
    ProcessResult run = mcp({"--data-root", root.string()}, input);
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
    // return void, and this one returns the replies.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> replies;
    std::istringstream out(run.out);
    // Each output line is parsed as one reply. json::parse throws on a line that is not JSON, and
    // gtest reports the exception as a failure.
    for (std::string line; std::getline(out, line);)
        replies.push_back(json::parse(line));
    return replies;
}

} // namespace

TEST(McpProcess, UsageShowsThePlatformsDefaultDataRoot)
{
    // The default data root in the usage text is derived from XDG_DATA_HOME: here "/srv/xdg-data"
    // followed by "Cindervale".
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg-data");
    ProcessResult help = mcp({"-h"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, "cindervale-mcp —— Cindervale 的 MCP server(stdio)\n"
                        "\n"
                        "  --data-root <dir>   数据目录(默认 /srv/xdg-data/Cindervale)\n"
                        "\n"
                        "这个程序由支持 MCP 的 AI 客户端自动拉起,一般不需要手动运行。\n"
                        "手动调试:在终端里跑起来,然后粘一行 JSON-RPC,比如\n"
                        "  {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n");
    // With XDG_DATA_HOME unset, the usage text shows the home-relative default, written with the
    // tilde.
    ScopedEnv plain("XDG_DATA_HOME", std::nullopt);
    EXPECT_NE(mcp({"--help"}).out.find("(默认 ~/.local/share/Cindervale)"), std::string::npos);
}

TEST(McpProcess, ArgumentsAreReadInOrder)
{
    TempDir dir;
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Arguments are scanned left to right. "--bogus" is refused before "-h" is reached, and a
    // trailing "--data-root" lacks its value even after a complete pair. In the last case "-h" is
    // taken as the folder, so "--help" prints the usage with status 0 and nothing on standard
    // error.
    const Case cases[] = {
        {{"--data-root"}, 2, "--data-root 少了一个值\n"},
        {{"--bogus", "-h"}, 2, "不认识的参数:--bogus\n"},
        {{"--data-root", (dir / "a").string(), "--data-root"}, 2, "--data-root 少了一个值\n"},
        {{"--data-root", "-h", "--help"}, 0, ""}, // "-h" is the folder here
    };
    for (const Case &c : cases) {
        ProcessResult run = mcp(c.args);
        // The first argument is printed so that a failure shows which case it came from.
        EXPECT_EQ(run.exitCode, c.status) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
    }
    // Two folders: the second wins; the end of input ends the process with status 0.
    FamilyRoot family;
    family.addMember("Anna");
    // The missing folder comes first and the family's root second. Anna appears in the reply only
    // if the later value is the one used. The leading blank line does not keep the request after
    // it from being answered.
    ProcessResult run =
        mcp({"--data-root", (dir / "none").string(), "--data-root", family.path().string()},
            "\n" + mcpToolCall(1, "list_persons", json::object()).dump() + "\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Anna(person="), std::string::npos) << run.out;
}

TEST(McpProcess, ARosterThatDoesNotDecodeIsReportedAndLeftInPlace)
{
    TempDir dir;
    // Well-formed JSON whose only member entry carries just an id. The test expects the roster
    // decode to fail on it.
    const std::string broken = "{\"version\":1,\"members\":[{\"id\":3}]}";
    std::ofstream(dir / "members.json") << broken;
    // A ping waits on standard input, yet the server must exit with status 1 before answering it,
    // so standard output stays empty.
    ProcessResult run =
        mcp({"--data-root", dir.path().string()}, "{\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("名册解析失败(只读,没有改动它)"), std::string::npos) << run.err;
    // nothing was kept aside, so nothing speaks of a backup
    EXPECT_NE(run.err.find("。需要人工处理:修好 " + (dir / "members.json").string()),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("备份"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The roster is byte-identical afterwards: neither rewritten nor moved.
    EXPECT_EQ(slurp(dir / "members.json"), broken);
    // The listing is sorted because directory_iterator gives no order. Only the access log and the
    // roster may be present, so no backup copy was written.
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"mcp-access.log", "members.json"}));
}

// What a client may throw at the server: nesting a million levels deep in the id, the params or
// a tool's arguments, and a line of 100 MB. Each such line is dropped with one error line, the
// request after it is answered, and the server stays small throughout.
TEST(McpProcess, DeepAndHugeLinesAreDroppedAndTheNextRequestIsAnswered)
{
    FamilyRoot family;
    family.addMember("Anna");
    // Two million bytes: a million '[' and then a million ']'. This is valid JSON, but only as
    // deep nesting.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string ping = R"({"jsonrpc":"2.0","id":9,"method":"ping"})";
    const std::vector<std::string> hostile = {
        R"({"jsonrpc":"2.0","method":"ping","id":)" + deep + "}",
        R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)" + deep + "}}",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_persons",)"
        R"("arguments":{"a":)" +
            deep + "}}}",
        R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + std::string(100000000, 'x') + "\"}",
    };
    // Each hostile line runs in a process of its own, so each peak belongs to that line alone.
    for (const std::string &line : hostile) {
        // its peak is read once it has answered the ping after the line
        const ProcessResult run = runProcess({CV_MCP_BIN, "--data-root", family.path().string()},
                                             line + "\n" + ping + "\n", R"("id":9)");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Standard output holds only the ping's reply; the hostile line got its error line on
        // standard error instead.
        EXPECT_EQ(run.out, R"({"jsonrpc":"2.0","id":9,"result":{}})"
                           "\n");
        // The deep lines are each a little over 2,000,000 bytes, under 4,194,304, so they reach
        // the parser and count as undecodable. Only the 100,000,000-byte pad line is dropped for
        // length.
        const bool tooLong = line.size() > 4194304; // the server's line limit
        EXPECT_NE(run.err.find(tooLong ? "收到的一行超过 4194304 字节,整行丢掉"
                                       : "收到解不开的一行,忽略"),
                  std::string::npos)
            << run.err;
        // the sanitizers' own share included
        std::printf("[ peak     ] %s line of %zu bytes: %ld KiB\n", tooLong ? "long" : "deep",
                    line.size(), run.peakMemoryKiB);
        // peakMemoryKiB is in KiB, so the bound is 256 MiB.
        EXPECT_LT(run.peakMemoryKiB, 256 * 1024);
    }
}

// While a receiver stores uploads, every read is answered in full; with none running and no
// write-ahead files, reading leaves the database's content as it was.
TEST(McpProcess, ReadsBesideAWritingReceiverAndWithoutOne)
{
    TempDir dir;
    const auto root = dir / "root";
    // dbPath is set inside the block but is needed after it, once the receiver has stopped.
    std::string id, dbPath;
    {
        ReceiverProcess receiver(CV_RECEIVER_BIN, root,
                                 {"--port", std::to_string(freeLoopbackPort())});
        ControlClient control(ControlProtocol::socketPath(root.string()));
        TestPhone phone(httpTransport(receiver.port()));
        // The ping's "pk" is base64url; dereferencing the optional assumes it decoded.
        const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
        auto pairing = phone.pairWithKey(macKey, control.request("session.show")["key"]);
        ASSERT_TRUE(pairing.reply) << pairing.body.dump();
        id = (*pairing.reply)["person_id"];
        // Builds 200 step records, one per minute from 00:00 on day 1 + n % 28 of March 2024.
        // Values run n*1000+i, so batches that land on the same day still differ. Example: n=29,
        // i=61 gives day 2 at 01:01 with value 29061.
        auto batch = [](int n) {
            json records = json::array();
            for (int i = 0; i < 200; ++i) {
                // 40 bytes hold the 25-character stamp with room to spare, and snprintf truncates
                // rather than overflows.
                char start[40];
                std::snprintf(start, sizeof start, "2024-03-%02d %02d:%02d:00 +0000", 1 + n % 28,
                              i / 60, i % 60);
                records.push_back({{"type", "HKQuantityTypeIdentifierStepCount"},
                                   {"source", "Phone"},
                                   {"unit", "count"},
                                   {"start", start},
                                   {"end", start},
                                   {"value", std::to_string(n * 1000 + i)},
                                   {"num", n * 1000 + i}});
            }
            return json{{"device_id", "d"}, {"records", records}};
        };
        // The first batch creates the member's database, so status can report its db_path.
        ASSERT_EQ(phone.upload(batch(0)).status, 200);
        dbPath = control.request("status")["members"][0]["db_path"];

        // Both variables are shared with the writer thread, hence atomic. The writer sends up to
        // 399 more batches while the reads run, counting each upload answered with 200.
        std::atomic<bool> stop = false;
        std::atomic<int> stored = 0;
        std::thread writer([&] {
            for (int n = 1; !stop && n < 400; ++n)
                if (phone.upload(batch(n)).status == 200)
                    ++stored;
        });
        // Five rounds, each a fresh server process answering three tool calls while uploads may be
        // in flight.
        for (int round = 0; round < 5; ++round) {
            std::vector<json> replies = exchange(
                root,
                {mcpToolCall(1, "get_trend",
                             {{"metric", "steps"}, {"from", "2024-03-01"}, {"to", "2024-03-31"}}),
                 mcpToolCall(2, "get_day", {{"date", "2024-03-01"}}),
                 mcpToolCall(3, "list_persons", json::object())});
            ASSERT_EQ(replies.size(), 3u);
            for (const json &reply : replies)
                EXPECT_TRUE(reply.contains("result")) << reply.dump();
        }
        // The writer checks stop before each upload, so join waits for at most one upload already
        // under way.
        stop = true;
        writer.join();
        EXPECT_GT(stored, 0);
        ASSERT_EQ(receiver.stop(), 0);
    }
    // Precondition of the byte comparison below: the stopped receiver left no write-ahead or
    // shared-memory file beside the database.
    ASSERT_FALSE(std::filesystem::exists(dbPath + "-wal"));
    ASSERT_FALSE(std::filesystem::exists(dbPath + "-shm"));
    const std::string before = slurp(dbPath);
    std::vector<json> replies = exchange(
        root, {mcpToolCall(1, "get_day", {{"date", "2024-03-01"}}),
               mcpToolCall(2, "get_overview", json::object()),
               mcpToolCall(3, "get_workouts", {{"from", "2024-03-01"}, {"format", "json"}})});
    ASSERT_EQ(replies.size(), 3u);
    for (const json &reply : replies)
        EXPECT_TRUE(reply.contains("result")) << reply.dump();
    // March 1 holds step records from batch(0), so the day's text has a StepCount line.
    EXPECT_NE(replies[0]["result"]["content"][0]["text"].get<std::string>().find("  StepCount: "),
              std::string::npos);
    // The three reads left the database file byte for byte as it was.
    EXPECT_EQ(slurp(dbPath), before);
}

// The official MCP TypeScript SDK client connects, pings, lists and calls every tool, reads the
// resources and prompts, and receives the server's errors as MCP errors with their codes.
TEST(McpProcess, TheOfficialClientSpeaksWithIt)
{
    // Fails early with a hint when the Node client the script needs is absent.
    ASSERT_TRUE(std::filesystem::exists(CV_MCP_CLIENT_INSTALLED))
        << "the MCP client is not installed: run scripts/bootstrap";
    FamilyRoot family;
    Member anna = family.addMember("Anna");
    Member ben = family.addMember("Ben", false);
    // Only the folder of Ben's database path is made, not the database; its path goes to the
    // script in facts.
    std::filesystem::create_directories(std::filesystem::path(ben.dbPath).parent_path());
    const std::string day = "2024-03-05";
    auto at = [&](const char *clock) { return day + " " + clock + " +0000"; };
    std::vector<WireRecord> records;
    // Five step records on one day: three from Phone (1000, 1500, 2500) and two from Watch (3000,
    // 4000).
    for (auto [source, clock, steps] : {std::tuple{"Phone", "08:00:00", 1000.0},
                                        {"Phone", "09:00:00", 1500.0},
                                        {"Phone", "10:00:00", 2500.0},
                                        {"Watch", "08:00:00", 3000.0},
                                        {"Watch", "12:00:00", 4000.0}})
        records.push_back(
            FamilyRoot::record("StepCount", source, at(clock), at(clock), steps, "count"));
    // Three heart-rate samples at 07:10, 07:20 and 07:30, all inside the Running workout from
    // 07:00 to 08:00.
    for (auto [clock, bpm] :
         {std::pair{"07:10:00", 120.0}, {"07:20:00", 130.0}, {"07:30:00", 125.0}})
        records.push_back(
            FamilyRoot::record("HeartRate", "Watch", at(clock), at(clock), bpm, "count/min"));
    family.upload(anna, records,
                  {FamilyRoot::workout("Running", "Watch", at("07:00:00"), at("08:00:00"), 60)});

    // The facts travel as one JSON argument. The script also gets the server binary and the data
    // root.
    const json facts = {{"anna", anna.id}, {"day", day}, {"benDb", ben.dbPath}};
    ProcessResult run = runProcess(
        {CV_NODE, CV_MCP_CLIENT_SCRIPT, CV_MCP_BIN, family.path().string(), facts.dump()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The script prints exactly "ok" when all its checks pass.
    EXPECT_EQ(run.out, "ok\n");
}
