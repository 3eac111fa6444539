// The real cindervale-receiver against hosts on the network that mean it harm: they connect and
// send nothing, send huge bodies nobody may send, flood the control socket. The hostile clients
// come from other loopback addresses than the test phone (127.0.0.1).
#include "ReceiverProcess.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "platform/Fs.h"
#include "platform/Process.h"
#include "receiver/ControlServer.h"
#include "wire/Base64Url.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>

using namespace cindervale;
using namespace cindervale::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace
{

const std::string receiverBinary = CV_RECEIVER_BIN;

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// What the receiver sent until it closed the connection, or none when it did not close within
// `wait`.
std::optional<std::string> untilClosed(int fd, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string in;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return in;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

// The status and body of the one reply that starts `raw`.
std::pair<int, json> reply(const std::string &raw)
{
    const auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
        return {0, nullptr};
    return {std::stoi(raw.substr(9, 3)), json::parse(raw.substr(end + 4), nullptr, false)};
}

// The reply to a head sent alone, read as soon as it comes (the receiver answers before it has
// the body).
std::pair<int, json> replyToHead(int fd, const std::string &head)
{
    sendAll(fd, head);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
        return {0, nullptr};
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return reply(n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string());
}

// Whether a new connection from `source` is closed at once. The receiver takes connections as it
// gets to them, so a connection it has not taken yet may still be waiting in the queue: a few
// tries, each closed again, leave it time to.
bool closedAtOnce(std::uint16_t port, const std::string &source)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        UniqueFd fd = connectFrom(port, source);
        if (untilClosed(fd.get(), 500ms) == "")
            return true;
    }
    return false;
}

// The soft and the hard limit of open files of a process, as /proc shows them.
std::pair<std::string, std::string> openFileLimits(pid_t pid)
{
    std::istringstream in(fs::readFile("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream fields(line.substr(std::strlen("Max open files")));
            std::string soft, hard;
            fields >> soft >> hard;
            return {soft, hard};
        }
    return {};
}

std::size_t descriptorCount(pid_t pid)
{
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

int ping(std::uint16_t port, const std::string &source = "127.0.0.1")
{
    UniqueFd fd = connectFrom(port, source);
    if (!fd)
        return 0;
    sendAll(fd.get(), "GET /ping HTTP/1.1\r\n\r\n");
    return reply(untilClosed(fd.get(), 10s).value_or("")).first;
}

struct HostileClients : ::testing::Test
{
    TempDir dir;
    std::filesystem::path root = dir / "root";

    std::string socketPath() const { return ControlProtocol::socketPath(root.string()); }

    // A raw connection to the control socket, for clients that do not behave; invalid when it
    // could not connect.
    UniqueFd controlConnection() const
    {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A receiver that stopped taking connections fails the test rather than hanging it.
        timeval limit{10, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath();
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return UniqueFd();
        return fd;
    }

    std::unique_ptr<ReceiverProcess> start(const std::string &limits = {})
    {
        std::vector<std::string> extra = {"--port", std::to_string(freeLoopbackPort())};
        if (!limits.empty())
            extra.insert(extra.end(), {"--http-limits", limits});
        return std::make_unique<ReceiverProcess>(receiverBinary, root, extra);
    }

    // A phone paired with the session's one-time key.
    TestPhone pairedPhone(std::uint16_t port)
    {
        TestPhone phone(httpTransport(port));
        const json session = ControlClient(socketPath()).request("session.show");
        const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
        EXPECT_TRUE(phone.pairWithKey(macKey, session["key"]).reply);
        return phone;
    }
};

} // namespace

TEST_F(HostileClients, IdleAndHalfSentConnectionsAreClosedAfterTheirTimeOuts)
{
    auto receiver = start("head=0.5,idle=0.5");
    const std::uint16_t port = receiver->port();
    UniqueFd idle = connectFrom(port, "127.0.0.2");
    UniqueFd partialHead = connectFrom(port, "127.0.0.2");
    sendAll(partialHead.get(), "GET /ping HTTP/1.1\r\nHost: rece");
    UniqueFd partialBody = connectFrom(port, "127.0.0.2");
    sendAll(partialBody.get(), "POST /pair HTTP/1.1\r\nContent-Length: 300\r\n\r\n{\"epk\":");
    for (int fd : {idle.get(), partialHead.get(), partialBody.get()})
        EXPECT_EQ(untilClosed(fd, 10s), "") << "closed, without a reply";
    EXPECT_EQ(ping(port), 200);
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(HostileClients, PastTheCapsIdleConnectionsNeverKeepOtherPeersOut)
{
    auto receiver = start("per-peer=8,conns=12");
    const std::uint16_t port = receiver->port();
    std::vector<UniqueFd> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(connectFrom(port, "127.0.0.3"));
    EXPECT_TRUE(closedAtOnce(port, "127.0.0.3")) << "eight from one address";
    EXPECT_EQ(ping(port), 200) << "one peer at its cap keeps nobody else out";

    // twelve in all: a newcomer takes the place of the one that has waited longest
    for (int i = 0; i < 4; ++i)
        held.push_back(connectFrom(port, "127.0.0.4"));
    EXPECT_EQ(ping(port, "127.0.0.5"), 200);
    EXPECT_EQ(untilClosed(held.front().get(), 5s), "");
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(HostileClients, TrickledPairingBodiesFillingTheCapGiveWayToAPairedPhone)
{
    auto receiver = start("per-peer=4,conns=12");
    const std::uint16_t port = receiver->port();
    TestPhone phone = pairedPhone(port);
    // three addresses fill every place with pairing bodies that come a byte at a time
    std::vector<UniqueFd> trickles;
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 4; ++i) {
            trickles.push_back(connectFrom(port, "127.0.1." + std::to_string(2 + a)));
            sendAll(trickles.back().get(), "POST /pair HTTP/1.1\r\nContent-Length: 300\r\n\r\n{");
        }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(phone.ping().status, 200);
    const auto upload = phone.upload(TestPhone::stepBatch(10));
    EXPECT_EQ(upload.status, 200);
    EXPECT_TRUE(upload.sealed);
    EXPECT_EQ(upload.reply["records_new"], 10);
    // the phone's first connection took the place of one of them
    bool oneClosed = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!oneClosed && std::chrono::steady_clock::now() < deadline)
        for (const UniqueFd &fd : trickles)
            oneClosed = oneClosed || untilClosed(fd.get(), 10ms).has_value();
    EXPECT_TRUE(oneClosed);
    EXPECT_EQ(receiver->stop(), 0);
}

TEST_F(HostileClients, HugeBodiesAreRefusedBeforeTheyAreReadAndMemoryStaysSmall)
{
    auto receiver = start();
    const std::uint16_t port = receiver->port();
    TestPhone phone = pairedPhone(port);
    ASSERT_EQ(phone.upload(TestPhone::stepBatch(100)).status, 200);
    const long before = receiver->peakMemoryKiB();

    // Four bodies of the largest size under an unknown token: refused at once, and what their
    // senders push on is dropped.
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([port] {
            UniqueFd fd = connectFrom(port, "127.0.0.6");
            auto [status, body] = replyToHead(fd.get(), "POST /ingest HTTP/1.1\r\n"
                                                        "Content-Length: 268435456\r\n"
                                                        "X-Health-Token: guessed\r\n\r\n");
            EXPECT_EQ(status, 403);
            EXPECT_EQ(body, (json{{"ok", false}, {"code", "unbound"}, {"error", "bad token"}}));
            const std::string chunk(1048576, 'x');
            for (int mib = 0; mib < 32; ++mib)
                sendAll(fd.get(), chunk);
        });
    }
    // A pairing request far beyond any real one: refused from its head, never parsed.
    {
        UniqueFd fd = connectFrom(port, "127.0.0.7");
        auto [status, body] =
            replyToHead(fd.get(), "POST /pair HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n");
        EXPECT_EQ(status, 413);
        EXPECT_EQ(body, (json{{"ok", false}, {"error", "body 16777216 字节超限"}}));
    }
    // Within the limit but nested deep: refused without building the nesting.
    {
        UniqueFd fd = connectFrom(port, "127.0.0.8");
        const std::string nested(60000, '[');
        sendAll(fd.get(), "POST /pair HTTP/1.1\r\nContent-Length: " +
                              std::to_string(nested.size()) + "\r\n\r\n" + nested);
        auto [status, body] = reply(untilClosed(fd.get(), 10s).value_or(""));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body["code"], "upgrade");
    }
    // The paired phone's own body is kept only as far as it has come, not as far as declared.
    {
        UniqueFd fd = connectFrom(port, "127.0.0.1");
        sendAll(fd.get(), "POST /ingest HTTP/1.1\r\nContent-Length: 200000000\r\n"
                          "X-Health-Token: " +
                              phone.token + "\r\n\r\n" + std::string(1048576, 'b'));
        std::this_thread::sleep_for(500ms);
    }
    for (auto &t : senders)
        t.join();

    EXPECT_EQ(ping(port), 200);
    EXPECT_EQ(phone.upload(TestPhone::stepBatch(100, "2024-05-02")).status, 200);
    const long grown = receiver->peakMemoryKiB() - before;
    EXPECT_LT(grown, 64 * 1024) << "KiB";
    EXPECT_EQ(receiver->stop(), 0);
}

// Bodies declared where no route takes one, sent a byte at a time, once held the whole body
// budget and kept every phone out; now they are refused from their heads and hold nothing.
TEST_F(HostileClients, SlowBodiesWhereNoRouteTakesOneAreRefusedFromTheirHeads)
{
    auto receiver = start();
    const std::uint16_t port = receiver->port();
    TestPhone phone = pairedPhone(port);
    struct Case
    {
        std::string head;
        int status;
        json body;
    };
    const Case cases[] = {
        {"GET /ping HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n",
         413,
         {{"ok", false}, {"error", "body 268435456 字节超限"}}},
        {"GET /ping HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n",
         413,
         {{"ok", false}, {"error", "body 67108864 字节超限"}}},
        {"POST /nowhere HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n",
         404,
         {{"ok", false}, {"error", "not found"}}},
    };
    std::vector<UniqueFd> holders;
    for (const Case &c : cases) {
        holders.push_back(connectFrom(port, "127.0.0.9"));
        auto [status, body] = replyToHead(holders.back().get(), c.head);
        EXPECT_EQ(status, c.status) << c.head;
        EXPECT_EQ(body, c.body) << c.head;
        sendAll(holders.back().get(), "x"); // and on they trickle
    }
    // a large batch of the phone's goes in meanwhile
    json records = json::array();
    for (int day = 1; day <= 10; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "2024-02-%02d", day);
        json oneDay = TestPhone::stepBatch(1440, date);
        for (json &record : oneDay["records"])
            records.push_back(std::move(record));
    }
    auto upload = phone.upload({{"records", std::move(records)}});
    EXPECT_EQ(upload.status, 200) << upload.reply.dump();
    EXPECT_EQ(upload.reply["records_new"], 10 * 1440);
    EXPECT_EQ(ping(port), 200);
    EXPECT_EQ(receiver->stop(), 0);
}

// An upload of the largest size is held once, in the buffer set aside for it on admission, and
// opened where it lies: receiving and opening it cost its size and little more.
TEST_F(HostileClients, AnUploadOfTheLargestSizeCostsLittleMoreThanItsSize)
{
    auto receiver = start();
    const std::uint16_t port = receiver->port();
    TestPhone phone = pairedPhone(port);
    const long before = receiver->peakMemoryKiB();
    UniqueFd fd = connectFrom(port, "127.0.0.1");
    sendAll(fd.get(), "POST /ingest HTTP/1.1\r\nContent-Length: 268435456\r\nX-Health-Token: " +
                          phone.token + "\r\n\r\n");
    const std::string mib(1048576, 'u');
    for (int i = 0; i < 256; ++i)
        sendAll(fd.get(), mib);
    // a box that does not open: the whole body was received and decrypted before that showed
    EXPECT_EQ(reply(untilClosed(fd.get(), 120s).value_or("")).first, 400);
    const long grown = receiver->peakMemoryKiB() - before;
    std::printf("[ peak     ] receiver grew by %ld KiB for a body of 262144 KiB\n", grown);
    EXPECT_LT(grown, (256 + 64) * 1024);
    EXPECT_EQ(receiver->stop(), 0);
}

// A paired phone's token does not let a trickle hold its place: the body must keep up an
// average rate once its grace is over, whatever the idle time-out still allows.
TEST_F(HostileClients, ATricklingUploadIsClosedByItsOverallDeadline)
{
    auto receiver = start("idle=30,grace=1,rate=10000");
    const std::uint16_t port = receiver->port();
    TestPhone phone = pairedPhone(port);
    UniqueFd fd = connectFrom(port, "127.0.0.10");
    sendAll(fd.get(), "POST /ingest HTTP/1.1\r\nContent-Length: 1000000\r\nX-Health-Token: " +
                          phone.token + "\r\n\r\n");
    const auto begin = std::chrono::steady_clock::now();
    std::optional<std::string> closed;
    while (!closed && std::chrono::steady_clock::now() - begin < 20s) {
        sendAll(fd.get(), std::string(100, 'x'));
        closed = untilClosed(fd.get(), 200ms);
    }
    EXPECT_EQ(closed, "") << "closed without a reply";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_NE(fs::readFile(root / "receiver.log").find("body 来得太慢(127.0.0.10):收到 "),
              std::string::npos);
    EXPECT_EQ(phone.upload(TestPhone::stepBatch(10)).status, 200);
    EXPECT_EQ(receiver->stop(), 0);
}

// Lines nested far past any stack: the one that once ended the receiver (250,000 levels of
// valid JSON) and one of a million levels (unclosed, so that it fits the line cap).
TEST_F(HostileClients, ADeeplyNestedControlLineGetsItsErrorAndTheReceiverGoesOn)
{
    auto receiver = start();
    for (const std::string &line :
         {R"({"id":1,"cmd":"ping","args":{"a":)" + std::string(250000, '[') +
              std::string(250000, ']') + "}}\n",
          R"({"id":2,"cmd":"ping","args":{"a":)" + std::string(1000000, '[') + "\n"}) {
        UniqueFd fd = controlConnection();
        ASSERT_TRUE(fd);
        sendAll(fd.get(), line);
        pollfd p{fd.get(), POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 30000), 0);
        char buf[256];
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                  "{\"error\":\"不是合法的请求行\",\"id\":0,\"ok\":false}\n");
        EXPECT_EQ(ControlClient(socketPath()).request("ping")["pong"], true);
    }
    EXPECT_EQ(receiver->stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

TEST_F(HostileClients, AControlClientThatNeverReadsIsDroppedWhileAnotherIsAnswered)
{
    auto receiver = start();
    UniqueFd flooder = controlConnection();
    ASSERT_TRUE(flooder);
    std::thread sending([&] {
        std::string bad;
        for (int i = 0; i < 4096; ++i)
            bad += "x\n";
        for (int i = 0; i < 512; ++i)
            sendAll(flooder.get(), bad);
    });
    for (int i = 0; i < 20; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(ControlClient(socketPath()).request("ping")["pong"], true);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms) << i;
    }
    // dropped, as its socket shows without reading what it was sent before
    bool dropped = false;
    for (int i = 0; i < 500 && !dropped; ++i) {
        pollfd p{flooder.get(), POLLRDHUP, 0};
        dropped = ::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
    }
    EXPECT_TRUE(dropped);
    sending.join();
    EXPECT_EQ(receiver->stop(), 0);
}

// A local client holding twice as many control connections as the receiver keeps, each one a
// descriptor: the oldest idle ones are closed to make room, so the phones' connections still
// find descriptors; and the receiver runs with its soft open-file limit raised to the hard one,
// though it was started with a low one.
TEST_F(HostileClients, ManyIdleControlConnectionsLeaveThePhonesAnswered)
{
    process::raiseOpenFileLimit(); // the test's own end of every connection
    const std::filesystem::path lowLimit = dir / "low-limit";
    fs::writeFileAtomic(
        lowLimit, "#!/bin/sh\nulimit -S -n 300\nexec '" + receiverBinary + "' \"$@\"\n", 0700);
    ReceiverProcess receiver(lowLimit.string(), root,
                             {"--port", std::to_string(freeLoopbackPort())});
    const auto [soft, hard] = openFileLimits(receiver.pid());
    EXPECT_EQ(soft, hard);
    EXPECT_NE(soft, "300");

    const std::size_t before = descriptorCount(receiver.pid());
    std::vector<UniqueFd> held;
    for (std::size_t i = 0; i < 2 * ControlServer::maxConnections; ++i) {
        held.push_back(controlConnection());
        ASSERT_TRUE(held.back()) << i;
    }
    EXPECT_EQ(ping(receiver.port()), 200);
    EXPECT_EQ(ControlClient(socketPath()).request("ping")["pong"], true);
    // A few more for what the receiver opens on first use (the phone's connection, threads).
    EXPECT_LE(descriptorCount(receiver.pid()), before + ControlServer::maxConnections + 16);
    pollfd p{held.front().get(), POLLRDHUP, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the oldest was closed";
    EXPECT_EQ(receiver.stop(), 0);
}

TEST_F(HostileClients, CardRecomputationRacingADeleteLeavesRestoreWorking)
{
    auto receiver = start();
    TestPhone phone = pairedPhone(receiver->port());
    ASSERT_EQ(phone.upload(TestPhone::stepBatch(200)).status, 200);
    const json member = json::parse(fs::readFile(root / "members.json"))["members"][0];
    const std::filesystem::path dbPath = member["dbPath"].get<std::string>();

    // End-of-session batches queue a recomputation of the cards each, until the deletion lands.
    std::atomic<bool> deleted{false};
    std::thread ending([&] {
        json end = {{"session_end", true}};
        while (!deleted)
            phone.upload(end);
    });
    ControlClient control(socketPath());
    json entry;
    for (int i = 0; i < 100 && !entry.contains("trash_id"); ++i) {
        try {
            entry = control.request("member.delete", {{"id", member["id"]}});
        } catch (const std::exception &) {
            std::this_thread::sleep_for(50ms); // still syncing for a moment after a session end
        }
    }
    deleted = true;
    ending.join();
    ASSERT_TRUE(entry.contains("trash_id"));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(dbPath)) << "nothing recreated the database";

    const json restored = control.request("member.restore", {{"trash_id", entry["trash_id"]}});
    EXPECT_EQ(restored["id"], member["id"]);
    EXPECT_TRUE(std::filesystem::exists(dbPath));
    EXPECT_EQ(receiver->stop(), 0);
}
