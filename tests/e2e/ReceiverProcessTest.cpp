// The real cindervale-receiver as a child process on loopback, spoken to as phones, the app and a
// user at the terminal do.
#include "ReceiverProcess.h"

#include "DatabaseRows.h"
#include "ErrorMessage.h"
#include "ExportXML.h"
#include "McpRequest.h"
#include "ProcessLookup.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "ZipWriter.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "platform/Crypto.h"
#include "platform/Fs.h"
#include "platform/UniqueFd.h"
#include "store/HealthStore.h"
#include "store/Logger.h"
#include "store/MemberTrash.h"
#include "store/Sqlite.h"
#include "wire/Base64Url.h"
#include "wire/IngestPayload.h"
#include "wire/WireCrypto.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

const std::string receiverBinary = CV_RECEIVER_BIN;

struct Reply
{
    std::string head;
    int status = 0;
    json body;
};

Reply parseReply(const std::string &raw)
{
    Reply reply;
    const auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
        return reply;
    reply.head = raw.substr(0, end + 4);
    reply.status = std::stoi(raw.substr(9, 3));
    reply.body = json::parse(raw.substr(end + 4), nullptr, false);
    return reply;
}

Reply exchange(std::uint16_t port, const std::string &bytes, bool halfClose = false)
{
    return parseReply(rawExchange(port, bytes, halfClose));
}

std::string getPing()
{
    return "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

mode_t modeOf(const std::filesystem::path &path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

ino_t inodeOf(const std::filesystem::path &path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A listening socket that keeps a port busy.
UniqueFd holdPort(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), 1) != 0)
        ADD_FAILURE() << "cannot hold port " << port;
    return fd;
}

// Every event of one subscription over the control socket, collected on a thread of its own
// until the receiver closes the connection.
class Subscription
{
public:
    explicit Subscription(const std::string &socketPath)
        : m_thread([this, socketPath] {
              ControlClient client(socketPath);
              try {
                  client.subscribe([this](const ControlEvent &event) {
                      std::lock_guard lock(m_lock);
                      m_events.push_back(event);
                      m_changed.notify_all();
                  });
              } catch (const std::exception &) {
                  // the receiver stopped
              }
          })
    {}
    ~Subscription() { m_thread.join(); }

    // Rotates the session until this subscription sees the event, so later events reach it too.
    bool waitUntilSubscribed(const std::string &socketPath)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            ControlClient(socketPath).request("session.new");
            std::unique_lock lock(m_lock);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(200),
                                   [this] { return !m_events.empty(); }))
                return true;
        }
        return false;
    }

    // Waits until some event passes the test; all events so far. The limit is a bound for a
    // loaded machine (an import of 100 000 records under the sanitizers), not an expectation: a
    // wait that runs into it fails the test.
    std::vector<ControlEvent> waitUntil(const std::function<bool(const ControlEvent &)> &passes,
                                        std::chrono::seconds limit = std::chrono::seconds(300))
    {
        std::unique_lock lock(m_lock);
        EXPECT_TRUE(m_changed.wait_for(
            lock, limit, [&] { return std::any_of(m_events.begin(), m_events.end(), passes); }))
            << "no such event within " << limit.count() << " s";
        return m_events;
    }

    // Waits for an event of that name; all events so far.
    std::vector<ControlEvent> waitFor(const std::string &name)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const ControlEvent &event : m_events)
                if (event.name == name)
                    return true;
            return false;
        });
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ControlEvent> m_events;
    std::thread m_thread;
};

// Polls until the condition holds, up to a generous bound for a loaded machine.
bool eventually(const std::function<bool()> &condition,
                std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct ReceiverE2E : ::testing::Test
{
    TempDir dir;
    std::filesystem::path root = dir / "root";

    std::string socketPath() const { return ControlProtocol::socketPath(root.string()); }
    std::string logText() const { return fs::readFile(root / "receiver.log"); }

    std::unique_ptr<ReceiverProcess> start(std::vector<std::string> extra = {})
    {
        if (extra.empty())
            extra = {"--port", std::to_string(freeLoopbackPort())};
        return std::make_unique<ReceiverProcess>(receiverBinary, root, extra);
    }

    ProcessResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), receiverBinary);
        return runProcess(args);
    }
};

} // namespace

TEST_F(ReceiverE2E, PingAnswersWithTheTransportKeyAndOtherRoutesAreNotFound)
{
    auto receiver = start();
    const Reply ping = exchange(receiver->port(), getPing());
    EXPECT_EQ(ping.status, 200);
    EXPECT_EQ(ping.head, "HTTP/1.1 200 OK\r\n"
                         "Content-Type: application/json; charset=utf-8\r\n"
                         "Content-Length: " +
                             std::to_string(ping.body.dump().size()) +
                             "\r\n"
                             "Connection: close\r\n\r\n");
    const std::string publicKey =
        crypto::X25519PrivateKey::fromRaw(fs::readFile(root / "transport-key")).publicRaw();
    EXPECT_EQ(ping.body, (json{{"ok", true},
                               {"service", "Cindervale receiver"},
                               {"v", 3},
                               {"pk", base64url::encode(publicKey)},
                               {"persons", 0}}));

    for (const std::string request :
         {"GET /ingest HTTP/1.1\r\n\r\n", "POST /ping HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
          "GET /ping?x=1 HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n"}) {
        const Reply reply = exchange(receiver->port(), request);
        EXPECT_EQ(reply.status, 404) << request;
        EXPECT_EQ(reply.body, (json{{"ok", false}, {"error", "not found"}})) << request;
    }
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(ReceiverE2E, MalformedRequestsGetTheParserStatusOverRealSockets)
{
    auto receiver = start();
    // A head of exactly the limit: everything before the blank line counts.
    const std::string prefix = "GET /ping HTTP/1.1\r\nX-Pad: ";
    const std::string atLimit = prefix + std::string(16384 - prefix.size(), 'a');
    const std::string tooLong = prefix + std::string(16385 - prefix.size(), 'a');

    struct Case
    {
        std::string request;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"POST /ingest HTTP/1.1\r\nHost: x\r\n\r\n", 411, "POST 必须带 Content-Length"},
        {"PUT /ingest HTTP/1.1\r\n\r\n", 411, "POST 必须带 Content-Length"},
        {"GET /ping\r\n\r\n", 400, "请求行格式不对"},
        {"GET /ping FTP/1.0\r\n\r\n", 400, "请求行格式不对"},
        {"GET /ping HTTP/1.1\r\nNoColon\r\n\r\n", 400, "请求头格式不对"},
        {"GET /ping HTTP/1.1\r\n : x\r\n\r\n", 400, "空的头名"},
        {"GET /p\xff HTTP/1.1\r\n\r\n", 400, "请求头不是 UTF-8"},
        {"POST /ingest HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 400, "Content-Length 不是数字"},
        {"POST /ingest HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "Content-Length 不是数字"},
        {"POST /ingest HTTP/1.1\r\nContent-Length: 268435457\r\n\r\n", 413,
         "body 268435457 字节超限"},
        {"POST /ingest HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 501,
         "不支持 Transfer-Encoding: chunked"},
        {tooLong + "\r\n\r\n", 431, "请求头过大"},
        {std::string(16385, 'G'), 431, "请求头过大"},
    };
    for (const Case &c : cases) {
        const Reply reply = exchange(receiver->port(), c.request);
        EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 60);
        EXPECT_EQ(reply.body, (json{{"ok", false}, {"error", c.error}})) << c.request.substr(0, 60);
    }

    EXPECT_EQ(exchange(receiver->port(), atLimit + "\r\n\r\n").status, 200);
    // A lower-case method with runs of spaces still routes.
    EXPECT_EQ(exchange(receiver->port(), "get   /ping   HTTP/1.0\r\n\r\n").status, 200);
    // A head cut short, or a body shorter than declared, gets no reply at all.
    EXPECT_EQ(rawExchange(receiver->port(), "GET /ping HTTP/1.1\r\nHost: x", true), "");
    EXPECT_EQ(
        rawExchange(receiver->port(), "POST /pair HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true),
        "");
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(ReceiverE2E, BusyPreferredPortMovesToTheNextAndThePortFileFollows)
{
    const std::uint16_t preferred = freeLoopbackPort(true);
    UniqueFd busy = holdPort(preferred);
    auto receiver = start({"--port", std::to_string(preferred)});
    EXPECT_EQ(receiver->port(), preferred + 1);
    EXPECT_EQ(fs::readFile(root / "port"), std::to_string(preferred + 1));
    EXPECT_NE(logText().find("端口 " + std::to_string(preferred) + " 被占,改用 " +
                             std::to_string(preferred + 1)),
              std::string::npos);
    EXPECT_EQ(exchange(receiver->port(), getPing()).status, 200);
    EXPECT_EQ(receiver->stop(), 0);

    // Without "--port" the recorded port is tried first.
    busy.reset();
    const std::uint16_t recorded = freeLoopbackPort();
    fs::writeFileAtomic(root / "port", std::to_string(recorded));
    receiver = start({"--verbose"});
    EXPECT_EQ(receiver->port(), recorded);
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(ReceiverE2E, SignalsStopTheReceiverAndRemoveItsSocket)
{
    for (int signal : {SIGTERM, SIGINT}) {
        auto receiver = start();
        EXPECT_TRUE(std::filesystem::is_socket(socketPath()));
        EXPECT_EQ(modeOf(socketPath()), 0600u);
        EXPECT_EQ(modeOf(root / "transport-key"), 0600u);
        EXPECT_EQ(modeOf(root / "port"), 0600u);
        EXPECT_EQ(modeOf(root), 0700u);
        EXPECT_EQ(ControlClient(socketPath()).request("ping"), (json{{"pong", true}, {"v", 1}}));

        EXPECT_EQ(receiver->stop(signal), 0) << signal;
        EXPECT_FALSE(std::filesystem::exists(socketPath())) << signal;
        EXPECT_NE(logText().find("收到信号 " + std::to_string(signal) + ",退出"),
                  std::string::npos);
    }
}

// Uploads come faster than the roster saves a sync time alone; a clean stop saves what it held
// back, so that after a restart the status shows the last upload's time.
TEST_F(ReceiverE2E, TheLastSyncTimeSurvivesACleanStop)
{
    std::string token;
    std::string deviceKey;
    for (int signal : {SIGTERM, SIGINT}) {
        auto receiver = start();
        ControlClient control(socketPath());
        TestPhone phone(httpTransport(receiver->port()));
        if (token.empty()) {
            const std::string macKey =
                *base64url::decode(phone.ping().body["pk"].get<std::string>());
            ASSERT_TRUE(phone.pairWithKey(macKey, control.request("session.show")["key"]).reply);
            token = phone.token;
            deviceKey = phone.deviceKey;
        }
        phone.token = token;
        phone.deviceKey = deviceKey;
        auto lastSync = [&] { return control.request("status")["members"][0]["last_sync_at"]; };

        ASSERT_EQ(phone.upload(TestPhone::stepBatch(10, "2024-05-01")).status, 200);
        const json first = lastSync();
        ASSERT_EQ(phone.upload(TestPhone::stepBatch(10, "2024-05-02")).status, 200);
        const json second = lastSync();
        EXPECT_GT(second.get<double>(), first.get<double>());

        EXPECT_EQ(receiver->stop(signal), 0);
        receiver = start();
        EXPECT_EQ(ControlClient(socketPath()).request("status")["members"][0]["last_sync_at"],
                  second)
            << signal;
        EXPECT_EQ(receiver->stop(), 0);
    }
}

TEST_F(ReceiverE2E, SecondReceiverOnTheSameDataRootLeavesTheFirstAlone)
{
    auto first = start();
    const std::string portText = fs::readFile(root / "port");
    const ino_t socketInode = inodeOf(socketPath());
    const auto portWritten = std::filesystem::last_write_time(root / "port");

    const ProcessResult second = run({"serve", "--data-root", root.string(), "--no-ui", "--port",
                                      std::to_string(freeLoopbackPort())});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(logText().find("已有一份接收服务在跑,本次退出:"), std::string::npos);
    EXPECT_EQ(inodeOf(socketPath()), socketInode);
    EXPECT_EQ(fs::readFile(root / "port"), portText);
    EXPECT_EQ(std::filesystem::last_write_time(root / "port"), portWritten);
    EXPECT_EQ(ControlClient(socketPath()).request("ping")["pong"], true);
    EXPECT_EQ(exchange(first->port(), getPing()).status, 200);
    EXPECT_EQ(first->stop(), 0);
}

TEST_F(ReceiverE2E, ExitStatusesOfTheCommandLine)
{
    std::filesystem::create_directories(dir / "broken");
    fs::writeFileAtomic(dir / "broken" / "members.json", "{not json");
    fs::writeFileAtomic(dir / "file", "x");
    const std::string port = std::to_string(freeLoopbackPort());

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string stream; // "out" or "err"
        std::string starts;
        std::string contains = {};
    };
    const std::vector<Case> cases = {
        {{"-h"}, 0, "out", "cindervale-receiver —— Cindervale 的接收服务\n"},
        {{"--port", "70000"}, 2, "err", "端口不对:70000\n"},
        {{"ctl"}, 2, "err", "ctl 后面要跟命令名\n"},
        {{"ctl", "member.rename", "name"}, 2, "err", "不认识的参数:name\n"},
        {{"import-zip", "a.zip"},
         2,
         "err",
         "用法:import-zip <zip> --db <库路径> [--with-routes]\n"},
        {{"import-zip", "--db", "x"},
         2,
         "err",
         "用法:import-zip <zip> --db <库路径> [--with-routes]\n"},
        {{"status", "--data-root", root.string()},
         1,
         "err",
         "接收服务没有运行(连不上 " + socketPath() + ")\n"},
        {{"events", "--data-root", root.string()},
         1,
         "err",
         "接收服务没有运行(连不上 " + socketPath() + ")\n"},
        // Error lines reach standard error even when it is not a terminal.
        {{"serve", "--data-root", (dir / "broken").string(), "--no-ui", "--port", port},
         1,
         "err",
         "",
         "名册解析失败"},
        {{"--data-root", (dir / "file" / "root").string(), "--no-ui", "--port", port},
         1,
         "err",
         "",
         "数据目录不可用(盘没挂载?):"},
    };
    for (const Case &c : cases) {
        const ProcessResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args.front() << ": " << result.err;
        const std::string &text = c.stream == "out" ? result.out : result.err;
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.args.front() << ": " << text;
        EXPECT_NE(text.find(c.contains), std::string::npos) << c.args.front() << ": " << text;
    }
}

TEST_F(ReceiverE2E, PhonePairsAndUploadsThroughTheRealReceiver)
{
    std::optional<Subscription> events;
    auto receiver = start();
    events.emplace(socketPath());
    ASSERT_TRUE(events->waitUntilSubscribed(socketPath()));

    ControlClient control(socketPath());
    const json session = control.request("session.show");
    TestPhone phone(httpTransport(receiver->port()));
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    auto pairing = phone.pairWithKey(macKey, session["key"]);
    ASSERT_TRUE(pairing.reply) << pairing.body.dump();
    const std::string suffix = ":" + std::to_string(receiver->port()) + "/ingest";
    const std::string ingest = (*pairing.reply)["ingest"];
    EXPECT_EQ(ingest.substr(ingest.size() - suffix.size()), suffix);
    const json status = control.request("status");
    ASSERT_EQ(status["members"].size(), 1u);
    EXPECT_EQ(status["members"][0]["id"], (*pairing.reply)["person_id"]);
    EXPECT_EQ(phone.ping().body["persons"], 1);

    // The new session is announced before the pairing itself.
    const auto seen = events->waitFor("paired");
    std::vector<std::string> tail;
    for (const ControlEvent &event : seen)
        tail.push_back(event.name);
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 2, tail.end()),
              (std::vector<std::string>{"session.rotated", "paired"}));
    EXPECT_NE(seen[seen.size() - 2].data["sid"], session["sid"]);

    const json batch = TestPhone::stepBatch(1000);
    auto stored = phone.upload(batch);
    EXPECT_EQ(stored.status, 200);
    EXPECT_TRUE(stored.sealed);
    EXPECT_EQ(stored.reply["records_new"], 1000);
    auto again = phone.upload(batch);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.reply["records_new"], 0);
    EXPECT_EQ(again.reply["records_dup"], 1000);
    const auto after = events->waitFor("ingested");
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                            [](const ControlEvent &event) { return event.name == "ingested"; }));

    // The command-line client reaches the same receiver.
    // Everything after the first "=" is the value.
    const ProcessResult renamed =
        run({"ctl", "member.rename", "--data-root", root.string(),
             "id=" + (*pairing.reply)["person_id"].get<std::string>(), "name=妈=妈"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_NE(renamed.out.find("\"name\": \"妈=妈\""), std::string::npos) << renamed.out;
    const ProcessResult printed = run({"status", "--data-root", root.string()});
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_EQ(json::parse(printed.out)["members"][0]["name"], "妈=妈");
    // A command the receiver does not know: its own error text.
    const ProcessResult unknown = run({"ctl", "member.bogus", "--data-root", root.string()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "不认识的命令:member.bogus\n");
    EXPECT_EQ(unknown.out, "");

    EXPECT_EQ(receiver->stop(), 0);
}

// A phone formatter without a fixed locale writes stamps in the digits of the phone's language:
// days are cut by characters, and every command and event goes on answering.
TEST_F(ReceiverE2E, StampsInOtherDigitsLeaveEveryCommandAndEventAnswering)
{
    std::optional<Subscription> events;
    auto receiver = start();
    events.emplace(socketPath());
    ASSERT_TRUE(events->waitUntilSubscribed(socketPath()));
    ControlClient control(socketPath());
    TestPhone phone(httpTransport(receiver->port()));
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    auto pairing = phone.pairWithKey(macKey, control.request("session.show")["key"]);
    ASSERT_TRUE(pairing.reply) << pairing.body.dump();
    const std::string id = (*pairing.reply)["person_id"];

    const std::string arabic = "٢٠٢٤-٠٦-٠١ ١٠:٠٠:٠٠ +0300";
    const std::string devanagari = "२०२४-०६-०२ ०७:३०:०० +0530";
    const std::string mixed = "2024-06-0٣ 08:00:00 +0300"; // the tenth character is not ASCII
    const std::string arabicDay = "٢٠٢٤-٠٦-٠١";
    const std::string devanagariDay = "२०२४-०६-०२";
    const std::string mixedDay = "2024-06-0٣";
    auto record = [](const std::string &type, const std::string &start, double num) {
        return json{{"type", "HKQuantityTypeIdentifier" + type},
                    {"source", "Watch"},
                    {"start", start},
                    {"end", start},
                    {"value", std::to_string(num)},
                    {"num", num}};
    };
    auto workout = [](const std::string &type, const std::string &start) {
        return json{
            {"activity_type", type}, {"start", start}, {"end", start}, {"duration_min", 30}};
    };
    const json batch = {
        {"device_id", "phone"},
        {"records",
         {record("HeartRate", arabic, 72), record("HeartRate", devanagari, 70),
          record("BodyMass", "2024-06-03 08:00:00 +0000", 61.5)}},
        {"workouts", {workout("Running", arabic), workout("Walking", mixed)}},
        {"ecg",
         {{{"recorded_at", arabic}, {"sample_rate_hz", 512}, {"samples", {1.5, -2.5, 3.0}}}}},
        {"routes",
         {{{"name", "Run"},
           {"points",
            {{{"time", "٢٠٢٤-٠٦-٠١T٠٧:٠٠:٠٠Z"}, {"lat", 31.2304}, {"lon", 121.4737}},
             {{"time", "٢٠٢٤-٠٦-٠١T٠٧:٠١:٠٠Z"}, {"lat", 31.2404}, {"lon", 121.4737}}}}}}}};
    const auto stored = phone.upload(batch);
    ASSERT_EQ(stored.status, 200) << stored.reply;
    EXPECT_EQ(stored.reply["records_new"], 3);

    const auto seen =
        events->waitUntil([](const ControlEvent &event) { return event.name == "ingested"; },
                          std::chrono::seconds(60));
    const auto ingested = std::find_if(seen.begin(), seen.end(), [](const ControlEvent &event) {
        return event.name == "ingested";
    });
    if (ingested != seen.end()) {
        const json transfer = ingested->data["transfer"];
        EXPECT_EQ(transfer["day_from"], "2024-06-03");
        EXPECT_EQ(transfer["day_to"], devanagariDay);
        EXPECT_EQ(transfer["latest_stamp"], devanagari);
    }

    // Each command on its own, so that one failing hides none of the others.
    auto answer = [&control](const std::string &cmd, const json &args) {
        try {
            return control.request(cmd, args);
        } catch (const std::exception &e) {
            ADD_FAILURE() << cmd << " " << args << ": " << e.what();
            return json::object();
        }
    };
    EXPECT_EQ(answer("member.overview", {{"id", id}})["transfer"]["day_to"], devanagariDay);
    json routes = answer("member.series", {{"id", id}, {"key", "routes"}});
    EXPECT_EQ(routes["points"].size(), 1u) << routes.dump();
    EXPECT_EQ(routes["points"][0]["day"], arabicDay);
    EXPECT_EQ(routes["points"][0]["n"], 1);
    json workouts = answer("member.series", {{"id", id}, {"key", "workouts"}});
    EXPECT_EQ(workouts["points"][0]["day"], mixedDay) << workouts.dump();
    EXPECT_EQ(workouts["points"][1]["day"], arabicDay) << workouts.dump();
    // Days compare as texts: only the day that sorts among calendar days is listed.
    json listed = answer("member.workouts", {{"id", id}});
    EXPECT_EQ(listed["workouts"][0]["start"], mixed) << listed.dump();
    // A metric whose last day is no calendar day has no card; the others still come.
    json cards = answer("member.cards", {{"id", id}});
    json days = json::object();
    for (const json &card : cards["cards"])
        days[card["key"].get<std::string>()] = card["day"];
    EXPECT_EQ(days, (json{{"BodyMass", "2024-06-03"}})) << cards.dump();

    // Read again after a restart, from the database alone.
    EXPECT_EQ(receiver->stop(), 0);
    events.reset();
    receiver = start();
    EXPECT_EQ(ControlClient(socketPath()).request("member.series", {{"id", id}, {"key", "routes"}}),
              routes);
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(ReceiverE2E, InviteOnTheTerminalFollowsEveryNewSession)
{
    auto receiver = start({"--port", std::to_string(freeLoopbackPort()), "--show-qr"});
    ControlClient control(socketPath());
    const json first = control.request("session.show");
    // Output is line-buffered, so the invite is there while the receiver runs.
    const std::string printed = receiver->out();
    EXPECT_NE(printed.find("██"), std::string::npos);
    EXPECT_NE(printed.find("[i] 配对链接: " + first["url"].get<std::string>() + "\n"),
              std::string::npos);
    EXPECT_NE(printed.find("[i] 6 位配对码: " + first["code"].get<std::string>() +
                           "   (相机不可用时在 app 里手输)\n"),
              std::string::npos);
    const std::string png = fs::readFile(root / "pair.png");
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_NE(logText().find("成员:(还没有)"), std::string::npos);
    EXPECT_NE(logText().find(":" + std::to_string(receiver->port()) + "  Bonjour=health-"),
              std::string::npos);

    const json second = control.request("session.new");
    const std::string after = receiver->out().substr(printed.size());
    EXPECT_EQ(after.rfind("\n[i] 换新码:\n", 0), 0u) << after;
    EXPECT_NE(after.find("[i] 6 位配对码: " + second["code"].get<std::string>()),
              std::string::npos);
    EXPECT_NE(fs::readFile(root / "pair.png"), png);
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(ReceiverE2E, NoFreePortEndsTheStartAndRemovesTheSocket)
{
    // Ten consecutive ports held by this test.
    std::vector<UniqueFd> held;
    std::uint16_t first = 0;
    for (int attempt = 0; attempt < 20 && held.size() < 10; ++attempt) {
        held.clear();
        first = freeLoopbackPort();
        for (int i = 0; i < 10 && first + i <= 65535; ++i) {
            UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(first + i));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
                ::listen(fd.get(), 1) != 0)
                break;
            held.push_back(std::move(fd));
        }
    }
    ASSERT_EQ(held.size(), 10u);

    const ProcessResult result =
        run({"serve", "--data-root", root.string(), "--no-ui", "--port", std::to_string(first)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("起不来:端口 " + std::to_string(first + 9) + " 被占用"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
    EXPECT_FALSE(std::filesystem::exists(root / "port"));
}

TEST_F(ReceiverE2E, EventsSubcommandPrintsEventsUntilTheReceiverStops)
{
    auto receiver = start();
    RunningProcess watcher({receiverBinary, "events", "--data-root", root.string()});
    // The watcher subscribes at some point; new sessions keep coming until it has printed one.
    EXPECT_TRUE(eventually([&] {
        ControlClient(socketPath()).request("session.new");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return watcher.out().find("[session.rotated]") != std::string::npos;
    }));
    EXPECT_EQ(receiver->stop(), 0);
    const ProcessResult watched = watcher.wait();
    EXPECT_EQ(watched.exitCode, 1);
    EXPECT_EQ(watched.err, "控制通道读写失败:服务端关闭了连接\n");
    EXPECT_NE(watched.out.find("[session.rotated] {\n  \"intent\": \"first\",\n  \"sid\": "),
              std::string::npos)
        << watched.out;
}

namespace
{

// Pairs a phone, which makes the receiver's one member; its id.
std::string pairMember(const std::string &socket, std::uint16_t port)
{
    const json session = ControlClient(socket).request("session.show");
    TestPhone phone(httpTransport(port));
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    auto pairing = phone.pairWithKey(macKey, session["key"]);
    EXPECT_TRUE(pairing.reply) << pairing.body.dump();
    return pairing.reply ? (*pairing.reply)["person_id"].get<std::string>() : std::string();
}

std::int64_t scalar(sqlite::Db &db, const std::string &sql)
{
    sqlite::Stmt stmt(db, sql);
    return stmt.step() ? stmt.integer(0) : -1;
}

std::vector<json> progressOf(const std::vector<ControlEvent> &events)
{
    std::vector<json> out;
    for (const ControlEvent &event : events)
        if (event.name == "import.progress")
            out.push_back(event.data);
    return out;
}

bool finalStage(const ControlEvent &event, const std::string &stage)
{
    return event.name == "import.progress" && event.data["stage"] == stage;
}

// Every row of the database, rowids included.
std::map<std::string, std::vector<std::string>> rowsOf(const std::string &dbPath)
{
    sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    return everyRow(db, true);
}

// Stages the archive in the data root and starts its import for the member as soon as the slot
// is free, which it is right after the previous import's last status.
void startImport(const std::filesystem::path &root, const std::string &id, const std::string &file,
                 const std::string &bytes)
{
    std::filesystem::create_directories(root / "imports");
    fs::writeFileAtomic(root / "imports" / file, bytes);
    ControlClient control(ControlProtocol::socketPath(root.string()));
    EXPECT_TRUE(eventually([&] {
        return messageOf([&] {
                   control.request("import.start",
                                   {{"id", id}, {"path", (root / "imports" / file).string()}});
               }) == "no failure";
    }));
}

// ... and waits for its last status.
json importAndWait(const std::filesystem::path &root, Subscription &events, const std::string &id,
                   const std::string &file, const std::string &bytes)
{
    startImport(root, id, file, bytes);
    const auto seen = events.waitUntil([&](const ControlEvent &e) {
        return e.name == "import.progress" && e.data["file"] == file &&
               (e.data["stage"] == "failed" || e.data["stage"] == "done");
    });
    return progressOf(seen).back();
}

const std::string exportXmlName = "apple_health_export/export.xml";
const std::string exportEcgName = "apple_health_export/electrocardiograms/ecg_2024-01-24.csv";

// A sound export of `records` step records and two workouts whose recording's checksum is wrong:
// every batch of records is stored before the reader reaches it and the import fails.
std::string exportFailingAtItsEnd(int records)
{
    ZipWriter w;
    w.add(exportXmlName, exportXML(records, 2));
    w.add(exportEcgName, fs::readFile(realFixture("ecg/dynamic_ecg_ecg_2024-01-24.csv")));
    std::string bytes = w.bytes();
    ZipWriter::breakChecksum(bytes, exportEcgName);
    return bytes;
}

// Pairs the receiver's one member, subscribes to the events and imports a small export for the
// member; its id and database, once the import's ledger row is there.
std::pair<std::string, std::string> memberWithAnImport(const std::filesystem::path &root,
                                                       std::uint16_t port,
                                                       std::optional<Subscription> &events)
{
    const std::string socket = ControlProtocol::socketPath(root.string());
    const std::string id = pairMember(socket, port);
    events.emplace(socket);
    EXPECT_TRUE(events->waitUntilSubscribed(socket));
    ZipWriter earlier;
    earlier.add(exportXmlName, exportXML(500, 1));
    importAndWait(root, *events, id, "earlier.zip", earlier.bytes());
    const std::string dbPath = ControlClient(socket).request("status")["members"][0]["db_path"];
    EXPECT_TRUE(eventually([&] { return rowsOf(dbPath)["imports"].size() == 1; }));
    return {id, dbPath};
}

// The state of the database's last run, or the empty text when it has none.
std::string lastRunState(sqlite::Db &db)
{
    sqlite::Stmt stmt(db, "SELECT state FROM import_runs ORDER BY id DESC LIMIT 1");
    return stmt.step() ? std::string(stmt.text(0)) : std::string();
}

std::string lastRunState(const std::string &dbPath)
{
    sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    return lastRunState(db);
}

// The states of the process's threads; threads that end meanwhile are left out.
std::string threadStates(pid_t pid)
{
    std::string states;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec))
        if (const char state = procState(it->path() / "stat"))
            states += state;
    return states;
}

// Whether every live thread of the process has stopped on SIGSTOP.
bool stopped(pid_t pid)
{
    const std::string states = threadStates(pid);
    return states.find('T') != std::string::npos &&
           states.find_first_not_of("TZX") == std::string::npos;
}

// Freezes the receiver once the database's last run is in `state` and, with `betweenWrites`, the
// receiver holds no write of it open: another process then meets that run open, its process
// alive, and the database free to write. The state is watched without stopping the process,
// often, since a short take-back is over within a few looks; false once the process has ended.
bool freezeIn(pid_t receiver, const std::string &dbPath, const std::string &state,
              bool betweenWrites = true)
{
    sqlite::Db watch(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < deadline && !processEnded(receiver)) {
        try {
            if (lastRunState(watch) != state) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
        } catch (const std::exception &) {
            continue; // the database busy for a moment
        }
        ::kill(receiver, SIGSTOP);
        while (!stopped(receiver) && !processEnded(receiver))
            std::this_thread::yield();
        try {
            if (!processEnded(receiver) && lastRunState(watch) == state) {
                if (betweenWrites) {
                    sqlite::Db db(dbPath, 2 /* SQLITE_OPEN_READWRITE */,
                                  std::chrono::milliseconds(0));
                    db.exec("BEGIN IMMEDIATE");
                    db.exec("ROLLBACK");
                }
                return true;
            }
        } catch (const std::exception &) {
            // caught in the middle of a write: look again
        }
        ::kill(receiver, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Waits until an import's first batch of 20,000 records is in the database. The records are
// counted often, not through the progress events, which come at most twice a second: a release
// build imports the rest before the next event.
bool firstBatchIn(const std::string &dbPath)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            sqlite::Db watch(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
            while (std::chrono::steady_clock::now() < deadline) {
                if (scalar(watch, "SELECT COUNT(*) FROM records") >= 20000)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const std::exception &) {
            // not made yet, or busy for a moment
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return false;
}

// The metric keys and source names whose counters disagree with the records.
std::int64_t countersOff(const std::string &dbPath)
{
    sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    struct Counter
    {
        std::string table, column, key; // the key: the column as the counter reads it
    };
    std::int64_t off = 0;
    for (const Counter &c : {Counter{"stat_types", "type", "type"},
                             Counter{"stat_sources", "source_name", "COALESCE(source_name, '')"}}) {
        off += scalar(db, "SELECT COUNT(*) FROM (SELECT " + c.key +
                              " AS k, COUNT(*) AS n FROM records GROUP BY 1) r LEFT JOIN " +
                              c.table + " s ON s." + c.column + " = r.k WHERE s.n IS NOT r.n");
        off += scalar(db, "SELECT COUNT(*) FROM " + c.table +
                              " s WHERE NOT EXISTS (SELECT 1 FROM records WHERE " + c.key +
                              " = s." + c.column + ")");
    }
    return off;
}
} // namespace

TEST_F(ReceiverE2E, ImportInspectStartProgressSecondStartCancel)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const std::string id = pairMember(socketPath(), receiver->port());
    events.emplace(socketPath());
    ASSERT_TRUE(events->waitUntilSubscribed(socketPath()));

    std::filesystem::create_directories(root / "imports");
    const auto staged = root / "imports" / "导出.zip";
    ZipWriter w;
    w.add("apple_health_export/导出.xml", exportXML(100000, 2));
    w.write(staged);
    ControlClient control(socketPath());

    const json preview = control.request("import.inspect", {{"id", id}, {"path", staged.string()}});
    EXPECT_EQ(preview["file"], "导出.zip");
    EXPECT_EQ(preview["export_date"], "2024-06-01 10:00:00 +0800");
    EXPECT_EQ(preview["sample_sources"], json::array({"Phone"}));
    EXPECT_EQ(preview["est_records"], preview["xml_bytes"].get<std::int64_t>() / 426);
    EXPECT_GT(preview["disk_free_bytes"].get<std::int64_t>(), 0);

    EXPECT_EQ(control.request("import.start", {{"id", id}, {"path", staged.string()}}),
              json({{"started", true}}));
    const std::string again = messageOf([&] {
        control.request("import.start", {{"id", id}, {"path", staged.string()}});
    });
    EXPECT_EQ(again, "这个成员正在导入中");
    // While it runs the member cannot be deleted and the receiver is busy.
    EXPECT_NE(messageOf([&] {
                  control.request("member.delete", {{"id", id}});
              }).find("」导入文件,导入完成或取消后再删"),
              std::string::npos);
    EXPECT_EQ(control.request("status")["busy"], true);

    const std::string dbPath = control.request("status")["members"][0]["db_path"];
    ASSERT_TRUE(firstBatchIn(dbPath));
    EXPECT_EQ(control.request("import.cancel", {{"id", id}}), json({{"cancelled", true}}));
    const auto seen =
        events->waitUntil([](const ControlEvent &e) { return finalStage(e, "cancelled"); });
    const std::vector<json> progress = progressOf(seen);
    ASSERT_FALSE(progress.empty());
    const json &last = progress.back();
    EXPECT_EQ(last["stage"], "cancelled");
    EXPECT_EQ(last["person_id"], id);
    EXPECT_TRUE(last.contains("finished_at"));
    EXPECT_EQ(progress.front()["stage"], "records");
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i]["stage"], "records");
        EXPECT_GE(progress[i]["bytes_done"], progress[i - 1]["bytes_done"]);
        EXPECT_GE(progress[i]["records_new"], progress[i - 1]["records_new"]);
    }
    const std::int64_t stored = last["records_new"];
    EXPECT_EQ(stored % 20000, 0);
    EXPECT_LT(stored, 100000);

    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(staged); }));
    EXPECT_EQ(receiver->stop(), 0);
    sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM records"), stored);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM imports WHERE source_file = '导出.zip'"), 0);
    events.reset();
}

TEST_F(ReceiverE2E, ImportCompletesOrIsRefusedAndOnlyStagedArchivesAreRemoved)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const std::string id = pairMember(socketPath(), receiver->port());
    events.emplace(socketPath());
    ASSERT_TRUE(events->waitUntilSubscribed(socketPath()));
    ControlClient control(socketPath());
    std::filesystem::create_directories(root / "imports");

    // Cut short: refused at the start, nothing stored, the file left where it is.
    ZipWriter w;
    w.add("apple_health_export/export.xml", exportXML(3000, 1));
    const std::string bytes = w.bytes();
    fs::writeFileAtomic(root / "imports" / "cut.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(messageOf([&] {
                  control.request("import.start",
                                  {{"id", id}, {"path", (root / "imports" / "cut.zip").string()}});
              }),
              "不是 zip 文件(找不到目录结尾)");
    EXPECT_TRUE(std::filesystem::exists(root / "imports" / "cut.zip"));
    EXPECT_EQ(control.request("import.cancel", {{"id", id}}), json({{"cancelled", false}}));

    // A path that only spells the staging folder: imported, but never deleted.
    fs::writeFileAtomic(dir / "outside.zip", bytes);
    const std::string sneaky = (root / "imports" / ".." / ".." / "outside.zip").string();
    EXPECT_EQ(control.request("import.start", {{"id", id}, {"path", sneaky}, {"routes", "false"}}),
              json({{"started", true}}));
    auto seen = events->waitUntil([](const ControlEvent &e) { return finalStage(e, "done"); });
    EXPECT_TRUE(std::filesystem::exists(dir / "outside.zip"));

    // The second completed import of the same data adds nothing but a ledger row. The slot is
    // free once the runner has published its last status.
    EXPECT_TRUE(eventually([&] { return control.request("status")["busy"] == false; }));
    // Staged the app's way, in a subfolder of its own.
    const auto again = root / "imports" / "staged-1" / "again.zip";
    std::filesystem::create_directories(again.parent_path());
    fs::writeFileAtomic(again, bytes);
    EXPECT_EQ(control.request("import.start", {{"id", id}, {"path", again.string()}}),
              json({{"started", true}}));
    seen = events->waitUntil([](const ControlEvent &e) {
        return finalStage(e, "done") && e.data["file"] == "again.zip";
    });
    std::vector<json> done;
    for (const json &p : progressOf(seen))
        if (p["stage"] == "done")
            done.push_back(p);
    // A completed import reports done twice: from the importer, then after the ledger row.
    ASSERT_GE(done.size(), 3u);
    EXPECT_EQ(done[0]["file"], "outside.zip");
    EXPECT_EQ(done[1]["file"], "outside.zip");
    EXPECT_EQ(done[0]["records_new"], 3000);
    EXPECT_EQ(done[0]["workouts_new"], 1);
    EXPECT_EQ(done.back()["records_new"], 0);
    EXPECT_EQ(done.back()["records_seen"], 3000);
    // The staged file goes right after the last status, with its emptied subfolder.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(again.parent_path()); }));
    EXPECT_TRUE(std::filesystem::exists(root / "imports"));

    const json overview = control.request("status");
    const std::string dbPath = overview["members"][0]["db_path"];
    EXPECT_EQ(receiver->stop(), 0);
    sqlite::Db db(dbPath, 1, std::chrono::milliseconds(1000));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM records"), 3000);
    EXPECT_EQ(
        scalar(db,
               "SELECT COUNT(*) FROM imports WHERE source_file IN ('outside.zip', 'again.zip')"),
        2);
    events.reset();
}

TEST_F(ReceiverE2E, ADamagedArchiveFailsTheImportAndTakesBackWhatItStored)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const auto [id, dbPath] = memberWithAnImport(root, receiver->port(), events);
    auto rows = [&] { return rowsOf(dbPath); };
    const auto before = rows();

    const json failed =
        importAndWait(root, *events, id, "damaged.zip", exportFailingAtItsEnd(25000));
    EXPECT_EQ(failed["stage"], "failed");
    EXPECT_EQ(failed["error"], "zip 条目校验和不符(文件损坏?):" + exportEcgName);
    EXPECT_EQ(failed["records_new"], 0);
    EXPECT_EQ(failed["records_seen"], 25000);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(receiver->stop(), 0);
    events.reset();
}

TEST_F(ReceiverE2E, ATakeBackCutShortByAKillIsFinishedBesideThePhonesAfterTheNextStart)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const auto [id, dbPath] = memberWithAnImport(root, receiver->port(), events);
    auto rows = [&] { return rowsOf(dbPath); };
    const auto before = rows();

    // Three batches of records stored, then the failure: the receiver is frozen as soon as it is
    // seen taking them back, and killed there.
    startImport(root, id, "damaged.zip", exportFailingAtItsEnd(60000));
    ASSERT_TRUE(freezeIn(receiver->pid(), dbPath, "undoing", false))
        << "the take-back was never seen under way";
    EXPECT_EQ(receiver->stop(SIGKILL), -1);
    events.reset();
    EXPECT_EQ(lastRunState(dbPath), "undoing");

    // Started again and asked nothing: it serves at once, and the take-back is finished.
    receiver = start();
    EXPECT_EQ(exchange(receiver->port(), getPing()).status, 200);
    EXPECT_TRUE(eventually([&] { return rows() == before; }));
    EXPECT_EQ(countersOff(dbPath), 0);
    EXPECT_TRUE(eventually(
        [&] { return logText().find("上次没撤回完的导入已撤回:" + dbPath) != std::string::npos; }));
    EXPECT_EQ(receiver->stop(), 0);
}

// An import-zip killed while it takes a failed import back, beside a receiver that has the
// member's database open already: the receiver finishes the take-back on its own, even while the
// killed process's parent (this test) has not collected it yet.
TEST_F(ReceiverE2E, AnImportZipKilledInItsTakeBackIsFinishedByTheRunningReceiver)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const auto [id, dbPath] = memberWithAnImport(root, receiver->port(), events);
    const auto before = rowsOf(dbPath);

    fs::writeFileAtomic(dir / "damaged.zip", exportFailingAtItsEnd(60000));
    RunningProcess offline(
        {receiverBinary, "import-zip", (dir / "damaged.zip").string(), "--db", dbPath});
    ASSERT_TRUE(freezeIn(offline.pid(), dbPath, "undoing", false));
    ::kill(offline.pid(), SIGKILL);
    while (procState("/proc/" + std::to_string(offline.pid()) + "/stat") != 'Z')
        std::this_thread::yield();
    EXPECT_EQ(lastRunState(dbPath), "undoing");

    // Not collected, it is still a process with its id and start time: a zombie, gone all the
    // same.
    EXPECT_TRUE(eventually([&] { return rowsOf(dbPath) == before; }, std::chrono::seconds(60)));
    EXPECT_EQ(countersOff(dbPath), 0);
    EXPECT_EQ(procState("/proc/" + std::to_string(offline.pid()) + "/stat"), 'Z');
    EXPECT_EQ(offline.wait().exitCode, -1);
    EXPECT_EQ(receiver->stop(), 0);
    events.reset();
}

// Ctrl-C or SIGTERM stops import-zip as a clean stop stops the receiver: an import keeps its
// whole batches and a take-back is finished, and no run stays open.
TEST_F(ReceiverE2E, ImportZipStoppedBySignalLeavesNothingOpen)
{
    const std::string dbPath = (dir / "member.sqlite").string();
    auto offline = [&](const std::string &file) {
        return std::make_unique<RunningProcess>(std::vector<std::string>{
            receiverBinary, "import-zip", (dir / file).string(), "--db", dbPath});
    };
    auto openRuns = [&] {
        sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
        return scalar(db, "SELECT COUNT(*) FROM import_runs WHERE state IN ('running', 'undoing')");
    };
    ZipWriter earlier;
    earlier.add(exportXmlName, exportXML(500, 1));
    earlier.write(dir / "earlier.zip");
    ASSERT_EQ(offline("earlier.zip")->wait().exitCode, 0);

    // Ctrl-C while it imports: its whole batches stay and it says so.
    ZipWriter big;
    big.add(exportXmlName, exportXML(100000, 2));
    big.write(dir / "big.zip");
    auto importing = offline("big.zip");
    ASSERT_TRUE(freezeIn(importing->pid(), dbPath, "running"));
    ::kill(importing->pid(), SIGINT);
    ::kill(importing->pid(), SIGCONT);
    const ProcessResult cancelled = importing->wait();
    EXPECT_EQ(cancelled.exitCode, 128 + SIGINT) << cancelled.err;
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(cancelled.err, kept,
                                  std::regex("收到信号 2,导入已停止:读 \\d+ 条,已写入的保留\\(新增 "
                                             "(\\d+),")))
        << cancelled.err;
    {
        sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM records"), 500 + std::stoll(kept[1]));
        EXPECT_LT(scalar(db, "SELECT COUNT(*) FROM records"), 100000);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM imports WHERE source_file = 'big.zip'"), 0);
    }
    EXPECT_EQ(lastRunState(dbPath), "cancelled");
    EXPECT_EQ(openRuns(), 0);
    EXPECT_EQ(countersOff(dbPath), 0);

    // SIGTERM while it takes a failed import back: the take-back is finished first.
    const auto before = rowsOf(dbPath);
    fs::writeFileAtomic(dir / "damaged.zip", exportFailingAtItsEnd(60000));
    auto failing = offline("damaged.zip");
    ASSERT_TRUE(freezeIn(failing->pid(), dbPath, "undoing", false));
    ::kill(failing->pid(), SIGTERM);
    ::kill(failing->pid(), SIGCONT);
    const ProcessResult failed = failing->wait();
    EXPECT_EQ(failed.exitCode, 1);
    // Each on a line of its own, after the progress line that stood.
    EXPECT_NE(failed.err.find("\n收到信号 15,先把失败的导入撤回完再退出(最多 60 秒)\n"),
              std::string::npos)
        << failed.err;
    EXPECT_TRUE(
        failed.err.ends_with("\n导入失败:zip 条目校验和不符(文件损坏?):" + exportEcgName + "\n"))
        << failed.err;
    EXPECT_EQ(rowsOf(dbPath), before);
    EXPECT_EQ(openRuns(), 0);
    EXPECT_EQ(countersOff(dbPath), 0);

    // Ctrl-C once every row is stored, the closing line not yet written (its pipe full): nothing
    // is left to stop, and the import ends as a finished one.
    const auto pipe = dir / "stdout";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const UniqueFd reader(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::size_t filled = 0;
    {
        const UniqueFd filler(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        const std::string block(4096, '.');
        for (ssize_t n; (n = ::write(filler.get(), block.data(), block.size())) > 0;)
            filled += static_cast<std::size_t>(n);
    }
    ZipWriter later;
    later.add(exportXmlName, exportXML(700, 1));
    later.write(dir / "later.zip");
    RunningProcess finishing(
        {receiverBinary, "import-zip", (dir / "later.zip").string(), "--db", dbPath}, pipe);
    ASSERT_TRUE(waitUntilBlockedIn(finishing.pid(), finishing.pid(), SYS_write, 1));
    EXPECT_EQ(lastRunState(dbPath), "done");
    ::kill(finishing.pid(), SIGINT);
    ::fcntl(reader.get(), F_SETFL, 0);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(reader.get(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    const ProcessResult finished = finishing.wait();
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    ASSERT_GE(out.size(), filled);
    EXPECT_TRUE(std::regex_match(out.substr(filled),
                                 std::regex("\n完成 \\d+s:读 700 条,新增 \\d+,训练 \\+\\d+,圆环 "
                                            "\\+\\d+,心电 \\+0,轨迹 \\+0\n")))
        << out.substr(filled);
    EXPECT_EQ(lastRunState(dbPath), "done");
    EXPECT_EQ(openRuns(), 0);
}

// Two writers of one member's database, the receiver and the command line: while the receiver's
// import runs, the offline import is refused, and while another process's import runs or is being
// taken back, both the offline import and the receiver's are. Taken back, the failed import leaves
// what was there; the sound one, once it may, brings every record.
TEST_F(ReceiverE2E, AnImportIsRefusedWhileAnotherProcessImportsOrTakesBackAndNothingIsLost)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const auto [id, dbPath] = memberWithAnImport(root, receiver->port(), events);
    const std::string memberName =
        ControlClient(socketPath()).request("status")["members"][0]["name"];
    const auto before = rowsOf(dbPath);
    ZipWriter sound;
    sound.add(exportXmlName, exportXML(60000, 2));
    sound.write(dir / "sound.zip");
    auto offline = [&] {
        return run({"import-zip", (dir / "sound.zip").string(), "--db", dbPath});
    };
    auto importing = [](pid_t pid) {
        return "另一个进程(pid " + std::to_string(pid) + ")正在往这个库导入,等它导完再导入";
    };

    // The receiver's import under way, the receiver caught between two of its writes.
    startImport(root, id, "damaged.zip", exportFailingAtItsEnd(60000));
    ASSERT_TRUE(freezeIn(receiver->pid(), dbPath, "running"));
    ProcessResult refused = offline();
    ::kill(receiver->pid(), SIGCONT);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("导入失败:" + importing(receiver->pid())), std::string::npos)
        << refused.err;
    events->waitUntil([](const ControlEvent &e) {
        return finalStage(e, "failed") && e.data["file"] == "damaged.zip";
    });
    EXPECT_EQ(rowsOf(dbPath), before);

    // This process's import, running and then being taken back a step at a time.
    {
        HealthStore other(dbPath, false, nullptr, false);
        const std::int64_t run = other.beginImport();
        other.ingestDetailed(IngestPayload::decode(TestPhone::stepBatch(100, "2023-03-01").dump()),
                             std::nullopt, run);
        const json job = importAndWait(root, *events, id, "sound.zip", sound.bytes());
        EXPECT_EQ(job["stage"], "failed");
        EXPECT_EQ(job["error"], importing(::getpid()));
        // Nor is the member deleted under it, once the receiver's own import has let go.
        EXPECT_TRUE(eventually(
            [&] { return ControlClient(socketPath()).request("status")["busy"] == false; }));
        auto deleteRefusal = [&] {
            return messageOf([&] {
                ControlClient(socketPath()).request("member.delete", {{"id", id}});
            });
        };
        const std::string name = "「" + memberName + "」";
        EXPECT_EQ(deleteRefusal(), "另一个进程(pid " + std::to_string(::getpid()) + ")正在给" +
                                       name + "导入文件,导入完成或取消后再删");
        EXPECT_FALSE(other.undoImportStep(run));
        EXPECT_EQ(deleteRefusal(), "另一个进程(pid " + std::to_string(::getpid()) + ")正在撤回给" +
                                       name + "导入的文件,撤回完再删");
        refused = offline();
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("导入失败:另一个进程(pid " + std::to_string(::getpid()) +
                                   ")正在撤回它往这个库的导入,等它撤回完再导入"),
                  std::string::npos)
            << refused.err;
        while (!other.undoImportStep(run)) {
        }
    }
    EXPECT_EQ(rowsOf(dbPath), before);

    const ProcessResult imported = offline();
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.out.find("新增 59500"), std::string::npos) << imported.out;
    {
        sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM records WHERE type = 'StepCount'"), 60000);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM workouts"), 2);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM import_runs WHERE state IN ('running', "
                             "'undoing')"),
                  0);
    }
    EXPECT_EQ(countersOff(dbPath), 0);
    EXPECT_EQ(receiver->stop(), 0);
    events.reset();
}

// systemd does not start a cleanly stopped receiver again: a take-back under way is finished
// before it exits, so that no reader meets the member half taken back until some next start.
TEST_F(ReceiverE2E, ACleanStopDuringATakeBackFinishesItBeforeTheReceiverExits)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const auto [id, dbPath] = memberWithAnImport(root, receiver->port(), events);
    const auto before = rowsOf(dbPath);

    startImport(root, id, "damaged.zip", exportFailingAtItsEnd(60000));
    ASSERT_TRUE(freezeIn(receiver->pid(), dbPath, "undoing", false));
    ::kill(receiver->pid(), SIGTERM); // waits for the receiver to go on
    EXPECT_EQ(receiver->stop(SIGCONT), 0);
    events.reset();
    EXPECT_EQ(rowsOf(dbPath), before);
    EXPECT_EQ(countersOff(dbPath), 0);
    const std::string log = logText();
    const std::size_t signal = log.find("收到信号 15,退出");
    ASSERT_NE(signal, std::string::npos) << log;
    EXPECT_NE(log.find("正在撤回失败的导入,撤回完再退出", signal), std::string::npos) << log;
    EXPECT_NE(log.find("zip 导入失败,已撤回它写入的 59500 条记录等", signal), std::string::npos)
        << log;
}

TEST_F(ReceiverE2E, KillDuringAnImportLeavesWholeBatchesAndTheNextStartRemovesItsArchive)
{
    std::optional<Subscription> events; // ends after the receiver stops
    auto receiver = start();
    const std::string id = pairMember(socketPath(), receiver->port());
    events.emplace(socketPath());
    ASSERT_TRUE(events->waitUntilSubscribed(socketPath()));
    // staged as the app stages, in a subfolder of its own
    const auto staged = root / "imports" / "staged-k1ll3d" / "export.zip";
    std::filesystem::create_directories(staged.parent_path());
    ZipWriter w;
    w.add("apple_health_export/export.xml", exportXML(100000));
    w.write(staged);
    const auto other = root / "imports" / "not-staged.zip"; // nobody's to clear
    fs::writeFileAtomic(other, "x");
    ControlClient control(socketPath());
    const std::string dbPath = control.request("status")["members"][0]["db_path"];
    control.request("import.start", {{"id", id}, {"path", staged.string()}});
    ASSERT_TRUE(firstBatchIn(dbPath));
    EXPECT_EQ(receiver->stop(SIGKILL), -1);
    events.reset();
    ASSERT_TRUE(std::filesystem::exists(staged)) << "the killed import had no time to remove it";
    const auto stagedBytes = std::filesystem::file_size(staged);

    {
        sqlite::Db db(dbPath, 2 /* SQLITE_OPEN_READWRITE */, std::chrono::milliseconds(1000));
        sqlite::Stmt check(db, "PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok");
        const std::int64_t records = scalar(db, "SELECT COUNT(*) FROM records");
        EXPECT_GE(records, 20000);
        EXPECT_EQ(records % 20000, 0);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM imports WHERE source_file = 'export.zip'"), 0);
    }

    // the next start finds no import reading it: gone, and said so
    receiver = start();
    EXPECT_FALSE(std::filesystem::exists(staged.parent_path()));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_NE(logText().find("i 删掉没有导入在用的暂存文件:" + staged.parent_path().string() + "(" +
                             std::to_string(stagedBytes) + " 字节)"),
              std::string::npos)
        << logText();
    EXPECT_EQ(receiver->stop(), 0);
}

// Someone on the network who saw a phone's uploads go by sends them again: the replies are the
// ones the phone got, and neither the ledger nor the member's back-fill state moves.
TEST_F(ReceiverE2E, ReplayedUploadsLeaveTheLedgerAndTheBackfillAsTheyWere)
{
    auto receiver = start();
    ControlClient control(socketPath());
    TestPhone phone(httpTransport(receiver->port()));
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    ASSERT_TRUE(phone.pairWithKey(macKey, control.request("session.show")["key"]).reply);
    auto sealed = [&](const std::string &day, const std::string &frontier) {
        json batch = TestPhone::stepBatch(100, day);
        batch["backfill"] = {{"done", false}, {"frontier", frontier}};
        return phone.sealBatch(batch);
    };
    const std::string march = sealed("2024-03-01", "2024-03-01");
    const std::string february = sealed("2024-02-01", "2024-02-01");
    const json first = phone.uploadBody(march).reply;
    ASSERT_EQ(phone.uploadBody(february).status, 200);
    const std::string dbPath = control.request("status")["members"][0]["db_path"];
    auto ledgerRows = [&] {
        sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
        return scalar(db, "SELECT COUNT(*) FROM imports");
    };
    auto backfill = [&] {
        return json::parse(fs::readFile(root / "members.json"))["members"][0]["backfill"];
    };
    const std::int64_t rows = ledgerRows();
    const json state = backfill();
    EXPECT_EQ(state["frontier"], "2024-02-01");

    // from another host, as often as it likes
    TestPhone replayer(httpTransport(receiver->port(), "127.0.0.11"));
    replayer.deviceKey = phone.deviceKey;
    replayer.token = phone.token;
    for (int i = 0; i < 3; ++i) {
        auto again = replayer.uploadBody(march);
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.reply, first);
    }
    EXPECT_EQ(ledgerRows(), rows);
    EXPECT_EQ(backfill(), state);
    EXPECT_EQ(receiver->stop(), 0);
}

// A member's first upload that is refused makes no database, also while others make and fill it:
// held at its refusal (its error line goes into a pipe that the test lets fill up), it has made
// nothing; an import-zip into the member's place makes the database and completes, and the phone's
// next upload stores there; let go, the refusal takes nothing away.
TEST_F(ReceiverE2E, ARefusedFirstUploadMakesNoDatabaseWhileOthersMakeAndFillIt)
{
    const auto errors = dir / "errors";
    ASSERT_EQ(::mkfifo(errors.c_str(), 0600), 0);
    const UniqueFd drain(::open(errors.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    auto receiver = std::make_unique<ReceiverProcess>(
        receiverBinary, root,
        std::vector<std::string>{"--port", std::to_string(freeLoopbackPort())}, errors);
    ControlClient control(socketPath());
    TestPhone phone(httpTransport(receiver->port()));
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    ASSERT_TRUE(phone.pairWithKey(macKey, control.request("session.show")["key"]).reply);
    const std::string dbPath = control.request("status")["members"][0]["db_path"];
    std::string broken = TestPhone::stepBatch(1440).dump();
    broken.replace(broken.rfind("\"num\":"), 7, "\"num\":t"); // in its last record
    const std::string body = WireCrypto::sealIngest(broken, phone.deviceKey, phone.token);
    ZipWriter zip;
    zip.add(exportXmlName, exportXML(700, 1));
    zip.write(dir / "export.zip");

    char buffer[65536];
    while (::read(drain.get(), buffer, sizeof buffer) > 0) {
    }
    std::optional<UniqueFd> filler(::open(errors.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    const std::string block(4096, '.');
    while (::write(filler->get(), block.data(), block.size()) > 0) {
    }
    std::atomic<int> refused{0}, stored{0};
    std::thread upload([&] { refused = phone.uploadBody(body).status; });
    ASSERT_TRUE(waitUntilAnyThreadBlockedIn(receiver->pid(), SYS_write, 2));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dbPath).parent_path()));
    // An assistant's reads meanwhile make nothing either.
    std::string reads;
    const std::vector<std::pair<std::string, json>> calls = {
        {"list_persons", json::object()},
        {"get_day", json{{"date", "2024-01-01"}}},
        {"get_overview", json::object()}};
    for (const auto &[tool, arguments] : calls)
        reads += mcpToolCall(static_cast<int>(reads.size()), tool, arguments).dump() + "\n";
    const ProcessResult read = runProcess({CV_MCP_BIN, "--data-root", root.string()}, reads);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 3) << read.out;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dbPath).parent_path()));
    const ProcessResult imported =
        run({"import-zip", (dir / "export.zip").string(), "--db", dbPath});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    std::thread next([&] { stored = phone.upload(TestPhone::stepBatch(10, "2024-06-01")).status; });
    auto rows = [&](const std::string &where) {
        sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
        return scalar(db, "SELECT COUNT(*) FROM records WHERE " + where);
    };
    EXPECT_TRUE(eventually([&] { return rows("source_name = 'Test iPhone'") == 10; }));
    filler.reset();
    std::thread drained([&] {
        ::fcntl(drain.get(), F_SETFL, 0);
        while (::read(drain.get(), buffer, sizeof buffer) > 0) {
        }
    });
    upload.join();
    next.join();

    EXPECT_EQ(refused, 400);
    EXPECT_EQ(stored, 200);
    EXPECT_EQ(rows("source_name = 'Phone'"), 700);
    EXPECT_EQ(rows("source_name = 'Test iPhone'"), 10);
    EXPECT_EQ(receiver->stop(), 0);
    drained.join(); // its last writer gone
}

// An import-zip that waits for another writer of a member's database while the member is deleted
// writes nothing, neither into the trash nor in the member's old place, and says so; one started
// after the deletion is refused, naming the member, and makes nothing there either. Restored, the
// member has every row that was stored.
TEST_F(ReceiverE2E, AnImportIntoADeletedMembersDatabaseStoresNothingAndTheMemberComesBackWhole)
{
    auto receiver = start();
    const std::string id = pairMember(socketPath(), receiver->port());
    ControlClient control(socketPath());
    const json member = control.request("status")["members"][0];
    const std::string dbPath = member["db_path"];
    const std::string name = "「" + member["name"].get<std::string>() + "」";
    ZipWriter first, later;
    first.add(exportXmlName, exportXML(700, 1));
    first.write(dir / "first.zip");
    later.add(exportXmlName, exportXML(1000, 2));
    later.write(dir / "later.zip");
    ASSERT_EQ(run({"import-zip", (dir / "first.zip").string(), "--db", dbPath}).exitCode, 0);

    json entry;
    ProcessResult waited;
    {
        sqlite::Db holder(dbPath, 2 /* SQLITE_OPEN_READWRITE */, std::chrono::milliseconds(1000));
        holder.exec("BEGIN IMMEDIATE");
        RunningProcess importing(
            {receiverBinary, "import-zip", (dir / "later.zip").string(), "--db", dbPath});
        ASSERT_TRUE(waitUntilBlockedIn(importing.pid(), importing.pid(), SYS_clock_nanosleep));
        entry = control.request("member.delete", {{"id", id}});
        holder.exec("ROLLBACK");
        waited = importing.wait();
    }
    const std::string trashID = entry["trash_id"];
    EXPECT_EQ(waited.exitCode, 1);
    EXPECT_NE(waited.err.find("导入失败:导入时" + name + "被删除了,它的库移到了最近删除(" +
                              trashID + ");这次导入什么也没写进去"),
              std::string::npos)
        << waited.err;
    const ProcessResult after = run({"import-zip", (dir / "later.zip").string(), "--db", dbPath});
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_NE(after.err.find("导入失败:" + name + "已删除,它的库在最近删除里(" + trashID +
                             "),没有在原处新建库;恢复这位成员后再导入"),
              std::string::npos)
        << after.err;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dbPath).parent_path()));

    EXPECT_EQ(control.request("member.restore", {{"trash_id", trashID}})["id"], id);
    sqlite::Db db(dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM records"), 700);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM workouts"), 1);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM import_runs WHERE state IN ('running', 'undoing')"),
              0);
    EXPECT_EQ(receiver->stop(), 0);
}

// A deletion's move can still come between two batches of an import-zip that began right after the
// deletion looked for one: the import stops at its next batch and takes back what it wrote, in the
// trash, where the member's database went.
TEST_F(ReceiverE2E, AnImportWhoseMemberIsDeletedBetweenItsBatchesTakesItselfBackInTheTrash)
{
    Member member;
    member.id = "p_0000beef";
    member.name = "妈妈";
    member.dbPath = (root / "members" / member.id / "health.db").string();
    ZipWriter first, big;
    first.add(exportXmlName, exportXML(700, 1));
    first.write(dir / "first.zip");
    big.add(exportXmlName, exportXML(60000, 2));
    big.write(dir / "big.zip");
    ASSERT_EQ(run({"import-zip", (dir / "first.zip").string(), "--db", member.dbPath}).exitCode, 0);

    RunningProcess importing(
        {receiverBinary, "import-zip", (dir / "big.zip").string(), "--db", member.dbPath});
    ASSERT_TRUE(firstBatchIn(member.dbPath));
    ASSERT_TRUE(freezeIn(importing.pid(), member.dbPath, "running"));
    Logger log(std::nullopt, Logger::Level::error, false);
    const TrashEntry entry = MemberTrash::moveIn(member, 700, root, log);
    ::kill(importing.pid(), SIGCONT);
    const ProcessResult imported = importing.wait();

    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_NE(imported.err.find("导入失败:导入时「妈妈」被删除了,它的库移到了最近删除(" +
                                entry.trash_id + ");这次导入写进去的已全部撤回,那里没有它的一条"),
              std::string::npos)
        << imported.err;
    EXPECT_FALSE(std::filesystem::exists(root / "members" / member.id));
    sqlite::Db db((root / "deleted" / entry.trash_id / "data" / "health.db").string(),
                  1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM records"), 700);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM import_runs WHERE state IN ('running', 'undoing')"),
              0);
}
