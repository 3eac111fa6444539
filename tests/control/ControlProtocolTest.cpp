/*
 * Checks the fixed parts of the control protocol. These are the command table with each command's
 * time-out and queue, where the socket path lives and when it falls back to a per-uid path under
 * /var/tmp, the socket owner check, and the line encoding shared by requests, responses and
 * events. Encoding is compact JSON with keys sorted at every depth, an escaped solidus and a
 * trailing newline. Parsing tolerates a wrong-typed id or args but refuses anything that is not a
 * request object.
 */
#include "control/ControlProtocol.h"

#include "TempDir.h"
#include "platform/ReceiverError.h"
#include "platform/UserFolders.h"
#include "wire/StrictJson.h"

#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

using namespace cindervale;
using nlohmann::json;

namespace
{

// The per-uid path that socketPath is expected to return once the data root's socket path would
// pass 103 bytes.
std::string fallbackSocket()
{
    return "/var/tmp/cindervale-" + std::to_string(::getuid()) + ".sock";
}

// A data root whose "control.sock" path is exactly `bytes` long, padded with `filler`.
std::string rootForSocketLength(std::size_t bytes, const std::string &filler)
{
    std::string root = "/tmp/";
    const std::size_t suffix = std::string("/control.sock").size();
    // Adds whole filler units while they fit, then pads with x, since a multi-byte filler can
    // overshoot. For 103 bytes and filler 健 (3 bytes), 28 characters take the root from 5 to 89
    // bytes, one x makes 90, and 90 + 13 = 103. With d the result is 85 d's.
    while (root.size() + filler.size() + suffix <= bytes)
        root += filler;
    while (root.size() + suffix < bytes)
        root += 'x';
    return root;
}

} // namespace

TEST(ControlProtocol, CommandTableHasTwentyNamesWithTheirTimeouts)
{
    // Each command's enum value is its index in the table. Name lookup is exact, so Ping with a
    // capital letter is unknown.
    EXPECT_EQ(ControlProtocol::commands.size(), 20u);
    for (std::size_t i = 0; i < ControlProtocol::commands.size(); ++i) {
        const auto &info = ControlProtocol::commands[i];
        EXPECT_EQ(static_cast<std::size_t>(info.command), i);
        EXPECT_EQ(ControlProtocol::commandFromName(info.name), info.command);
        EXPECT_EQ(ControlProtocol::name(info.command), info.name);
    }
    EXPECT_EQ(ControlProtocol::commandFromName("member.unknown"), std::nullopt);
    EXPECT_EQ(ControlProtocol::commandFromName("Ping"), std::nullopt);

    const char *slow[] = {
        "member.overview", "import.inspect", "import.start",    "member.summary",
        "member.series",   "member.cards",   "member.workouts", "member.workout_heart_rate",
        "member.delete",   "member.restore", "member.purge"};
    // Exactly 11 entries take 60 s and all of them are in the slow list, so no other table entry
    // uses 60 s. Unknown and empty names get 5 s.
    int slowCount = 0;
    for (const auto &info : ControlProtocol::commands)
        slowCount += info.timeoutSeconds == 60;
    EXPECT_EQ(slowCount, 11);
    for (const char *cmd : slow)
        EXPECT_EQ(ControlProtocol::timeout(cmd), 60) << cmd;
    for (const char *cmd : {"member.coverage", "ping", "events", "import.cancel", "nonsense", ""})
        EXPECT_EQ(ControlProtocol::timeout(cmd), 5) << cmd;
    // The slow ones run on a worker, and so does the coverage, which may wait for the database.
    using ControlProtocol::Queue;
    // Unknown names run on the serial queue, like the quick commands.
    for (const char *cmd : slow)
        EXPECT_EQ(ControlProtocol::queue(cmd), Queue::worker) << cmd;
    EXPECT_EQ(ControlProtocol::queue("member.coverage"), Queue::worker);
    for (const char *cmd :
         {"ping", "status", "events", "import.cancel", "member.trash", "nonsense"})
        EXPECT_EQ(ControlProtocol::queue(cmd), Queue::serial) << cmd;
}

TEST(ControlProtocol, SocketPathFallsBackPastOneHundredAndThreeBytes)
{
    // At 103 bytes the socket stays in the data root; at 104 bytes socketPath switches to the
    // fallback.
    std::string root103 = rootForSocketLength(103, "d");
    EXPECT_EQ(ControlProtocol::socketPath(root103), root103 + "/control.sock");
    EXPECT_EQ(ControlProtocol::socketPath(root103).size(), 103u);
    EXPECT_EQ(ControlProtocol::socketPath(rootForSocketLength(104, "d")), fallbackSocket());

    // measured in UTF-8 bytes: 48 characters, 108 bytes
    std::string wide = "/tmp/";
    for (int i = 0; i < 30; ++i)
        wide += "健";
    EXPECT_EQ(ControlProtocol::socketPath(wide), fallbackSocket());
    std::string root103Wide = rootForSocketLength(103, "健");
    EXPECT_EQ(ControlProtocol::socketPath(root103Wide), root103Wide + "/control.sock");
    EXPECT_EQ(ControlProtocol::socketPath("/data/"), "/data/control.sock");
}

TEST(ControlProtocol, DefaultDataRootIsTheDataFolderOfThisPlatform)
{
    // The second call returns the same object, as the address check shows, so the root is computed
    // once and kept.
    const std::string &root = ControlProtocol::defaultDataRoot();
#ifdef __APPLE__
    EXPECT_EQ(root, ControlProtocol::libraryDataRoot(UserFolders::home()));
#else
    EXPECT_EQ(root, UserFolders::dataHome() + "/Cindervale");
#endif
    EXPECT_EQ(&root, &ControlProtocol::defaultDataRoot());
    EXPECT_EQ(ControlProtocol::libraryDataRoot("/Users/ann"),
              "/Users/ann/Library/Application Support/Cindervale");
}

TEST(ControlProtocol, SharedSocketPathOwnedByAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    std::string path = "/var/tmp/cv-owner-test-" + std::to_string(::getpid()) + ".sock";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A file owned by the caller passes. After lchown to 65534 the same path throws ReceiverError,
    // and a path with nothing there passes.
    EXPECT_NO_THROW(ControlProtocol::checkSocketPathOwner(path));
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    EXPECT_THROW(ControlProtocol::checkSocketPathOwner(path), ReceiverError);
    ::unlink(path.c_str());
    EXPECT_NO_THROW(ControlProtocol::checkSocketPathOwner(path)); // nothing there
}

TEST(ControlProtocol, LineIsCompactSortedAtEveryDepthAndEscapesSolidus)
{
    json nested = {
        {"zeta", 1},
        {"alpha", {{"path", "/a/b"}, {"b", json::array({json{{"y", 2}, {"x", "c/d"}}})}}},
        {"mid", "健康"}};
    // Keys are sorted inside nested objects and inside objects within arrays, non-ASCII text stays
    // as raw UTF-8, and every / is written as \/.
    EXPECT_EQ(ControlProtocol::line(nested),
              "{\"alpha\":{\"b\":[{\"x\":\"c\\/d\",\"y\":2}],\"path\":\"\\/a\\/b\"},"
              "\"mid\":\"健康\",\"zeta\":1}\n");

    // a raw line feed inside a text never reaches the line
    std::string withBreak = ControlProtocol::line(json{{"t", "a\nb"}});
    EXPECT_EQ(withBreak, "{\"t\":\"a\\nb\"}\n");

    // readers take both forms of the solidus; a backslash before a solidus survives
    EXPECT_EQ(json::parse(ControlProtocol::line(nested))["alpha"]["path"], "/a/b");
    // Both key and value are escaped: k/ becomes k\/, and in the value the backslash is doubled
    // before the solidus is escaped, so a\/b is written as a\\\/b and parses back unchanged.
    json tricky = {{"k/", "a\\/b"}};
    EXPECT_EQ(ControlProtocol::line(tricky), "{\"k\\/\":\"a\\\\\\/b\"}\n");
    EXPECT_EQ(json::parse(ControlProtocol::line(tricky)), tricky);
}

TEST(ControlProtocol, UnencodableObjectGivesTheFixedFailureLine)
{
    // In the fixed line ok comes before error, unlike the sorted order of normal output; it is
    // returned instead of an exception.
    const std::string fixed = "{\"ok\":false,\"error\":\"encode failed\"}\n";
    // NaN and both infinities fail at any depth, as do bytes that are not valid UTF-8.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(ControlProtocol::line(json{{"v", bad}}), fixed);
        EXPECT_EQ(ControlProtocol::line(json{{"a", json::array({1, json{{"deep", bad}}})}}), fixed);
    }
    EXPECT_EQ(ControlProtocol::line(json{{"t", std::string("\xff\xfe")}}), fixed);
    ControlResponse response{7, true, json{{"v", std::nan("")}}, std::nullopt};
    // Response encoding goes through the same writer, so a bad result replaces the whole response,
    // id included.
    EXPECT_EQ(response.encode(), fixed);
}

TEST(ControlProtocol, RequestEncodingAndParsing)
{
    // A null args is written as an empty object, and the keys come out sorted as args, cmd, id.
    EXPECT_EQ((ControlRequest{3, "ping", json::object()}.encode()),
              "{\"args\":{},\"cmd\":\"ping\",\"id\":3}\n");
    EXPECT_EQ((ControlRequest{4, "ping", json()}.encode()),
              "{\"args\":{},\"cmd\":\"ping\",\"id\":4}\n");

    // id defaults to 0 and args to an empty object when absent; unknown keys such as extra are
    // ignored.
    auto onlyCmd = ControlRequest::parse(R"({"cmd":"status"})");
    ASSERT_TRUE(onlyCmd);
    EXPECT_EQ(onlyCmd->id, 0);
    EXPECT_EQ(onlyCmd->cmd, "status");
    EXPECT_EQ(onlyCmd->args, json::object());

    auto full = ControlRequest::parse(
        R"({"id":12,"cmd":"import.inspect","args":{"path":"\/x\/y.zip"},"extra":1})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, 12);
    EXPECT_EQ(full->args["path"], "/x/y.zip");

    // A string id and array args do not fail the parse; they fall back to 0 and an empty object. A
    // negative id is kept.
    auto lenient = ControlRequest::parse(R"({"id":"9","cmd":"ping","args":[1]})");
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->id, 0);
    EXPECT_EQ(lenient->args, json::object());
    EXPECT_EQ(ControlRequest::parse(R"({"id":-5,"cmd":"ping"})")->id, -5);

    // A request needs a JSON object with a string cmd. A missing cmd, a top-level array, a numeric
    // cmd, non-JSON text, empty text and a truncated object all fail.
    for (const char *bad :
         {R"({"id":1})", R"([{"cmd":"ping"}])", R"({"cmd":5})", "not json", "", R"({"cmd":"ping")"})
        EXPECT_FALSE(ControlRequest::parse(bad)) << bad;

    // arguments nested past the strict reader's limit are not a request: refused as they are
    // read, so nothing copies or writes the nesting later
    auto nested = [](std::size_t depth) {
        // The outer object and args each add a level and the brackets add depth minus 2, so the
        // text nests exactly depth levels deep. maxDepth parses and one more level fails.
        return R"({"cmd":"ping","args":{"a":)" + std::string(depth - 2, '[') +
               std::string(depth - 2, ']') + "}}";
    };
    EXPECT_TRUE(ControlRequest::parse(nested(StrictJson::maxDepth)));
    EXPECT_FALSE(ControlRequest::parse(nested(StrictJson::maxDepth + 1)));
    EXPECT_FALSE(ControlRequest::parse(nested(1000000)));
}

TEST(ControlProtocol, ArgumentReading)
{
    ControlRequest request{1, "member.rename",
                           json{{"id", "p1"}, {"name", ""}, {"n", 5}, {"limit", 10}}};
    // string requires a non-empty string and names the command and the key in its error.
    // optionalString returns an empty string as it is, and nullopt for a missing or non-string
    // value.
    EXPECT_EQ(request.string("id"), "p1");
    try {
        request.string("name");
        FAIL();
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "member.rename 少了参数 name");
    }
    EXPECT_THROW(request.string("n"), ReceiverError);
    EXPECT_THROW(request.string("missing"), ReceiverError);
    EXPECT_EQ(request.optionalString("name"), "");
    EXPECT_EQ(request.optionalString("n"), std::nullopt);
    EXPECT_EQ(request.optionalString("missing"), std::nullopt);

    // A missing key gives the default. Otherwise the value must be a JSON integer from 0 to
    // 2147483647, so 2147483648 fails just like a negative, fractional, boolean, string or null
    // value, all with the same message.
    EXPECT_EQ(request.nonNegativeInteger("limit", 1000), 10);
    EXPECT_EQ(request.nonNegativeInteger("offset", 0), 0);
    for (json bad :
         {json(-1), json(1.5), json(true), json("3"), json(2147483648LL), json(nullptr)}) {
        ControlRequest r{1, "member.workout_heart_rate", json{{"offset", bad}}};
        try {
            r.nonNegativeInteger("offset", 0);
            FAIL() << bad;
        } catch (const ReceiverError &e) {
            EXPECT_EQ(e.message(), "offset 必须是非负整数");
        }
    }
    ControlRequest top{1, "x", json{{"limit", 2147483647}}};
    EXPECT_EQ(top.nonNegativeInteger("limit", 0), 2147483647);
}

TEST(ControlProtocol, ResponseEncodingAndParsing)
{
    // A failure without error text is written with ?. A failure drops its result, and a success
    // drops its error.
    EXPECT_EQ((ControlResponse{2, false, json::object(), std::nullopt}.encode()),
              "{\"error\":\"?\",\"id\":2,\"ok\":false}\n");
    // a failure never carries "result", a success never "error"
    EXPECT_EQ((ControlResponse{2, false, json{{"x", 1}}, "不认识的命令:foo"}.encode()),
              "{\"error\":\"不认识的命令:foo\",\"id\":2,\"ok\":false}\n");
    EXPECT_EQ((ControlResponse{5, true, json{{"b", 1}, {"a", "x/y"}}, "ignored"}.encode()),
              "{\"id\":5,\"ok\":true,\"result\":{\"a\":\"x\\/y\",\"b\":1}}\n");
    // a response that stays gives the same line and keeps its result; a temporary's is moved
    const ControlResponse kept{5, true, json{{"b", 1}, {"a", "x/y"}}, std::nullopt};
    EXPECT_EQ(kept.encode(), "{\"id\":5,\"ok\":true,\"result\":{\"a\":\"x\\/y\",\"b\":1}}\n");
    EXPECT_EQ(kept.result, (json{{"a", "x/y"}, {"b", 1}}));

    auto parsed = ControlResponse::parse(json::parse(R"({"id":5,"ok":true,"result":{"a":1}})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, 5);
    EXPECT_TRUE(parsed->ok);
    EXPECT_EQ(parsed->result, (json{{"a", 1}}));
    EXPECT_EQ(parsed->error, std::nullopt);

    // Parsing gives id 0 when it is missing and replaces a failure's result with an empty object,
    // whatever was sent.
    auto failure = ControlResponse::parse(json::parse(R"({"ok":false,"error":"boom","result":3})"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->id, 0);
    EXPECT_EQ(failure->result, json::object());
    EXPECT_EQ(failure->error, "boom");

    json event = json::parse(R"({"event":"paired","data":{"x":1}})");
    json response = json::parse(R"({"id":1,"ok":true,"result":{}})");
    // An event object is not a response and a response is not an event. ok must be a boolean, so 1
    // is refused.
    EXPECT_FALSE(ControlResponse::parse(event));
    EXPECT_FALSE(ControlResponse::parse(json::parse(R"({"id":1,"ok":1})")));
    EXPECT_FALSE(ControlEvent::parse(response));
    auto parsedEvent = ControlEvent::parse(event);
    ASSERT_TRUE(parsedEvent);
    EXPECT_EQ(parsedEvent->name, "paired");
    EXPECT_EQ(parsedEvent->data, (json{{"x", 1}}));
    // An event without data reads as an empty object.
    EXPECT_EQ(ControlEvent::parse(json::parse(R"({"event":"ingested"})"))->data, json::object());

    EXPECT_EQ((ControlEvent{"member.changed", json{{"id", "p/1"}}}.encode()),
              "{\"data\":{\"id\":\"p\\/1\"},\"event\":\"member.changed\"}\n");
}
