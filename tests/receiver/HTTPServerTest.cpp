#include "receiver/HTTPServer.h"

#include "FakeProgram.h"
#include "TempDir.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace cindervale;
using namespace std::chrono_literals;

namespace
{

class LogLines
{
public:
    LogSink sink()
    {
        return [this](char level, const std::string &text) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::string(1, level) + " " + text);
        };
    }
    std::vector<std::string> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool has(const std::string &line) { return count(line) > 0; }
    size_t count(const std::string &line)
    {
        auto l = lines();
        return static_cast<size_t>(std::count(l.begin(), l.end(), line));
    }
    // Lines are written after the reply goes out, so wait a little for them.
    bool waitFor(const std::string &line)
    {
        for (int i = 0; i < 250 && !has(line); ++i)
            std::this_thread::sleep_for(20ms);
        return has(line);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A blocking client socket to the server on loopback.
class Client
{
public:
    explicit Client(std::uint16_t port)
    {
        m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        timeval tv{10, 0};
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("connect failed");
    }

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    void finishSending() { ::shutdown(m_fd.get(), SHUT_WR); }

    // Everything until the server closes.
    std::string readAll()
    {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(m_fd.get(), buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }

    bool answeredWithin(std::chrono::milliseconds wait)
    {
        pollfd p{m_fd.get(), POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
    }

private:
    UniqueFd m_fd;
};

struct Response
{
    int status = 0;
    std::string head;
    nlohmann::json body;
};

Response parseResponse(const std::string &raw)
{
    Response r;
    auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return r;
    r.head = raw.substr(0, end);
    r.status = std::stoi(raw.substr(9, 3));
    r.body = nlohmann::json::parse(raw.substr(end + 4));
    return r;
}

Response exchange(std::uint16_t port, const std::string &request)
{
    Client c(port);
    c.send(request);
    return parseResponse(c.readAll());
}

// Echoes what the route would see.
HTTPReply echo(const HTTPRequest &r)
{
    return {200,
            {{"ok", true},
             {"method", r.method},
             {"path", r.path},
             {"peer", std::string(r.header("x-peer"))},
             {"host", std::string(r.header("host"))},
             {"body", r.body}}};
}

// A listening socket on every address, holding a port.
UniqueFd holdPort(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int off = 0;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), 4) != 0)
        return UniqueFd();
    return fd;
}

std::uint16_t boundPort(const UniqueFd &fd)
{
    sockaddr_in6 a{};
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin6_port);
}

// `count` consecutive ports held by this test, below the ephemeral range.
std::vector<UniqueFd> holdPortRange(int count)
{
    std::mt19937 rng{std::random_device{}()};
    for (int tries = 0; tries < 50; ++tries) {
        const auto base = static_cast<std::uint16_t>(20000 + rng() % 10000);
        std::vector<UniqueFd> held;
        for (int i = 0; i < count; ++i) {
            auto fd = holdPort(static_cast<std::uint16_t>(base + i));
            if (!fd)
                break;
            held.push_back(std::move(fd));
        }
        if (static_cast<int>(held.size()) == count)
            return held;
    }
    throw std::runtime_error("no free port range");
}

// Tests run in parallel processes; with an mDNS daemon running, equal names would conflict.
std::string uniqueName(const std::string &stem)
{
    return stem + "-" + std::to_string(::getpid());
}

struct Server
{
    LogLines log;
    std::unique_ptr<HTTPServer> server;

    explicit Server(HTTPHandler handler = echo, std::uint16_t preferred = 0)
    {
        server =
            std::make_unique<HTTPServer>(std::move(handler), log.sink(), preferred, "health-test",
                                         std::map<std::string, std::string>{{"v", "3"}});
        server->setFatalHandler([] { ADD_FAILURE() << "listener failed"; });
    }
    std::uint16_t start()
    {
        server->startAndWait(8.0);
        return server->port();
    }
};

} // namespace

TEST(HTTPServer, RequestReachesTheHandlerWithTheRealPeer)
{
    Server s;
    const auto port = s.start();
    ASSERT_NE(port, 0);
    auto r = exchange(port, "post /ingest?x=1 HTTP/1.1\r\nHost: a\r\nX-Peer: 6.6.6.6\r\n"
                            "Content-Length: 5\r\n\r\nhello");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.head, "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                      "Content-Length: " +
                          std::to_string(r.body.dump().size()) + "\r\nConnection: close");
    EXPECT_EQ(r.body["method"], "POST");
    EXPECT_EQ(r.body["path"], "/ingest?x=1");
    EXPECT_EQ(r.body["peer"], "127.0.0.1");
    EXPECT_EQ(r.body["host"], "a");
    EXPECT_EQ(r.body["body"], "hello");
    EXPECT_TRUE(s.log.has("i 监听就绪:端口 " + std::to_string(port)));
}

TEST(HTTPServer, BodyInChunksIsAnsweredAfterItsLastByte)
{
    Server s;
    Client c(s.start());
    const std::string body(300000, 'b');
    c.send("POST /ingest HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    c.send(body.substr(0, 1000));
    EXPECT_FALSE(c.answeredWithin(200ms));
    c.send(body.substr(1000) + "trailing bytes are ignored");
    auto r = parseResponse(c.readAll());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["body"], body);
}

TEST(HTTPServer, RefusedHeadsGetTheParserStatus)
{
    Server s;
    const auto port = s.start();
    struct Case
    {
        std::string request;
        int status;
        std::string head;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"POST /ingest HTTP/1.1\r\nHost: x\r\n\r\n", 411, "HTTP/1.1 411 Length Required",
         "POST 必须带 Content-Length"},
        {std::string(17000, 'a'), 431, "HTTP/1.1 431 Request Header Fields Too Large",
         "请求头过大"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501,
         "HTTP/1.1 501 Not Implemented", "不支持 Transfer-Encoding: chunked"},
        {"POST / HTTP/1.1\r\nContent-Length: 268435457\r\n\r\n", 413,
         "HTTP/1.1 413 Payload Too Large", "body 268435457 字节超限"},
        {"GET /ping\r\n\r\n", 400, "HTTP/1.1 400 Bad Request", "请求行格式不对"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        auto r = exchange(port, c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.head.starts_with(c.head + "\r\n")) << r.head;
        EXPECT_EQ(r.body, (nlohmann::json{{"ok", false}, {"error", c.error}}));
        EXPECT_TRUE(s.log.waitFor("i 坏请求(127.0.0.1):" + c.error));
    }
}

TEST(HTTPServer, OversizedHeadSentInPiecesIsRefusedWhileTheClientStillSends)
{
    Server s;
    Client c(s.start());
    c.send("GET / HTTP/1.1\r\nX: ");
    for (int i = 0; i < 40; ++i)
        c.send(std::string(1000, 'x'));
    auto r = parseResponse(c.readAll());
    EXPECT_EQ(r.status, 431);
}

TEST(HTTPServer, PeerThatStopsEarlyGetsNoReply)
{
    Server s;
    const auto port = s.start();
    {
        Client c(port);
        c.send("GET /ping HTTP/1.1\r\nHost: x\r\n");
        c.finishSending();
        EXPECT_EQ(c.readAll(), "");
    }
    {
        Client c(port);
        c.send("POST /ingest HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        c.finishSending();
        EXPECT_EQ(c.readAll(), "");
        const size_t head =
            std::string("POST /ingest HTTP/1.1\r\nContent-Length: 10\r\n\r\n").size();
        EXPECT_TRUE(s.log.waitFor("i body 不完整(127.0.0.1):收到 " + std::to_string(head + 3) +
                                  "/" + std::to_string(head + 10)));
    }
}

TEST(HTTPServer, HandlerFailureIsA500)
{
    Server s([](const HTTPRequest &) -> HTTPReply { throw ReceiverError("库坏了"); });
    auto r = exchange(s.start(), "GET /ping HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, (nlohmann::json{{"ok", false}, {"error", "库坏了"}}));
}

TEST(HTTPServer, ABlockedHandlerHoldsOnlyItsOwnConnection)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    Server s([&](const HTTPRequest &r) -> HTTPReply {
        if (r.path == "/pair") {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        }
        return echo(r);
    });
    const auto port = s.start();
    Client waiting(port);
    waiting.send("GET /pair HTTP/1.1\r\n\r\n");
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    EXPECT_FALSE(waiting.answeredWithin(50ms));

    // a program started now (a dialog, say) inherits neither the listener nor the connection
    test::TempDir dir;
    test::FakeProgram lister(dir.path(), "lister",
                             "for f in /proc/$$/fd/*; do readlink \"$f\"; done");
    auto seen = process::run(lister.path(), {}, 5s);
    ASSERT_TRUE(seen.started);
    EXPECT_EQ(seen.output.find("socket:"), std::string::npos) << seen.output;

    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(parseResponse(waiting.readAll()).body["path"], "/pair");
}

TEST(HTTPServer, BusyPreferredPortMovesToTheNextOne)
{
    auto held = holdPortRange(2);
    const std::uint16_t preferred = boundPort(held[0]);
    held.pop_back(); // preferred + 1 is free again
    Server s(echo, preferred);
    EXPECT_EQ(s.start(), preferred + 1);
    EXPECT_TRUE(s.log.has("i 端口 " + std::to_string(preferred) + " 被占,改用 " +
                          std::to_string(preferred + 1) + "(二维码里带的是实际端口)"));
    EXPECT_EQ(exchange(s.server->port(), "GET /ping HTTP/1.1\r\n\r\n").status, 200);
}

TEST(HTTPServer, PortHeldOnLoopbackOnlyAlsoCountsAsBusy)
{
    auto held = holdPortRange(2);
    const std::uint16_t preferred = boundPort(held[0]);
    held.clear();
    UniqueFd loopback(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    ::setsockopt(loopback.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(preferred);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(loopback.get(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(loopback.get(), 4), 0);
    Server s(echo, preferred);
    EXPECT_EQ(s.start(), preferred + 1);
}

TEST(HTTPServer, AllTenPortsBusy)
{
    auto held = holdPortRange(10);
    const std::uint16_t preferred = boundPort(held[0]);
    Server s(echo, preferred);
    try {
        s.start();
        ADD_FAILURE() << "no error";
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "端口 " + std::to_string(preferred + 9) + " 被占用");
    }
    EXPECT_EQ(s.server->port(), 0);
}

TEST(HTTPServer, TrialStopsAtTheLastPortNumber)
{
    UniqueFd top = holdPort(65535);
    if (!top)
        GTEST_SKIP() << "port 65535 is in use";
    Server s(echo, 65535);
    try {
        s.start();
        ADD_FAILURE() << "no error";
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "端口 65535 被占用");
    }
}

TEST(HTTPServer, ServesWithoutAnMDNSDaemonAndSaysSoOnce)
{
    Server s;
    const auto port = s.start();
    s.server->setService(uniqueName("health-test"), {{"sid", "abc"}, {"name", "Mac"}, {"v", "3"}});
    s.server->setService(uniqueName("health-other"), {{"sid", "def"}, {"name", "Mac"}, {"v", "3"}});
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    size_t notes = 0;
    for (const auto &line : s.log.lines())
        notes += line.starts_with("i Bonjour 广播不可用(") ? 1 : 0;
    // an mDNS daemon on the machine running the tests makes the advertisement work instead
    const bool daemon = std::filesystem::exists("/run/avahi-daemon/socket");
    EXPECT_EQ(notes, daemon ? 0u : 1u);
}

TEST(HTTPServer, StopClosesTheListener)
{
    Server s;
    const auto port = s.start();
    s.server->stop();
    EXPECT_TRUE(s.log.has("i 监听已停止"));
    EXPECT_THROW(Client{port}, std::runtime_error);
}

TEST(HTTPServer, StopDoesNotWaitForABlockedHandler)
{
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    Server s([&](const HTTPRequest &r) -> HTTPReply {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return echo(r);
    });
    Client c(s.start());
    c.send("POST /pair HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return entered; }));
    }
    const auto start = std::chrono::steady_clock::now();
    s.server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    s.server.reset(); // waits for the handler, whose reply goes nowhere
    EXPECT_EQ(c.readAll(), "");
}

TEST(HTTPServer, ReplyFormatAndStatusTexts)
{
    EXPECT_EQ(HTTPServer::reason(200), "OK");
    EXPECT_EQ(HTTPServer::reason(403), "Forbidden");
    EXPECT_EQ(HTTPServer::reason(404), "Not Found");
    EXPECT_EQ(HTTPServer::reason(503), "Service Unavailable");
    EXPECT_EQ(HTTPServer::reason(418), "Status");
    EXPECT_EQ(HTTPServer::replyBytes(418, {{"ok", true}}),
              "HTTP/1.1 418 Status\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
    const std::string bad = HTTPServer::replyBytes(200, {{"error", "\xff"}});
    EXPECT_TRUE(bad.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(bad.ends_with("Content-Length: 36\r\nConnection: close\r\n\r\n"
                              "{\"ok\":false,\"error\":\"encode failed\"}"));
}

TEST(HTTPServer, PeerAddressText)
{
    using asio::ip::make_address;
    using asio::ip::tcp;
    EXPECT_EQ(HTTPServer::peerAddress(tcp::endpoint(make_address("192.168.1.20"), 50000)),
              "192.168.1.20");
    EXPECT_EQ(HTTPServer::peerAddress(tcp::endpoint(make_address("::ffff:192.168.1.20"), 1)),
              "192.168.1.20");
    EXPECT_EQ(HTTPServer::peerAddress(tcp::endpoint(make_address("fd00::2"), 1)), "fd00::2");
}

TEST(HTTPServer, AdvertisedRecordAndName)
{
    EXPECT_EQ(txtRecord("abc123", "Family Mac"),
              (std::map<std::string, std::string>{
                  {"sid", "abc123"}, {"name", "Family Mac"}, {"v", "3"}}));
    EXPECT_EQ(bonjourServiceName("Family-Mac"), "health-Family-Mac");
}
