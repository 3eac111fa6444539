/*
 * Drives HTTPServer over real loopback TCP sockets and checks what a client sees. Each test builds
 * a Server wrapper with a handler, starts it, and talks to it through blocking Client sockets; the
 * default handler is echo, which returns the request back as JSON. The tests check parsed replies,
 * captured log lines, and the openConnections and admittedBodyBytes counters. Screens, HTTPLimits
 * and bind hooks are set before start. Clients bound to other 127.0.0.x sources stand for separate
 * peers. The server logs and closes connections on its own threads, so checks poll through waitFor
 * and eventually instead of looking once.
 */
#include "receiver/HTTPServer.h"

#include "FakeProgram.h"
#include "MdnsDaemon.h"
#include "TempDir.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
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

// Collects the server's log output as "level text" strings behind a mutex, because server threads
// append while the test thread reads.
class LogLines
{
public:
    // The sink captures this, so the LogLines must outlive every server that holds the sink;
    // Server keeps that order by declaring log before server.
    LogSink sink()
    {
        // The bool argument is ignored; level 'i' with text "x" is stored as "i x", which is the
        // form every expected line in the tests uses.
        return [this](char level, const std::string &text, bool) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::string(1, level) + " " + text);
        };
    }
    // Returns a copy taken under the lock, so callers can scan it while the server keeps
    // appending.
    std::vector<std::string> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool has(const std::string &line) { return count(line) > 0; }
    // Counts exact whole-line matches only, so a line that merely starts with the text does not
    // count; prefix checks scan lines() instead.
    size_t count(const std::string &line)
    {
        auto l = lines();
        return static_cast<size_t>(std::count(l.begin(), l.end(), line));
    }
    // Lines are written after the reply goes out, so wait a little for them.
    bool waitFor(const std::string &line)
    {
        // Polls at most 250 times, 20 ms apart, so it gives up after about five seconds; the last
        // has() decides the result.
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
    // From `source`, another loopback address than 127.0.0.1 when a test needs more peers.
    explicit Client(std::uint16_t port, const char *source = nullptr)
    {
        // Close-on-exec, so child processes never inherit test sockets.
        m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The ten-second receive timeout bounds readAll when the server keeps a connection open
        // without closing it.
        timeval tv{10, 0};
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            ::bind(m_fd.get(), reinterpret_cast<sockaddr *>(&from), sizeof from);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Throws on refusal, which StopClosesTheListener relies on to show that nothing listens
        // any more.
        if (::connect(m_fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("connect failed");
    }

    void send(std::string_view bytes)
    {
        // Loops because send may take only part of the buffer. On an error it returns quietly and
        // drops the rest, so a test can go on after the server has closed on it mid-send.
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process.
            ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Half-closes: the server reads end of stream while this side can still receive any reply.
    void finishSending() { ::shutdown(m_fd.get(), SHUT_WR); }
    int fd() const { return m_fd.get(); }

    // Everything until the server closes.
    std::string readAll()
    {
        std::string out;
        char buf[65536];
        // Stops on end of stream, on an error, or when the receive timeout expires, so an empty
        // result means the server closed without sending a byte.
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
        // POLLIN is also raised when the peer closes, so true means a reply arrived or the
        // connection ended; nothing is consumed.
        return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
    }

    // True once the server closed the connection (without a reply), within `wait`.
    bool closedWithin(std::chrono::milliseconds wait)
    {
        if (!answeredWithin(wait))
            return false;
        char byte;
        // Peeks one byte without removing it: zero or an error means a close with no reply, while
        // a waiting byte means a reply and gives false.
        return ::recv(m_fd.get(), &byte, 1, MSG_PEEK) <= 0;
    }

private:
    UniqueFd m_fd;
};

// A status of 0 and an empty head mean no blank line arrived, so no complete reply was parsed.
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
    // The head excludes the terminating blank line, so expected heads in the tests end without it.
    r.head = raw.substr(0, end);
    // The status digits follow the nine characters of "HTTP/1.1 ", so "HTTP/1.1 411 Length
    // Required" yields 411.
    r.status = std::stoi(raw.substr(9, 3));
    // Throws if the body is not JSON; every reply these tests parse carries a JSON body.
    r.body = nlohmann::json::parse(raw.substr(end + 4));
    return r;
}

// Uses one connection per request and reads until the server closes it. This depends on the
// Connection: close behaviour that the first test checks.
Response exchange(std::uint16_t port, const std::string &request, const char *source = nullptr)
{
    Client c(port, source);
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
    // A dual-stack IPv6 socket with IPV6_V6ONLY cleared, bound to the wildcard address, so one
    // socket occupies the port for both IPv4 and IPv6.
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int off = 0;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    // Listening as well as binding makes the port look busy to a server probing it. On failure an
    // empty UniqueFd is returned, which callers test with !fd.
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), 4) != 0)
        return UniqueFd();
    return fd;
}

std::uint16_t boundPort(const UniqueFd &fd)
{
    // Reads back the bound port from the socket; for held[0] of holdPortRange this is the chosen
    // base.
    sockaddr_in6 a{};
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin6_port);
}

// `count` consecutive ports held by this test, below the ephemeral range.
std::vector<UniqueFd> holdPortRange(int count)
{
    // Up to 50 random bases between 20000 and 29999. If any port in a try is taken, the vector's
    // destructor releases the partial set before the next base.
    std::mt19937 rng{std::random_device{}()};
    for (int tries = 0; tries < 50; ++tries) {
        // For example, rng() % 10000 == 1234 gives base 21234, and a count of 10 then holds 21234
        // through 21243. The top case, 29999 + 9, still fits in 16 bits.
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
    // Appends the process id, so the same stem differs between test processes running at once.
    return stem + "-" + std::to_string(::getpid());
}

// Members are destroyed in reverse order, so the server goes before the LogLines whose sink it
// still holds.
struct Server
{
    LogLines log;
    std::unique_ptr<HTTPServer> server;

    explicit Server(HTTPHandler handler = echo, std::uint16_t preferred = 0, HTTPLimits limits = {})
    {
        // Passes the handler, the sink, the preferred port (0 lets the listener choose, since most
        // tests start with 0 and read back a non-zero port), a service name and a TXT map.
        server =
            std::make_unique<HTTPServer>(std::move(handler), log.sink(), preferred, "health-test",
                                         std::map<std::string, std::string>{{"v", "3"}});
        // A listener failure after start becomes a test failure instead of going unnoticed.
        server->setFatalHandler([] { ADD_FAILURE() << "listener failed"; });
        server->setLimits(limits);
    }
    std::uint16_t start()
    {
        // The argument bounds how long binding may take, as the last test shows with 0.1. The port
        // is read afterwards; it stays 0 when start throws.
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
    // The lowercase method, the query string and a forged X-Peer check that the handler gets the
    // method upper-cased, the path with its query, and the real peer address.
    auto r = exchange(port, "post /ingest?x=1 HTTP/1.1\r\nHost: a\r\nX-Peer: 6.6.6.6\r\n"
                            "Content-Length: 5\r\n\r\nhello");
    EXPECT_EQ(r.status, 200);
    // The Content-Length in the head is derived from the compact JSON dump of the body that came
    // back.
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
    // The body is 300000 bytes; only the first 1000 go out before the pause, so any reply within
    // 200 ms would be premature.
    const std::string body(300000, 'b');
    c.send("POST /ingest HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    c.send(body.substr(0, 1000));
    EXPECT_FALSE(c.answeredWithin(200ms));
    // Bytes past the declared length are sent too; the echoed body must still be exactly the
    // 300000 declared.
    c.send(body.substr(1000) + "trailing bytes are ignored");
    auto r = parseResponse(c.readAll());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["body"], body);
}

// The listener goes on searching where it stopped: a head whose blank line is cut anywhere is
// answered once its last byte comes, never before.
TEST(HTTPServer, AHeadCutInsideItsBlankLineIsAnsweredOnceWhole)
{
    Server s;
    const auto port = s.start();
    const std::string head = "GET /ping HTTP/1.1\r\nHost: a\r\n\r\n";
    // Cuts fall at each of the four positions inside the final CRLFCRLF. When cut is size minus 1,
    // a single byte remains, so there is no second split.
    for (std::size_t cut = head.size() - 4; cut < head.size(); ++cut) {
        SCOPED_TRACE(cut);
        Client c(port);
        c.send(head.substr(0, cut));
        EXPECT_FALSE(c.answeredWithin(50ms));
        c.send(head.substr(cut, 1));
        if (cut + 1 < head.size()) {
            EXPECT_FALSE(c.answeredWithin(50ms));
            c.send(head.substr(cut + 1));
        }
        EXPECT_EQ(parseResponse(c.readAll()).body["path"], "/ping");
    }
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
    // 17000 bytes with no line end exceed the head limit. 268435457 is one more than the
    // 268435456-byte body admitted in full later in this file. The last request line has no HTTP
    // version.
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
        // The log line is written after the reply, so it is waited for rather than checked once.
        EXPECT_TRUE(s.log.waitFor("i 坏请求(127.0.0.1):" + c.error));
    }
}

TEST(HTTPServer, OversizedHeadSentInPiecesIsRefusedWhileTheClientStillSends)
{
    Server s;
    Client c(s.start());
    // The header value grows by 40 chunks of 1000 bytes, past the size refused in the 17000-byte
    // case. The reply must arrive even though the server stops reading while the client is still
    // sending.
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
        // The head lacks its blank line when the client half-closes, so the server has nothing
        // complete to answer.
        c.send("GET /ping HTTP/1.1\r\nHost: x\r\n");
        c.finishSending();
        EXPECT_EQ(c.readAll(), "");
    }
    {
        Client c(port);
        c.send("POST /ingest HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        c.finishSending();
        EXPECT_EQ(c.readAll(), "");
        // The log counts the head's bytes as well as the body's. The head is 45 bytes, so the
        // expected text is "收到 48/55": 45 + 3 bytes received out of 45 + 10 expected.
        const size_t head =
            std::string("POST /ingest HTTP/1.1\r\nContent-Length: 10\r\n\r\n").size();
        EXPECT_TRUE(s.log.waitFor("i body 不完整(127.0.0.1):收到 " + std::to_string(head + 3) +
                                  "/" + std::to_string(head + 10)));
    }
}

TEST(HTTPServer, HandlerFailureIsA500AndMissingMemoryA503)
{
    // A ReceiverError becomes a 500 carrying its message, and bad_alloc becomes a 503 with the
    // fixed outOfMemory body.
    Server s([](const HTTPRequest &r) -> HTTPReply {
        if (r.path == "/big")
            throw std::bad_alloc();
        throw ReceiverError("库坏了");
    });
    const auto port = s.start();
    auto r = exchange(port, "GET /ping HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, (nlohmann::json{{"ok", false}, {"error", "库坏了"}}));
    r = exchange(port, "GET /big HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, HTTPServer::outOfMemory().body);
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
    // While /pair is held in the handler, a second connection is still answered, so one blocked
    // handler does not stall accepting or other requests.
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    EXPECT_FALSE(waiting.answeredWithin(50ms));

    // a program started now (a dialog, say) inherits neither the listener nor the connection
    test::TempDir dir;
    // The script lists the link targets of its own open descriptors. No "socket:" entry means
    // neither the listening socket nor the accepted connection crossed exec.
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
    // Dropping the second fd frees preferred + 1 while preferred stays held, so the server's trial
    // should stop exactly one port up.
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
    // All ten ports from preferred are held. The error names the last one tried: preferred 21234
    // gives "端口 21243 被占用".
    auto held = holdPortRange(10);
    const std::uint16_t preferred = boundPort(held[0]);
    Server s(echo, preferred);
    try {
        s.start();
        ADD_FAILURE() << "no error";
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "端口 " + std::to_string(preferred + 9) + " 被占用");
    }
    // A failed start leaves the port at 0.
    EXPECT_EQ(s.server->port(), 0);
}

TEST(HTTPServer, TrialStopsAtTheLastPortNumber)
{
    // With 65535 held, the server must not go on past the top port number; the error names 65535
    // itself.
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
    // Two services are set in turn. Without a daemon the unavailability note is logged once, not
    // once per service.
    s.server->setService(uniqueName("health-test"), {{"sid", "abc"}, {"name", "Mac"}, {"v", "3"}});
    s.server->setService(uniqueName("health-other"), {{"sid", "def"}, {"name", "Mac"}, {"v", "3"}});
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    size_t notes = 0;
    for (const auto &line : s.log.lines())
        notes += line.starts_with("i Bonjour 广播不可用(") ? 1 : 0;
    // an mDNS daemon on the machine running the tests makes the advertisement work instead
    const bool daemon = test::mdnsDaemonAnswers();
    EXPECT_EQ(notes, daemon ? 0u : 1u);
}

TEST(HTTPServer, StopClosesTheListener)
{
    Server s;
    const auto port = s.start();
    // The stop message is checked right away without waitFor, so it is expected to be logged
    // before stop returns.
    s.server->stop();
    EXPECT_TRUE(s.log.has("i 监听已停止"));
    EXPECT_THROW(Client{port}, std::runtime_error);
}

TEST(HTTPServer, StopDoesNotWaitForABlockedHandler)
{
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    // The handler signals once it holds the request, then blocks until released. This proves stop
    // was called while a handler was running.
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
    // Stop must return within two seconds while the handler is still blocked.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    s.server.reset(); // waits for the handler, whose reply goes nowhere
    // After the server is destroyed the reply has nowhere to go, so the client reads only the
    // close.
    EXPECT_EQ(c.readAll(), "");
}

TEST(HTTPServer, ReplyFormatAndStatusTexts)
{
    EXPECT_EQ(HTTPServer::reason(200), "OK");
    EXPECT_EQ(HTTPServer::reason(403), "Forbidden");
    EXPECT_EQ(HTTPServer::reason(404), "Not Found");
    EXPECT_EQ(HTTPServer::reason(503), "Service Unavailable");
    EXPECT_EQ(HTTPServer::reason(418), "Status");
    // 418 has no reason text of its own and gets "Status". Content-Length 11 is the length of
    // {"ok":true}.
    EXPECT_EQ(HTTPServer::replyBytes(418, {{"ok", true}}),
              "HTTP/1.1 418 Status\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
    // A byte that is not valid UTF-8 makes the JSON encoding fail. replyBytes keeps the status and
    // substitutes a fixed 36-byte error body, with ok set to false.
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
    // An IPv4-mapped IPv6 endpoint is shown as plain IPv4, so per-peer limits count such a peer
    // and a plain IPv4 peer the same way.
    EXPECT_EQ(HTTPServer::peerAddress(tcp::endpoint(make_address("::ffff:192.168.1.20"), 1)),
              "192.168.1.20");
    EXPECT_EQ(HTTPServer::peerAddress(tcp::endpoint(make_address("fd00::2"), 1)), "fd00::2");
    // what the per-peer limits count: an IPv6 peer by its /64
    EXPECT_EQ(HTTPServer::peerKey("2001:db8:1:2:aaaa:bbbb:cccc:dddd"), "2001:db8:1:2::/64");
    EXPECT_EQ(HTTPServer::peerKey("2001:db8:1:2::1"), "2001:db8:1:2::/64");
    // ::1 also falls under its /64, giving "::/64". IPv4 addresses and text that does not parse,
    // such as "?", come back unchanged.
    EXPECT_EQ(HTTPServer::peerKey("::1"), "::/64");
    EXPECT_EQ(HTTPServer::peerKey("192.168.1.20"), "192.168.1.20");
    EXPECT_EQ(HTTPServer::peerKey("?"), "?");
}

TEST(HTTPServer, AdvertisedRecordAndName)
{
    EXPECT_EQ(txtRecord("abc123", "Family Mac"),
              (std::map<std::string, std::string>{
                  {"sid", "abc123"}, {"name", "Family Mac"}, {"v", "3"}}));
    // The service name is the given text prefixed with "health-".
    EXPECT_EQ(bonjourServiceName("Family-Mac"), "health-Family-Mac");
}

namespace
{

// Small enough that tests see the limits act within moments.
HTTPLimits shortLimits()
{
    HTTPLimits limits;
    // The head must be complete within 300 ms of the accept, and a body may go quiet for at most
    // one second.
    limits.headTimeout = 300ms;
    limits.bodyIdleTimeout = 1s;
    return limits;
}

bool eventually(const std::function<bool()> &condition)
{
    // At most 500 checks 10 ms apart, about five seconds. The final call decides the result, so a
    // condition that turns true at the last moment still counts.
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

// Routes as the receiver's screen does: by path, "/deny" answered from the head.
HTTPAdmission byPath(const HTTPRequest &head)
{
    // An admission that carries a reply is answered from the head alone; the handler never runs
    // for it.
    if (head.path == "/deny")
        return {HTTPReply{403, {{"ok", false}, {"error", "bad token"}}}, HTTPLane::quick};
    if (head.path == "/pair")
        return {std::nullopt, HTTPLane::pairing};
    if (head.path == "/ingest")
        return {std::nullopt, HTTPLane::upload};
    return {std::nullopt, HTTPLane::quick};
}

} // namespace

TEST(HTTPServer, IdlePartialAndStalledConnectionsAreClosedAfterTheirTimeOuts)
{
    Server s(echo, 0, shortLimits());
    const auto port = s.start();
    // idle sends nothing, partial sends a head with no end, dripping sends a head byte by byte,
    // and stalled sends 3 of 100 body bytes.
    Client idle(port), partial(port), dripping(port), stalled(port);
    partial.send("GET /ping HTTP/1.1\r\nHost: x");
    stalled.send("POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
    // the head's time counts from the accept: a head sent a byte at a time does not stretch it
    const std::string head = "GET /ping HTTP/1.1\r\nHost: somewhere.example\r\n\r\n";
    // The head is 47 bytes, sent at intervals of at least 20 ms, about 0.9 s in all against the
    // 300 ms head timeout. The loop ends early once the close is seen and never sends the last
    // byte.
    for (std::size_t i = 0; i + 1 < head.size() && !dripping.answeredWithin(20ms); ++i)
        dripping.send(head.substr(i, 1));
    for (Client *c : {&idle, &partial, &dripping, &stalled}) {
        EXPECT_TRUE(c->closedWithin(5s));
        EXPECT_EQ(c->readAll(), "") << "closed without a reply";
    }
    // The closes must also leave the server's own connection count at zero.
    EXPECT_TRUE(eventually([&] { return s.server->openConnections() == 0; }));

    // a body that keeps coming is waited for (within its grace and rate, below)
    Client steady(port);
    // Six body bytes arrive 100 ms apart, each gap well inside the one-second body idle timeout.
    steady.send("POST /x HTTP/1.1\r\nContent-Length: 6\r\n\r\n");
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(100ms);
        steady.send("b");
    }
    EXPECT_EQ(parseResponse(steady.readAll()).body["body"], "bbbbbb");
}

TEST(HTTPServer, ConnectionsBeyondTheCapsAreClosedAtOnce)
{
    HTTPLimits limits;
    limits.maxConnectionsPerPeer = 3;
    limits.maxConnections = 5;
    Server s(echo, 0, limits);
    const auto port = s.start();
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(std::make_unique<Client>(port, "127.0.0.2"));
    ASSERT_TRUE(eventually([&] { return s.server->openConnections() == 3; }));
    // A fourth from the same peer is closed at once, without waiting for a head.
    Client over(port, "127.0.0.2");
    EXPECT_TRUE(over.closedWithin(5s));
    // one peer at its cap does not keep another out
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n", "127.0.0.3").status, 200);
    EXPECT_TRUE(s.log.waitFor("i 连接太多,关掉(127.0.0.2)"));
    // The rejected connection and the one-shot exchange are gone again; only the three held ones
    // remain.
    ASSERT_TRUE(eventually([&] { return s.server->openConnections() == 3; }));

    // five in all: a newcomer takes the place of the connection that waited longest for its head
    held.push_back(std::make_unique<Client>(port, "127.0.0.3"));
    held.push_back(std::make_unique<Client>(port, "127.0.0.4"));
    ASSERT_TRUE(eventually([&] { return s.server->openConnections() == 5; }))
        << s.server->openConnections();
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n", "127.0.0.5").status, 200);
    // held.front() is the first .2 connection, the one that has waited longest for its head, so it
    // is the one given up for the newcomer from .5.
    EXPECT_TRUE(held.front()->closedWithin(5s));
    EXPECT_TRUE(s.log.waitFor("i 连接太多,关掉等请求头最久的一个(127.0.0.2)"));
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_FALSE(held[i]->closedWithin(0ms)) << i;
}

TEST(HTTPServer, AtTheCapWithNoHeadOutstandingTheNewcomerIsClosed)
{
    HTTPLimits limits;
    limits.maxConnections = 2;
    Server s(echo, 0, limits);
    const auto port = s.start();
    // bodies under way: these have shown what they are and are not given up for a newcomer
    std::vector<std::unique_ptr<Client>> sending;
    for (int i = 0; i < 2; ++i) {
        sending.push_back(std::make_unique<Client>(port));
        // Each connection declares 10 bytes and sends 2, so both are in their body stage, and
        // admittedBodyBytes reaches 20.
        sending.back()->send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
    }
    ASSERT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == 20; }));
    Client late(port, "127.0.0.2");
    // With the cap of 2 reached and neither connection waiting for a head, the newcomer is the one
    // closed.
    EXPECT_TRUE(late.closedWithin(5s));
    for (auto &c : sending) {
        c->send("cdefghij");
        EXPECT_EQ(parseResponse(c->readAll()).body["body"], "abcdefghij");
    }
}

TEST(HTTPServer, HeadAnsweredByTheScreenLeavesTheBodyUnread)
{
    std::atomic<int> handled{0};
    HTTPLimits limits;
    // After answering from the head, the server drops up to 64 KiB of unread input and keeps the
    // connection at most 2 s.
    limits.lingerBytes = 65536;
    limits.lingerTime = 2s;
    Server s(
        [&](const HTTPRequest &r) {
            ++handled;
            return echo(r);
        },
        0, limits);
    s.server->setScreen(byPath);
    const auto port = s.start();
    Client c(port);
    // The declared length equals the largest body, yet it is never admitted, since the screen
    // answers first.
    c.send("POST /deny HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n");
    ASSERT_TRUE(c.answeredWithin(5s));
    char buf[4096];
    // Only one recv is made, because the server keeps the connection open while lingering and
    // readAll would block.
    const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    auto r = parseResponse(std::string(buf, static_cast<size_t>(n)));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, (nlohmann::json{{"ok", false}, {"error", "bad token"}}));
    EXPECT_EQ(s.server->admittedBodyBytes(), 0u);
    // what still comes is dropped up to the cap; a sender that goes on is held, unread, until
    // the linger time is over, and only then is the connection closed
    const auto start = std::chrono::steady_clock::now();
    // A full mebibyte is more than the linger cap. Once the server stops reading, socket buffers
    // fill and the non-blocking sends below get EAGAIN until the server closes.
    c.send(std::string(1048576, 'x'));
    const std::string more(65536, 'x');
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 8s) {
        // An error other than EAGAIN or EWOULDBLOCK means the connection was closed or reset.
        // Elapsed time is then checked against the 2 s linger, with some slack.
        if (::send(c.fd(), more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN && errno != EWOULDBLOCK)
            closed = true;
        else
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    // The handler never ran for the denied request.
    EXPECT_EQ(handled, 0);
}

TEST(HTTPServer, AtTheCapTheFloodingPeerLosesItsOwnAndAnsweredConnectionsMakeRoom)
{
    HTTPLimits limits;
    limits.maxConnections = 4;
    limits.lingerTime = 30s;
    Server s(echo, 0, limits);
    const auto port = s.start();
    // the oldest connection is a phone's whose head is slow to come; three more are a flooder's
    Client phone(port, "127.0.0.2");
    // The phone's head lacks its blank line, so it is still waiting for a head, and it is older
    // than any flood connection.
    phone.send("GET /ping HTTP/1.1\r\n");
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < 3; ++i)
        flood.push_back(std::make_unique<Client>(port, "127.0.0.3"));
    ASSERT_TRUE(eventually([&] { return s.server->openConnections() == 4; }));
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n", "127.0.0.4").status, 200);
    // The evicted connection is the flood's oldest rather than the older phone. The eviction picks
    // among the connections of the peer holding the most waiting heads.
    EXPECT_TRUE(flood.front()->closedWithin(5s));
    EXPECT_TRUE(s.log.waitFor("i 连接太多,关掉等请求头最久的一个(127.0.0.3)"));
    // The phone is still open, so finishing its head gets it answered.
    phone.send("\r\n");
    EXPECT_EQ(parseResponse(phone.readAll()).status, 200);

    // answered connections that their peers keep open make room as well, without a log line
    flood.clear();
    // The phone's client still holds its answered connection, so that connection is counted.
    ASSERT_TRUE(eventually([&] { return s.server->openConnections() == 1; })); // the phone's
    std::vector<std::unique_ptr<Client>> answered;
    for (int i = 0; i < 3; ++i) {
        answered.push_back(std::make_unique<Client>(port, "127.0.0.5"));
        answered.back()->send("GET /ping HTTP/1.1\r\n\r\n");
        // readAll returns once the reply has ended, yet these connections stay open on the server:
        // the count of 4 below includes them.
        EXPECT_EQ(parseResponse(answered.back()->readAll()).status, 200);
    }
    ASSERT_EQ(s.server->openConnections(), 4u);
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n", "127.0.0.6").status, 200);
    // The newcomer from .6 took the place of one answered connection and then closed itself,
    // leaving 3. No eviction line is logged for answered ones.
    EXPECT_TRUE(eventually([&] { return s.server->openConnections() == 3; }));
    EXPECT_EQ(s.log.count("i 连接太多,关掉等请求头最久的一个(127.0.0.5)"), 0u);
}

TEST(HTTPServer, AtTheCapBodiesWhoseHeadsProvedNothingMakeRoomTheCrowdedPeersFirst)
{
    HTTPLimits limits;
    limits.maxConnections = 4;
    Server s(echo, 0, limits);
    s.server->setScreen([](const HTTPRequest &head) -> HTTPAdmission {
        // The third value caps the route's body at 100 bytes. The fourth, true, marks the upload
        // as proven; /pair leaves it unset, so its bodies prove nothing.
        if (head.path == "/pair")
            return {std::nullopt, HTTPLane::pairing, 100};
        return {std::nullopt, HTTPLane::upload, 100, true};
    });
    const auto port = s.start();
    // the oldest connection is a proven upload under way; then bodies that prove nothing
    Client upload(port, "127.0.0.2");
    upload.send("POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
    ASSERT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == 10; }));
    std::vector<std::unique_ptr<Client>> trickles;
    for (const char *from : {"127.0.0.4", "127.0.0.3", "127.0.0.3"}) {
        trickles.push_back(std::make_unique<Client>(port, from));
        trickles.back()->send("POST /pair HTTP/1.1\r\nContent-Length: 10\r\n\r\nx");
        // Each admission declares 10 bytes: the upload's 10 plus 10 per trickle, giving 20, 30 and
        // then 40.
        const std::size_t admitted = 10 * (trickles.size() + 1);
        ASSERT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == admitted; }));
    }
    // a newcomer at the cap closes the oldest body of the peer holding the most of them
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n", "127.0.0.5").status, 200);
    // trickles[1] is the older of the two from .3, the peer holding the most unproven bodies. The
    // older trickle from .4 and the proven upload stay.
    EXPECT_TRUE(trickles[1]->closedWithin(5s));
    EXPECT_TRUE(s.log.waitFor("i 连接太多,关掉一个没凭令牌的请求(127.0.0.3)"));
    EXPECT_FALSE(trickles[0]->closedWithin(0ms));
    EXPECT_FALSE(trickles[2]->closedWithin(0ms));
    // the proven upload was never the one to go
    upload.send("cdefghij");
    EXPECT_EQ(parseResponse(upload.readAll()).body["body"], "abcdefghij");
}

TEST(HTTPServer, BodiesBeyondTheBudgetWaitTheirTurnAndOneAsLargeAsTheBudgetFits)
{
    HTTPLimits limits;
    limits.bodyBudget = 1000;
    Server s(echo, 0, limits);
    const auto port = s.start();
    Client first(port);
    // The first request declares 800 bytes but sends 100, so 800 of the 1000-byte budget stay
    // admitted until its body ends.
    first.send("POST /a HTTP/1.1\r\nContent-Length: 800\r\n\r\n" + std::string(100, 'a'));
    ASSERT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == 800; }));
    // 800 + 300 exceeds the 1000 budget, so the head is refused with 503 right away rather than
    // made to wait.
    auto refused = exchange(port, "POST /b HTTP/1.1\r\nContent-Length: 300\r\n\r\n");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, (nlohmann::json{{"ok", false}, {"error", "接收服务忙,稍后再试"}}));
    first.send(std::string(700, 'a'));
    EXPECT_EQ(parseResponse(first.readAll()).status, 200);
    // The admitted bytes are returned once the first body is answered.
    EXPECT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == 0; }));
    const std::string largest =
        "POST /c HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'c');
    auto whole = exchange(port, largest);
    EXPECT_EQ(whole.status, 200);
}

TEST(HTTPServer, BodiesOnlyWhereTheRouteTakesThemAndUnprovenOnesKeepClearOfTheLargest)
{
    HTTPLimits limits;
    limits.bodyBudget = HTTPHead::maxBodyBytes + 1000; // one largest body and 1000 bytes beside
    Server s(echo, 0, limits);
    s.server->setScreen([](const HTTPRequest &head) -> HTTPAdmission {
        if (head.path == "/none")
            return {std::nullopt, HTTPLane::quick}; // takes no body
        if (head.path == "/open")
            return {std::nullopt, HTTPLane::pairing, 800}; // proves nothing
        return {std::nullopt, HTTPLane::upload, HTTPHead::maxBodyBytes, true};
    });
    const auto port = s.start();
    // declared where no body is taken, or longer than taken: refused from the head
    for (const std::string head : {"GET /none HTTP/1.1\r\nContent-Length: 1\r\n\r\n",
                                   "POST /open HTTP/1.1\r\nContent-Length: 801\r\n\r\n"}) {
        Client c(port);
        c.send(head);
        const Response r = parseResponse(c.readAll());
        EXPECT_EQ(r.status, 413) << head;
        EXPECT_EQ(r.body["error"], head[0] == 'G' ? "body 1 字节超限" : "body 801 字节超限");
    }
    EXPECT_TRUE(s.log.waitFor("i 坏请求(127.0.0.1):body 801 字节超限"));
    EXPECT_EQ(s.server->admittedBodyBytes(), 0u);
    // A Content-Length of 0 on a route that takes no body is accepted.
    EXPECT_EQ(exchange(port, "GET /none HTTP/1.1\r\nContent-Length: 0\r\n\r\n").status, 200);

    // bodies that proved nothing share only what lies beside one largest body
    Client open(port);
    open.send("POST /open HTTP/1.1\r\nContent-Length: 800\r\n\r\nx");
    ASSERT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == 800; }));
    // Unproven bodies may use only the 1000 bytes beside one largest body: 800 are taken, so
    // another 300 is refused.
    EXPECT_EQ(exchange(port, "POST /open HTTP/1.1\r\nContent-Length: 300\r\n\r\n").status, 503);
    Client largest(port);
    largest.send("POST /up HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n");
    // The proven largest body is admitted next to the unproven 800, filling the budget to within
    // 200 bytes.
    EXPECT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == 800 + 268435456u; }));
    // 1 + 799 completes the 800 declared bytes.
    open.send(std::string(799, 'x'));
    EXPECT_EQ(parseResponse(open.readAll()).status, 200);
}

TEST(HTTPServer, ABodyBelowTheMinimumRateAfterItsGraceIsClosed)
{
    HTTPLimits limits = shortLimits();
    limits.bodyGrace = 300ms;
    // After 300 ms of grace, a body must arrive at 1000 bytes per second or faster.
    limits.bodyMinRate = 1000;
    Server s(echo, 0, limits);
    const auto port = s.start();
    // a byte every 50 ms: never idle, far below the rate
    Client trickle(port);
    trickle.send("POST /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n");
    const auto begin = std::chrono::steady_clock::now();
    // About one byte per 50 ms, roughly 20 bytes per second. That is never idle long enough for
    // the 1 s timeout, yet far below the rate, so the close should come within 3 s.
    while (!trickle.answeredWithin(50ms) && std::chrono::steady_clock::now() - begin < 10s)
        trickle.send("b");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_EQ(trickle.readAll(), "") << "closed without a reply";
    // Closing for slowness also returns the body's admitted bytes.
    EXPECT_TRUE(eventually([&] { return s.server->admittedBodyBytes() == 0; }));
    bool logged = false;
    for (const std::string &line : s.log.lines())
        logged = logged || line.rfind("i body 来得太慢(127.0.0.1):收到 ", 0) == 0;
    EXPECT_TRUE(logged);

    // one that keeps up the rate on average gets through, pauses and all (each second's worth
    // of bytes buys it a second)
    Client steady(port);
    // 3000 bytes arrive in three bursts of 1000, 200 ms apart, keeping the average above the rate
    // despite the pauses.
    steady.send("POST /x HTTP/1.1\r\nContent-Length: 3000\r\n\r\n" + std::string(1000, 'b'));
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(200ms);
        steady.send(std::string(1000, 'b'));
    }
    EXPECT_EQ(parseResponse(steady.readAll()).status, 200);
}

TEST(HTTPServer, BlockedPairingsAndUploadsLeaveThePingLaneFree)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> waiting{0};
    Server s([&](const HTTPRequest &r) -> HTTPReply {
        if (r.path != "/ping") {
            std::unique_lock lock(m);
            ++waiting;
            cv.wait(lock, [&] { return release; });
        }
        return echo(r);
    });
    s.server->setScreen(byPath);
    const auto port = s.start();
    // more of each than its lane has threads
    std::vector<std::unique_ptr<Client>> blocked;
    // Three /pair and five /ingest requests go through the screen to the pairing and upload lanes;
    // each handler blocks until released.
    for (const char *path :
         {"/pair", "/pair", "/pair", "/ingest", "/ingest", "/ingest", "/ingest", "/ingest"}) {
        blocked.push_back(std::make_unique<Client>(port));
        blocked.back()->send(std::string("POST ") + path +
                             " HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    }
    // waiting must settle at exactly 6 of the 8 blocked requests. The two lanes run six handlers
    // at once between them, and the other two requests queue.
    ASSERT_TRUE(eventually([&] { return waiting == 6; })) << waiting;
    // /ping goes through the quick lane, which is still free while both other lanes are full.
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // After release, the queued requests run as well, and all eight are answered.
    for (auto &c : blocked)
        EXPECT_EQ(parseResponse(c->readAll()).status, 200);
}

TEST(HTTPServer, BindingThatOutlastsItsTimeOutFailsWithoutTryingFurtherPorts)
{
    Server s;
    int steps = 0;
    // The hook runs once per bind attempt; here each attempt lasts 300 ms, three times the 0.1 s
    // allowed.
    s.server->setBindStep([&] {
        ++steps;
        std::this_thread::sleep_for(300ms);
    });
    try {
        s.server->startAndWait(0.1);
        ADD_FAILURE() << "no error";
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "监听失败:绑定超时");
    }
    // A single step shows that the timeout ended the port trial instead of moving on to the next
    // port.
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(s.server->port(), 0);
}
