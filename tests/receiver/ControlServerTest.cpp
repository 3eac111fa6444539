#include "receiver/ControlServer.h"

#include "LineClient.h"
#include "TempDir.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace cindervale;
using namespace std::chrono_literals;
using nlohmann::json;
using test::LineClient;

namespace
{

// Lets a test hold a long command in its handler until it says go.
class Gate
{
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class ControlServerTest : public ::testing::Test
{
protected:
    ControlServerTest()
        : m_log(std::make_shared<Logger>(m_dir / "receiver.log", Logger::Level::debug, false))
    {}

    std::unique_ptr<ControlServer> makeServer(uid_t allowedPeer = ::geteuid())
    {
        return std::make_unique<ControlServer>(
            socketPath(), m_log,
            [this](const ControlRequest &request) {
                if (request.cmd == "member.summary")
                    m_gate.wait();
                if (request.cmd == "member.rename") // a short command that writes a file, say
                    std::this_thread::sleep_for(50ms);
                if (request.cmd == "ping" || request.cmd == "member.summary" ||
                    request.cmd == "member.rename")
                    return ControlResponse{request.id, true, {{"cmd", request.cmd}}, std::nullopt};
                return ControlResponse{request.id, false, {}, "不认识的命令:" + request.cmd};
            },
            allowedPeer);
    }

    std::string socketPath() const { return (m_dir / "control.sock").string(); }
    std::string logText() const
    {
        std::ifstream in(m_dir / "receiver.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempDir m_dir;
    std::shared_ptr<Logger> m_log;
    Gate m_gate;
};

TEST_F(ControlServerTest, FramesRepliesInOrderAndSkipsBlankLines)
{
    auto server = makeServer();
    server->start();
    LineClient client(socketPath());
    ASSERT_TRUE(client.connected());

    client.send("not json\n\n{\"id\":3,\"cmd\":\"ping\"}\n{\"cmd\":\"nope\",\"id\":4}\n"
                "{\"id\":5,\"cmd\":7}\n");
    EXPECT_EQ(client.nextLine(), R"({"error":"不是合法的请求行","id":0,"ok":false})");
    EXPECT_EQ(client.nextLine(), R"({"id":3,"ok":true,"result":{"cmd":"ping"}})");
    EXPECT_EQ(client.nextLine(), R"({"error":"不认识的命令:nope","id":4,"ok":false})");
    // valid JSON without a text "cmd" gets the same id-0 refusal
    EXPECT_EQ(client.nextLine(), R"({"error":"不是合法的请求行","id":0,"ok":false})");
    EXPECT_FALSE(client.nextLine(200ms));

    // a request split across writes is handled once its newline arrives
    client.send("{\"id\":6,");
    EXPECT_FALSE(client.nextLine(100ms));
    client.send("\"cmd\":\"ping\"}\n");
    EXPECT_EQ(client.next()->at("id"), 6);
}

// More lines than one turn takes, sent whole and then a byte a write: the same replies in the
// same order, a line ended by CR LF included.
TEST_F(ControlServerTest, LinesCutAnywhereGetTheRepliesOfWholeOnes)
{
    auto server = makeServer();
    server->start();
    std::string lines = "not json\n\n{\"id\":1,\"cmd\":\"ping\"}\r\n";
    for (int id = 2; id < 20; ++id)
        lines += json{{"id", id}, {"cmd", id % 3 ? "ping" : "nope"}}.dump() + "\n";
    std::vector<std::vector<std::string>> replies;
    for (bool byteByByte : {false, true}) {
        LineClient client(socketPath());
        if (byteByByte)
            for (char c : lines)
                client.send(std::string_view(&c, 1));
        else
            client.send(lines);
        replies.emplace_back();
        for (int i = 0; i < 20; ++i)
            replies.back().push_back(client.nextLine().value_or("(none)"));
        EXPECT_FALSE(client.nextLine(100ms));
    }
    EXPECT_EQ(replies[1], replies[0]);
    EXPECT_EQ(replies[0][1], R"({"id":1,"ok":true,"result":{"cmd":"ping"}})");
    EXPECT_EQ(replies[0][19], R"({"id":19,"ok":true,"result":{"cmd":"ping"}})");
}

TEST_F(ControlServerTest, EventsReachOnlySubscribersInOrder)
{
    auto server = makeServer();
    server->start();
    LineClient subscriber(socketPath());
    LineClient bystander(socketPath());

    subscriber.send("{\"id\":7,\"cmd\":\"events\"}\n");
    EXPECT_EQ(subscriber.nextLine(), R"({"id":7,"ok":true,"result":{"subscribed":true}})");
    server->broadcast(ControlEvent{"member.changed", {{"what", "renamed"}}});
    server->broadcast(ControlEvent{"session.rotated", {{"sid", "ABCDEF"}}});
    EXPECT_EQ(subscriber.nextLine(), R"({"data":{"what":"renamed"},"event":"member.changed"})");
    EXPECT_EQ(subscriber.next()->at("event"), "session.rotated");
    EXPECT_FALSE(bystander.nextLine(200ms));

    // a subscriber still gets answers
    EXPECT_EQ(subscriber.call("ping")["ok"], true);
}

TEST_F(ControlServerTest, LongCommandsRunOffTheServersThread)
{
    auto server = makeServer();
    server->start();
    LineClient client(socketPath());
    LineClient leaver(socketPath());

    const auto slow = client.request("member.summary");
    leaver.request("member.summary");
    // answered while both slow commands wait
    EXPECT_EQ(client.call("ping")["ok"], true);
    leaver = LineClient(socketPath()); // the first connection goes before its reply
    m_gate.open();
    auto reply = client.replyTo(slow);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["cmd"], "member.summary");
    EXPECT_EQ(leaver.call("ping")["ok"], true);
}

TEST_F(ControlServerTest, ClosesConnectionsThatHoldTooMuchWithoutReply)
{
    auto server = makeServer();
    server->start();
    LineClient greedy(socketPath());
    greedy.send(std::string(ControlServer::maxPendingBytes + 1, 'x'));
    EXPECT_TRUE(greedy.closedByServer());

    LineClient other(socketPath());
    EXPECT_EQ(other.call("ping")["ok"], true);
}

// Past the cap a new connection closes the one idle the longest, subscribers last; when every
// connection waits for a long command, nothing is closed and the newcomer is told so.
TEST_F(ControlServerTest, PastTheCapTheConnectionIdleTheLongestMakesRoom)
{
    auto server = makeServer();
    server->start();
    // Each speaks once, in turn, so their ages follow their order; the oldest subscribes.
    std::vector<std::unique_ptr<LineClient>> clients;
    for (std::size_t i = 0; i < ControlServer::maxConnections; ++i) {
        clients.push_back(std::make_unique<LineClient>(socketPath()));
        ASSERT_EQ(clients.back()->call(i == 0 ? "events" : "ping")["ok"], true) << i;
    }
    clients.push_back(std::make_unique<LineClient>(socketPath()));
    EXPECT_EQ(clients.back()->call("ping")["ok"], true);
    EXPECT_TRUE(clients[1]->closedByServer());
    clients.erase(clients.begin() + 1);
    EXPECT_EQ(clients[0]->call("ping")["ok"], true) << "the subscriber stays";

    for (auto &client : clients) {
        client->request("member.summary");
        ASSERT_EQ(client->call("ping")["ok"], true);
    }
    LineClient refused(socketPath());
    EXPECT_EQ(refused.nextLine(), R"({"error":"控制连接太多,稍后再试","id":0,"ok":false})");
    EXPECT_TRUE(refused.closedByServer());
    m_gate.open();
    for (auto &client : clients)
        EXPECT_EQ(client->next()->at("result").at("cmd"), "member.summary");
    LineClient later(socketPath());
    EXPECT_EQ(later.call("ping")["ok"], true);

    server->stop();
    const std::string log = logText();
    for (const std::string line : {"控制连接已满(256 个),关掉闲得最久的,给新连接让位",
                                   "控制连接已满(256 个)且都在忙,新连接被拒绝"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(ControlServerTest, RefusesOtherUsers)
{
    auto server = makeServer(::geteuid() + 1);
    server->start();
    LineClient stranger(socketPath());
    stranger.request("ping");
    EXPECT_TRUE(stranger.closedByServer());
    server->stop();
    EXPECT_NE(logText().find("控制通道拒绝了其他用户的连接(uid " + std::to_string(::geteuid())),
              std::string::npos);
}

TEST_F(ControlServerTest, DropsASubscriberThatStopsReading)
{
    auto server = makeServer();
    server->start();
    LineClient stalled(socketPath());
    LineClient reader(socketPath());
    stalled.call("events");
    reader.call("events");

    // More than the socket buffers hold but less than the pending limit; the reader drains, the
    // stalled client never does. The reader drains on a thread of its own from before the first
    // event, so a busy machine cannot hold it back for the server's stall time and get it dropped
    // too; the waits below are bounds, not expectations.
    const std::string big(96 * 1024, 'x');
    std::vector<std::string> lines;
    std::thread drain([&] {
        while (lines.size() < 8)
            if (auto line = reader.nextLine(60s))
                lines.push_back(std::move(*line));
            else
                return;
    });
    for (int i = 0; i < 8; ++i)
        server->broadcast(ControlEvent{"ingested", {{"pad", big}}});
    drain.join();
    ASSERT_EQ(lines.size(), 8u);
    for (const std::string &line : lines)
        EXPECT_EQ(json::parse(line)["data"]["pad"], big);
    EXPECT_TRUE(stalled.closedUnread(60s));
    EXPECT_EQ(reader.call("ping")["ok"], true);
}

TEST_F(ControlServerTest, SecondServerOnTheSamePathIsRefusedAndLeavesTheFirstAlone)
{
    auto first = makeServer();
    first->start();
    struct stat st
    {};
    ASSERT_EQ(::stat(socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
        auto second = makeServer();
        try {
            second->start();
            FAIL() << "second server started";
        } catch (const ReceiverError &e) {
            EXPECT_EQ(e.message(), "另一份接收服务正在运行(" + socketPath() + " 有人应答)");
        }
    } // the refused server's shutdown must not take the first one's socket

    LineClient client(socketPath());
    EXPECT_EQ(client.call("ping")["ok"], true);
    first->stop();
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(ControlServerTest, StartsOverAStaleSocketFile)
{
    {
        // what a crash leaves behind: the socket file without anyone listening
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath().data(), socketPath().size());
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(socketPath()));
    ASSERT_FALSE(ControlServer::probe(socketPath()));

    auto server = makeServer();
    server->start();
    LineClient client(socketPath());
    EXPECT_EQ(client.call("ping")["ok"], true);
    EXPECT_NE(logText().find("控制通道就绪:" + socketPath()), std::string::npos);
}

TEST_F(ControlServerTest, AReceiverThatStoppedAcceptingStillCountsAsAnswering)
{
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath().data(), socketPath().size());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<UniqueFd> waiting; // fill its backlog: a blocking connect would now wait forever
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            break;
        waiting.push_back(std::move(fd));
    }
    EXPECT_TRUE(ControlServer::probe(socketPath()));
    EXPECT_THROW(makeServer()->start(), ReceiverError);
    EXPECT_TRUE(std::filesystem::exists(socketPath()));
}

TEST_F(ControlServerTest, RefusesAPathTooLongForASocket)
{
    const std::string path = (m_dir / std::string(120, 'a')).string();
    ControlServer server(path, m_log, [](const ControlRequest &r) {
        return ControlResponse{r.id, true, {}, std::nullopt};
    });
    try {
        server.start();
        FAIL() << "started";
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "socket 路径太长:" + path);
    }
}

} // namespace

TEST_F(ControlServerTest, AClientThatNeverReadsDelaysNoOtherAndIsDropped)
{
    auto server = makeServer();
    server->start();
    LineClient flooder(socketPath());
    // Bad lines whose replies it never reads: far more than its socket and its pending limit
    // hold, sent from a thread, since the server may stop reading it at any point.
    std::thread sending([&] {
        std::string bad;
        for (int i = 0; i < 4096; ++i)
            bad += "x\n";
        for (int i = 0; i < 256; ++i)
            flooder.send(bad);
    });
    LineClient other(socketPath());
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        other.request("ping");
        EXPECT_TRUE(other.next(1500ms)) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    }
    EXPECT_TRUE(flooder.closedUnread(10s));
    sending.join();
    EXPECT_EQ(other.call("ping")["ok"], true);
}

// Commands that run on the server's thread and take a while each (50 ms here): connections that
// stream them get one at a time in turn, so a newcomer waits for about one of each, not for a
// whole batch of every connection's lines.
TEST_F(ControlServerTest, StreamsOfSlowShortCommandsKeepANewcomerWaitingOnlyAMoment)
{
    auto server = makeServer();
    server->start();
    std::string lines;
    for (int i = 0; i < 16; ++i)
        lines += json{{"id", i + 1}, {"cmd", "member.rename"}}.dump() + "\n";
    std::vector<std::unique_ptr<LineClient>> streams;
    for (int i = 0; i < 4; ++i) {
        streams.push_back(std::make_unique<LineClient>(socketPath()));
        streams.back()->send(lines);
    }
    std::this_thread::sleep_for(100ms); // all of them are being served
    const auto start = std::chrono::steady_clock::now();
    LineClient newcomer(socketPath());
    EXPECT_EQ(newcomer.call("ping")["ok"], true);
    // a batch of eight lines from each would take 1.6 s
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}
