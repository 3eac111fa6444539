/*
 * Drives ControlClient against scripted Unix-socket servers. TestServer listens on a real socket
 * and accepts one connection at a time on its own thread, running a per-test script over each one.
 * Meanwhile the test thread sends requests and checks the results, the kinds and messages of
 * thrown ClientErrors, and the timings. Connection gives each script line-framed request reads and
 * raw writes, so a script can split, merge or corrupt response lines at will. Each TestServer must
 * be declared before the client it serves: its destructor joins the server thread, which may sit
 * in waitForClose until the client closes its socket.
 */
#include "control/ControlClient.h"

#include "TempDir.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cindervale;
using namespace std::chrono_literals;
using nlohmann::json;
using Kind = ControlClient::ClientError::Kind;

namespace
{

// Socket time-outs in the time-out tests: "5 s" lasts 50 ms and "60 s" 600 ms. The other tests
// get room for a loaded machine: "5 s" lasts one second there.
constexpr auto unit = 10ms;
constexpr auto roomy = 200ms;

// Binds and listens with a backlog of 4, and returns an invalid UniqueFd if either call fails, so
// callers check valid(). The zero-initialised address supplies the byte after the copied path.
UniqueFd listenAt(const std::string &path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 4) != 0)
        return UniqueFd();
    return fd;
}

// Sends until every byte is out. MSG_NOSIGNAL turns a send to a closed peer into an error return
// instead of SIGPIPE. Any error or zero-length send just stops the loop, leaving the client with a
// short reply.
void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One accepted connection as the script of a test server sees it.
class Connection
{
public:
    explicit Connection(UniqueFd fd) : m_fd(std::move(fd)) {}

    // The next request line, or none once the client has gone.
    std::optional<ControlRequest> readRequest()
    {
        // Serves whole lines from m_buf first and reads only when no line feed is buffered, so two
        // requests that arrive in one read are returned one by one. A line that
        // ControlRequest::parse rejects also yields nullopt, which ends waitForClose just as a
        // closed socket does.
        for (;;) {
            if (auto end = m_buf.find('\n'); end != std::string::npos) {
                std::string line = m_buf.substr(0, end);
                m_buf.erase(0, end + 1);
                return ControlRequest::parse(line);
            }
            char chunk[4096];
            ssize_t n = ::read(m_fd.get(), chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buf.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void write(std::string_view bytes) { writeAll(m_fd.get(), bytes); }
    void waitForClose()
    {
        // Reads and discards requests until the client goes, keeping the socket open so the client
        // stays connected meanwhile.
        while (readRequest()) {
        }
    }

private:
    UniqueFd m_fd;
    std::string m_buf;
};

// Encodes a successful response line for the given id, with an empty object as the result unless
// one is passed.
std::string ok(std::int64_t id, json result = json::object())
{
    return ControlResponse{id, true, std::move(result), std::nullopt}.encode();
}

// Accepts connections one after the other on a real socket and hands each to the script with
// its number (0, 1, ...).
class TestServer
{
public:
    // The socket is already listening when the constructor returns, so a client created right
    // after can connect at once. The pipe's write end is the thread's stop signal.
    TestServer(const std::string &path, std::function<void(Connection &, int)> script)
        : m_listen(listenAt(path)), m_script(std::move(script))
    {
        EXPECT_TRUE(m_listen.valid()) << path;
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        m_wakeRead.reset(fds[0]);
        m_wakeWrite.reset(fds[1]);
        m_thread = std::thread([this] { run(); });
    }
    // Closing the write end makes the read end report a hang-up, so the poll in run returns and
    // the loop ends. join still waits for a script that is running.
    ~TestServer()
    {
        ::close(m_wakeWrite.release());
        m_thread.join();
    }
    int connections() const { return m_connections; }

private:
    void run()
    {
        for (;;) {
            // Waits on both the listener and the wake pipe with no time-out. Any revents on the
            // pipe, or a poll error, ends the loop even if a connection is pending.
            pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            Connection connection(UniqueFd(::accept4(m_listen.get(), nullptr, nullptr, 0)));
            // The script runs on this thread, so the next connection is accepted only after it
            // returns. The counter is atomic because tests read it from their own thread.
            m_script(connection, m_connections++);
        }
    }

    UniqueFd m_listen;
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
    std::function<void(Connection &, int)> m_script;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// Returns the ClientError that call throws. If call returns normally, this records a test failure
// and hands back a placeholder io error so the caller's checks still run. Other exception types
// propagate.
template <typename F> ControlClient::ClientError failure(F &&call)
{
    try {
        call();
    } catch (const ControlClient::ClientError &e) {
        return e;
    }
    ADD_FAILURE() << "no ClientError";
    return ControlClient::ClientError::io("none");
}

// Each test gets a fresh temporary directory, so its socket path never meets a left-over file.
class ControlClientTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    std::string sock = (dir / "control.sock").string();
};

} // namespace

// Request ids start at 1 and count up per client. While waiting, the client skips blank lines,
// events and responses with another id, and keeps any bytes after the matched line for later
// requests.
TEST_F(ControlClientTest, MatchesResponsesByIdAcrossFraming)
{
    TestServer server(sock, [](Connection &c, int) {
        auto first = c.readRequest();
        EXPECT_EQ(first->id, 1);
        EXPECT_EQ(first->cmd, "member.rename");
        EXPECT_EQ(first->args, (json{{"id", "p1"}, {"name", "Ana/Bo"}}));
        // a late answer, a blank line and an event come before the one awaited
        c.write(ok(7) + "\n\n" + ControlEvent{"paired", json::object()}.encode() +
                ok(1, json{{"n", 1}}));

        auto second = c.readRequest();
        EXPECT_EQ(second->id, 2);
        std::string reply = ok(1, json{{"stale", true}}) + ok(2, json{{"n", 2}});
        // Cutting off the last 7 bytes splits the second answer's line across two writes, and the
        // 20 ms pause makes the client read the two parts separately.
        c.write(reply.substr(0, reply.size() - 7));
        std::this_thread::sleep_for(20ms); // the rest arrives in a later read
        c.write(reply.substr(reply.size() - 7));

        // two answers in one write: the second waits in the buffer for its request
        EXPECT_EQ(c.readRequest()->id, 3);
        // Answer 4 arrives before request 4 is sent, so the client must find it in its buffer;
        // waitForClose then reads request 4.
        c.write(ok(3, json{{"n", 3}}) + ok(4, json{{"n", 4}}));
        c.waitForClose();
    });
    ControlClient client(sock, roomy);
    // Connecting is lazy: nothing is opened until the first request.
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.request("member.rename", json{{"id", "p1"}, {"name", "Ana/Bo"}}),
              (json{{"n", 1}}));
    EXPECT_EQ(client.request("ping"), (json{{"n", 2}}));
    EXPECT_EQ(client.request("ping"), (json{{"n", 3}}));
    EXPECT_EQ(client.request("ping"), (json{{"n", 4}}));
    EXPECT_TRUE(client.connected());
}

TEST_F(ControlClientTest, NotRunningAndOverlongPath)
{
    ControlClient client(sock, roomy);
    auto e = failure([&] { client.request("ping"); });
    EXPECT_EQ(e.kind(), Kind::notRunning);
    EXPECT_EQ(e.message(), "接收服务没有运行(连不上 " + sock + ")");
    EXPECT_FALSE(client.connected());

    // dir / "" ends in a separator, so the folder, the n padding and ".sock" add up to exactly 103
    // bytes, the longest path the client accepts.
    std::string folder = (dir / "").string();
    std::string exact = folder + std::string(103 - folder.size() - 5, 'n') + ".sock";
    ASSERT_EQ(exact.size(), 103u);
    TestServer server(exact, [](Connection &c, int) {
        c.write(ok(c.readRequest()->id, json{{"pong", true}}));
        c.waitForClose();
    });
    EXPECT_EQ(ControlClient(exact, roomy).request("ping"), (json{{"pong", true}}));

    std::string tooLong = exact + "x";
    auto longFailure = failure([&] { ControlClient(tooLong, roomy).request("ping"); });
    EXPECT_EQ(longFailure.kind(), Kind::io);
    EXPECT_EQ(longFailure.message(), "控制通道读写失败:socket 路径太长:" + tooLong);
    // Only the 103-byte client reached the server; the 104-byte one failed before connecting.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ControlClientTest, RemoteFailuresKeepTheConnection)
{
    TestServer server(sock, [](Connection &c, int) {
        c.write(
            ControlResponse{c.readRequest()->id, false, json::object(), "不认识的命令:x"}.encode());
        // This is written before request 2 is read, so the client finds the answer already
        // buffered. A failure without error text gets a fixed default message.
        c.write("{\"id\":2,\"ok\":false}\n");
        c.readRequest();
        c.waitForClose();
    });
    ControlClient client(sock, roomy);
    auto e = failure([&] { client.request("x"); });
    EXPECT_EQ(e.kind(), Kind::remote);
    EXPECT_EQ(e.message(), "不认识的命令:x");
    EXPECT_EQ(failure([&] { client.request("ping"); }).message(), "未知错误");
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ControlClientTest, NonJsonLineFailsWithoutClosing)
{
    TestServer server(sock, [](Connection &c, int) {
        c.readRequest();
        // The array is valid JSON but not an object, and it fails just like the text after it.
        // Each bad line ends one request with an io error and leaves the connection open. Ids keep
        // counting, so the third request carries id 3.
        c.write("[1,2]\nnot json\n");
        EXPECT_EQ(c.readRequest()->id, 2);
        EXPECT_EQ(c.readRequest()->id, 3);
        c.write(ok(3));
        c.waitForClose();
    });
    ControlClient client(sock, roomy);
    EXPECT_EQ(failure([&] { client.request("ping"); }).message(),
              "控制通道读写失败:收到一行不是 JSON 的东西");
    EXPECT_TRUE(client.connected());
    // the next bad line was still buffered
    EXPECT_EQ(failure([&] { client.request("ping"); }).message(),
              "控制通道读写失败:收到一行不是 JSON 的东西");
    EXPECT_EQ(client.request("ping"), json::object());
}

TEST_F(ControlClientTest, ClosedMidLineThenReconnectsWithNextId)
{
    TestServer server(sock, [](Connection &c, int index) {
        auto request = c.readRequest();
        if (index == 0) {
            EXPECT_EQ(request->id, 1);
            // Half a response, then the script returns; that destroys the Connection and closes
            // the socket, which the client must report as a close rather than a parse error.
            c.write("{\"id\":1,\"ok\":tr"); // and hang up
            return;
        }
        EXPECT_EQ(request->id, 2);
        c.write(ok(2, json{{"again", true}}));
        c.waitForClose();
    });
    ControlClient client(sock, roomy);
    auto e = failure([&] { client.request("status"); });
    EXPECT_EQ(e.kind(), Kind::io);
    EXPECT_EQ(e.message(), "控制通道读写失败:服务端关闭了连接");
    EXPECT_FALSE(client.connected());
    // The next request reconnects on its own with id 2, so a reconnect does not reset ids.
    EXPECT_EQ(client.request("status"), (json{{"again", true}}));
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(ControlClientTest, EachReadWaitsForTheCommandsTimeout)
{
    TestServer server(sock, [](Connection &c, int) { c.waitForClose(); }); // never answers
    // With unit at 10 ms, ping gives up after at least 50 ms and under 600 ms, while member.cards
    // waits at least 600 ms. Each timed-out read carries EAGAIN and drops the connection.
    ControlClient client(sock, unit);
    auto elapsed = [&](const char *cmd) {
        auto start = std::chrono::steady_clock::now();
        auto e = failure([&] { client.request(cmd); });
        EXPECT_EQ(e.kind(), Kind::io);
        EXPECT_EQ(e.carried(), std::strerror(EAGAIN));
        EXPECT_FALSE(client.connected());
        return std::chrono::steady_clock::now() - start;
    };
    auto ping = elapsed("ping");
    auto cards = elapsed("member.cards");
    EXPECT_GE(ping, 5 * unit);
    EXPECT_LT(ping, 60 * unit);
    EXPECT_GE(cards, 60 * unit);
}

// A receiver that is frozen (stopped, or stuck) accepts nothing: once its backlog is full, a
// connect waits for the command's time-out, then fails as when nothing listens.
TEST_F(ControlClientTest, AConnectToAPeerThatNeverAcceptsGivesUpAfterTheTimeout)
{
    UniqueFd listening = listenAt(sock);
    ASSERT_TRUE(listening.valid());
    std::vector<UniqueFd> pending;
    // Non-blocking connects are queued until the kernel refuses one, which happens once the
    // backlog is full. The 1000 cap stops the loop if no refusal ever comes.
    for (;;) { // fill the backlog
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, sock.data(), sock.size());
        if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            break;
        pending.push_back(std::move(fd));
        ASSERT_LT(pending.size(), 1000u);
    }
    ControlClient client(sock, unit);
    for (const auto &[cmd, seconds] : {std::pair{"ping", 5}, std::pair{"member.cards", 60}}) {
        const auto start = std::chrono::steady_clock::now();
        auto e = failure([&] { client.request(cmd); });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(e.kind(), Kind::notRunning) << cmd;
        EXPECT_GE(elapsed, seconds * unit) << cmd;
        // The upper bound adds 5 s of real slack on top of the scaled time-out.
        EXPECT_LT(elapsed, seconds * unit + 5s) << cmd;
    }
    EXPECT_FALSE(client.connected());
}

TEST_F(ControlClientTest, SubscriptionDeliversEventsAndNeverTimesOut)
{
    // At 100 ms per unit, the 5 s time-out lasts 500 ms; the server then stays silent for 800 ms,
    // so the subscription must not be using the request time-out.
    static constexpr auto idleUnit = 100ms;
    TestServer server(sock, [](Connection &c, int) {
        auto request = c.readRequest();
        // A subscription is sent as id 0 with cmd events; the acknowledgement here carries id 99.
        EXPECT_EQ(request->id, 0);
        EXPECT_EQ(request->cmd, "events");
        c.write(ok(99, json{{"subscribed", true}}));
        std::this_thread::sleep_for(8 * idleUnit); // idle past the "5 s" time-out
        // The stray response between the two events is not delivered. Returning from the script
        // closes the socket, and that is what ends subscribe with an error.
        c.write(ControlEvent{"paired", json{{"id", "p1"}}}.encode() + ok(3) +
                ControlEvent{"import.progress", json{{"stage", "records"}}}.encode());
    });
    ControlClient client(sock, idleUnit);
    std::vector<ControlEvent> events;
    auto e =
        failure([&] { client.subscribe([&](const ControlEvent &ev) { events.push_back(ev); }); });
    EXPECT_EQ(e.message(), "控制通道读写失败:服务端关闭了连接");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "paired");
    EXPECT_EQ(events[0].data, (json{{"id", "p1"}}));
    EXPECT_EQ(events[1].name, "import.progress");
}

TEST_F(ControlClientTest, InterruptWakesABlockedSubscriptionAndRefusesLaterConnects)
{
    std::atomic<bool> accepted{false};
    TestServer server(sock, [&](Connection &c, int) {
        c.readRequest();
        c.write(ok(0));
        c.waitForClose(); // then stays silent until the client goes
    });
    ControlClient client(sock, roomy);
    // Interrupts from another thread only after subscribe's second callback reports the
    // subscription accepted, so the interrupt lands on a subscription blocked in a read.
    std::thread stopper([&] {
        while (!accepted)
            std::this_thread::sleep_for(1ms);
        client.interrupt();
    });
    const auto start = std::chrono::steady_clock::now();
    auto e =
        failure([&] { client.subscribe([](const ControlEvent &) {}, [&] { accepted = true; }); });
    stopper.join();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(e.kind(), Kind::io);
    // Finishing within 5 s of real time shows that the interrupt ended the wait. After it, the
    // client refuses to connect again.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(failure([&] { client.request("ping"); }).message(), "控制通道读写失败:连接已被中止");
}

TEST_F(ControlClientTest, RefusedSubscription)
{
    TestServer server(sock, [](Connection &c, int) {
        c.readRequest();
        // The server's own error text is not passed on: the test expects the client's fixed
        // message instead of no.
        c.write("{\"error\":\"no\",\"id\":0,\"ok\":false}\n");
        c.waitForClose();
    });
    ControlClient client(sock, roomy);
    auto e = failure([&] { client.subscribe([](const ControlEvent &) {}); });
    EXPECT_EQ(e.kind(), Kind::remote);
    EXPECT_EQ(e.message(), "订阅失败");
}

TEST_F(ControlClientTest, RefusesAServerOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    // The child drops to uid and gid 65534 and must create its socket in this directory, hence the
    // open mode.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child reports over the pipe whether it could listen, so the parent connects only once
    // the socket exists. The child exits 0 whether or not a request arrives.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        UniqueFd listening = listenAt(sock);
        char byte = listening ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        UniqueFd peer(::accept(listening.get(), nullptr, nullptr));
        Connection c(std::move(peer));
        if (auto request = c.readRequest())
            c.write(ok(request->id));
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 1);

    ControlClient client(sock, roomy);
    auto e = failure([&] { client.request("ping"); });
    EXPECT_EQ(e.kind(), Kind::io);
    // The refusal names the peer's uid, 65534, even though that server would have answered the
    // ping.
    EXPECT_EQ(e.carried(), "服务端属于其他用户(uid 65534)");
    EXPECT_FALSE(client.connected());
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ControlClientTest, RefusesASharedPathOwnedByAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    // The path is in a shared directory outside the test's own folder, where the client checks who
    // owns the socket file.
    std::string shared = "/var/tmp/cv-client-test-" + std::to_string(::getpid()) + ".sock";
    {
        UniqueFd listening = listenAt(shared);
        ASSERT_TRUE(listening.valid());
        // The listener still runs as this process and only the file's owner changes; that alone
        // must make the client refuse.
        ASSERT_EQ(::lchown(shared.c_str(), 65534, 65534), 0);
        auto e = failure([&] { ControlClient(shared, roomy).request("ping"); });
        EXPECT_EQ(e.kind(), Kind::io);
        EXPECT_EQ(e.carried(), "socket 路径被其他用户占用:" + shared);
    }
    ::unlink(shared.c_str());
}
