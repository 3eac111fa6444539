// A phone uploads to a fresh receiver process while hosts on the network attack it: 1,000 idle
// connections (re-opened whenever the receiver closes them), 8 slow bodies of 256 MiB under a
// guessed token, 100 oversized pairing bodies at once, and 4 bodies declared where no route takes
// one (256 MiB and 64 MiB on "/ping", two on an unknown path) that trickle a byte a second, each
// sender starting again when it is refused. The same upload also runs undisturbed against another
// fresh receiver, in alternating rounds. Prints the phone's upload rate in both runs and the median
// ratio, the worst time a "/ping" took, and the receiver's peak resident memory. Then 600 addresses
// guess six-digit codes at another fresh receiver, each as often as its own rate limit lets it; the
// guesses the receiver judged per minute give the expected time to a match.
//
// Then, in rounds of their own, the phone uploads beside 64 addresses holding 32 connections each
// (2,048 for the receiver's 512 places) that trickle "/pair" bodies at a byte a second and connect
// again whenever they are closed, while it sends "/ping" 20 times; prints how many were answered
// and the upload rate against the same upload undisturbed.
//
// Usage: hostile_bench [batches] [records-per-batch] [seconds-of-code-guessing] [rounds]
#include "ReceiverProcess.h"
#include "RecordGenerator.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "wire/Base64Url.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace cindervale;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace
{

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends until done or refused; false once the receiver has closed the connection.
bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool closedByPeer(int fd)
{
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char buf[4096];
    return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0 || (p.revents & (POLLRDHUP | POLLHUP));
}

double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string address(int block, int index)
{
    return "127.0." + std::to_string(block) + "." + std::to_string(2 + index);
}

// Hostile hosts on threads of their own until destroyed.
class Hostiles
{
public:
    virtual ~Hostiles() = default;
    long connectionsMade() const { return m_connections.load(); }

protected:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_connections{0};
    std::vector<std::thread> m_threads;

    void stopAll()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }
};

// The attackers, each on threads of its own until stopped.
class Attack : public Hostiles
{
public:
    explicit Attack(std::uint16_t port) : m_port(port)
    {
        m_threads.emplace_back([this] { idleConnections(); });
        for (int i = 0; i < 8; ++i)
            m_threads.emplace_back([this, i] {
                flood(address(1, i),
                      "POST /ingest HTTP/1.1\r\nContent-Length: 268435456\r\n"
                      "X-Health-Token: guessed-token\r\n\r\n",
                      65536, 100ms);
            });
        for (int i = 0; i < 100; ++i)
            m_threads.emplace_back([this, i] {
                flood(address(2, i), "POST /pair HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n",
                      1048576, 0ms);
            });
        const char *holders[] = {"GET /ping HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n",
                                 "GET /ping HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n",
                                 "POST /nowhere HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n",
                                 "GET /nowhere HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n"};
        for (int i = 0; i < 4; ++i)
            m_threads.emplace_back(
                [this, i, head = std::string(holders[i])] { flood(address(7, i), head, 1, 1s); });
    }
    ~Attack() override { stopAll(); }

private:
    // 1,000 connections that send nothing, from 40 addresses, re-opened as they are closed.
    void idleConnections()
    {
        std::vector<UniqueFd> held(1000);
        while (!m_stop) {
            for (std::size_t i = 0; i < held.size() && !m_stop; ++i) {
                if (held[i] && !closedByPeer(held[i].get()))
                    continue;
                held[i] = test::connectFrom(m_port, address(3, static_cast<int>(i % 40)));
                ++m_connections;
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    // A head, then body bytes `chunk` at a time every `pause`, for as long as the receiver takes
    // them; then the same again on a new connection.
    void flood(const std::string &from, const std::string &head, std::size_t chunk,
               std::chrono::milliseconds pause)
    {
        const std::string bytes(chunk, 'x');
        while (!m_stop) {
            UniqueFd fd = test::connectFrom(m_port, from);
            ++m_connections;
            // On loopback the receiver's side would also pay for purging the attacker's unsent
            // bytes when it closes; a small send buffer keeps that cost where it belongs.
            const int room = 65536;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
            if (!fd || !sendAll(fd.get(), head)) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            while (!m_stop && sendAll(fd.get(), bytes))
                std::this_thread::sleep_for(pause);
        }
    }

    std::uint16_t m_port;
};

// 64 addresses, each holding 32 connections that send a "/pair" head and then its body at a byte
// a second, and that connect again as soon as the receiver closes one.
class PairTrickle : public Hostiles
{
public:
    static constexpr int addresses = 64;
    static constexpr int perAddress = 32;
    static constexpr int threads = 8;

    explicit PairTrickle(std::uint16_t port) : m_port(port)
    {
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t] { trickle(t); });
    }
    ~PairTrickle() override { stopAll(); }

private:
    void trickle(int thread)
    {
        constexpr int mine = addresses / threads;
        std::vector<UniqueFd> held(mine * perAddress);
        while (!m_stop) {
            const auto round = Clock::now();
            for (std::size_t i = 0; i < held.size() && !m_stop; ++i) {
                if (held[i] && !closedByPeer(held[i].get()) && sendAll(held[i].get(), "x"))
                    continue;
                held[i] = test::connectFrom(
                    m_port, address(20, thread * mine + static_cast<int>(i) / perAddress));
                ++m_connections;
                if (held[i] &&
                    !sendAll(held[i].get(), "POST /pair HTTP/1.1\r\nContent-Length: 65536\r\n\r\n"))
                    held[i] = {};
            }
            std::this_thread::sleep_until(round + 1s);
        }
    }

    std::uint16_t m_port;
};

// "/ping" from the phone's address every `pause`, `limit` times (0: until stopped); the slowest
// answer. A connection closed without an answer counts as failed.
class PingWatch
{
public:
    explicit PingWatch(std::uint16_t port, std::chrono::milliseconds pause = 50ms, int limit = 0)
        : m_limit(limit), m_thread([this, port, pause, limit] {
              while (!m_stop && (limit == 0 || m_count < limit)) {
                  const auto start = Clock::now();
                  int status = 0;
                  try {
                      status = test::TestPhone(test::httpTransport(port)).ping().status;
                  } catch (const std::exception &) {
                  }
                  const double took = secondsSince(start);
                  {
                      std::lock_guard lock(m_lock);
                      m_worst = std::max(m_worst, took);
                      m_times.push_back(took);
                      m_failed += status == 200 ? 0 : 1;
                      ++m_count;
                  }
                  std::this_thread::sleep_for(pause);
              }
          })
    {}
    ~PingWatch() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits for a limited watch to send all its pings; stops an unlimited one.
    void finish()
    {
        if (m_limit == 0)
            m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    double worst() const { return m_worst; }
    // The time that this share of the answers took at most.
    double quantile(double share)
    {
        if (m_times.empty())
            return 0;
        std::sort(m_times.begin(), m_times.end());
        return m_times[static_cast<std::size_t>(share * static_cast<double>(m_times.size() - 1))];
    }
    int count() const { return m_count; }
    int failed() const { return m_failed; }

private:
    std::atomic<bool> m_stop{false};
    int m_limit;
    std::mutex m_lock;
    double m_worst = 0;
    std::vector<double> m_times;
    int m_count = 0;
    int m_failed = 0;
    std::thread m_thread;
};

struct Outcome
{
    double recordsPerSecond = 0;
    double worstPing = 0;
    double medianPing = 0;
    int pings = 0;
    int failedPings = 0;
    double peakMiB = 0;
    double receiverCpu = 0; // processor seconds per second of the upload
    double benchCpu = 0;    // the same for this process: the phone and the attackers
    long attackConnections = 0;
};

using HostilesFactory = std::function<std::unique_ptr<Hostiles>(std::uint16_t port)>;

// The phone's upload, beside the hostiles that `attack` starts (none when empty) and the pings
// that `pinging` makes.
Outcome run(const HostilesFactory &attack, int batches, int perBatch,
            const std::function<std::unique_ptr<PingWatch>(std::uint16_t)> &pinging)
{
    test::TempDir dir;
    const auto root = dir / "root";
    test::ReceiverProcess receiver(CV_RECEIVER_BIN, root,
                                   {"--port", std::to_string(test::freeLoopbackPort())});
    test::TestPhone phone(test::httpTransport(receiver.port()));
    const auto key = ControlClient(ControlProtocol::socketPath(root.string()))
                         .request("session.show")["key"]
                         .get<std::string>();
    const auto macKey = base64url::decode(phone.ping().body["pk"].get<std::string>());
    if (!macKey || !phone.pairWithKey(*macKey, key).reply)
        throw std::runtime_error("pairing failed");

    bench::RecordGenerator generator;
    std::vector<std::string> bodies;
    for (int i = 0; i < batches; ++i) {
        IngestPayload payload;
        payload.device_id = "bench-device";
        payload.records = generator.next(static_cast<size_t>(perBatch));
        bodies.push_back(phone.sealBatch(nlohmann::json(payload)));
    }

    Outcome out;
    std::unique_ptr<Hostiles> hostiles;
    if (attack) {
        hostiles = attack(receiver.port());
        std::this_thread::sleep_for(3s); // let the attack reach its full size first
    }
    const auto pingWatch = pinging(receiver.port());
    PingWatch &pings = *pingWatch;
    const double cpuBefore = receiver.cpuSeconds();
    const double ownBefore = ownCpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < batches; ++i) {
        auto upload = phone.uploadBody(bodies[static_cast<size_t>(i)]);
        if (upload.status != 200 || !upload.sealed)
            throw std::runtime_error("batch " + std::to_string(i) + ": status " +
                                     std::to_string(upload.status) + " " + upload.reply.dump());
    }
    const double took = secondsSince(start);
    out.receiverCpu = (receiver.cpuSeconds() - cpuBefore) / took;
    out.benchCpu = (ownCpuSeconds() - ownBefore) / took;
    pings.finish();
    if (hostiles) {
        out.attackConnections = hostiles->connectionsMade();
        hostiles.reset();
    }
    out.recordsPerSecond = static_cast<double>(batches) * perBatch / took;
    out.worstPing = pings.worst();
    out.medianPing = pings.quantile(0.5);
    out.pings = pings.count();
    out.failedPings = pings.failed();
    out.peakMiB = static_cast<double>(receiver.peakMemoryKiB()) / 1024.0;
    receiver.stop();
    return out;
}

struct Guessing
{
    long judged = 0;  // wrong codes the receiver compared with its own
    long refused = 0; // "rate": the address's own limit or the code road closed for everyone
    long other = 0;   // "busy" and anything else
    long matched = 0;
    double seconds = 0;
};

// 600 addresses, each sending a random code every 5 s (its own limit), for `seconds`.
Guessing guessCodes(double seconds)
{
    test::TempDir dir;
    test::ReceiverProcess receiver(CV_RECEIVER_BIN, dir / "root",
                                   {"--port", std::to_string(test::freeLoopbackPort())});
    const std::uint16_t port = receiver.port();
    const auto macKey = base64url::decode(
        test::TestPhone(test::httpTransport(port)).ping().body["pk"].get<std::string>());
    if (!macKey)
        throw std::runtime_error("no transport key");
    constexpr int threads = 30;
    constexpr int addressesPerThread = 20;
    std::mutex lock;
    Guessing out;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> guessers;
    for (int t = 0; t < threads; ++t)
        guessers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            Guessing mine;
            while (Clock::now() < end) {
                const auto round = Clock::now();
                for (int a = 0; a < addressesPerThread && Clock::now() < end; ++a) {
                    const int n = t * addressesPerThread + a;
                    test::TestPhone guesser(
                        test::httpTransport(port, address(4 + n / 250, n % 250)));
                    char code[8];
                    std::snprintf(code, sizeof code, "%06u",
                                  static_cast<unsigned>(random() % 1000000));
                    const auto result = guesser.pairWithCode(*macKey, code);
                    const std::string kind = result.body.value("code", "");
                    if (result.reply)
                        ++mine.matched;
                    else if (kind == "bad_key" || kind == "expired")
                        ++mine.judged;
                    else if (kind == "rate")
                        ++mine.refused;
                    else
                        ++mine.other;
                }
                std::this_thread::sleep_until(round + 5100ms);
            }
            std::lock_guard guard(lock);
            out.judged += mine.judged;
            out.refused += mine.refused;
            out.other += mine.other;
            out.matched += mine.matched;
        });
    for (auto &g : guessers)
        g.join();
    out.seconds = secondsSince(start);
    receiver.stop();
    return out;
}

void print(const char *name, const Outcome &o)
{
    std::printf("%-12s upload %.0f records/s; /ping median %.1f ms, worst %.1f ms over %d (%d "
                "failed); receiver peak %.1f MiB, busy %.2f processors (the phone and attackers "
                "%.2f)",
                name, o.recordsPerSecond, o.medianPing * 1000, o.worstPing * 1000, o.pings,
                o.failedPings, o.peakMiB, o.receiverCpu, o.benchCpu);
    if (o.attackConnections > 0)
        std::printf("; %ld attacking connections made", o.attackConnections);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    // the trickling hosts hold more than two thousand sockets
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const int batches = argc > 1 ? std::atoi(argv[1]) : 60;
    const int perBatch = argc > 2 ? std::atoi(argv[2]) : 5000;
    const double guessingSeconds = argc > 3 ? std::atof(argv[3]) : 185;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    try {
        // Undisturbed and attacked runs alternate, so that whatever else the machine does weighs
        // on both alike; the median of the rounds' ratios is the figure.
        std::vector<double> ratios;
        double worstPing = 0;
        double peakMiB = 0;
        const auto everyFiftyMs = [](std::uint16_t port) {
            return std::make_unique<PingWatch>(port);
        };
        const auto attack = [](std::uint16_t port) -> std::unique_ptr<Hostiles> {
            return std::make_unique<Attack>(port);
        };
        for (int round = 0; round < rounds; ++round) {
            const Outcome quiet = run({}, batches, perBatch, everyFiftyMs);
            const Outcome attacked = run(attack, batches, perBatch, everyFiftyMs);
            print("undisturbed", quiet);
            print("attacked", attacked);
            ratios.push_back(attacked.recordsPerSecond / quiet.recordsPerSecond);
            worstPing = std::max(worstPing, attacked.worstPing);
            peakMiB = std::max(peakMiB, attacked.peakMiB);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("upload rate under attack: %.0f%% of undisturbed, median of %d rounds (%.0f%% "
                    "to %.0f%%; aim 80%%); worst /ping %.1f ms (aim 100); peak %.1f MiB (aim "
                    "200)\n",
                    ratios[ratios.size() / 2] * 100, rounds, ratios.front() * 100,
                    ratios.back() * 100, worstPing * 1000, peakMiB);

        // Trickled pairing bodies from more addresses than the connection cap has room for each.
        std::vector<double> trickleRatios;
        int answered = 0;
        int asked = 0;
        const auto twentyPings = [](std::uint16_t port) {
            return std::make_unique<PingWatch>(port, 250ms, 20);
        };
        const auto trickle = [](std::uint16_t port) -> std::unique_ptr<Hostiles> {
            return std::make_unique<PairTrickle>(port);
        };
        for (int round = 0; round < rounds; ++round) {
            const Outcome quiet = run({}, batches, perBatch, twentyPings);
            const Outcome trickled = run(trickle, batches, perBatch, twentyPings);
            print("undisturbed", quiet);
            print("trickled", trickled);
            trickleRatios.push_back(trickled.recordsPerSecond / quiet.recordsPerSecond);
            answered += trickled.pings - trickled.failedPings;
            asked += trickled.pings;
        }
        std::sort(trickleRatios.begin(), trickleRatios.end());
        std::printf("beside %d addresses x %d trickled /pair bodies: /ping answered %d of %d (aim "
                    "all); upload rate %.0f%% of undisturbed, median of %d rounds (%.0f%% to "
                    "%.0f%%; aim 80%%)\n",
                    PairTrickle::addresses, PairTrickle::perAddress, answered, asked,
                    trickleRatios[trickleRatios.size() / 2] * 100, rounds,
                    trickleRatios.front() * 100, trickleRatios.back() * 100);
        if (guessingSeconds > 0) {
            const Guessing g = guessCodes(guessingSeconds);
            const double perMinute = static_cast<double>(g.judged) * 60 / g.seconds;
            // every third wrong code renews the code, so each judged guess matches one time in
            // a million
            const double days = perMinute > 0 ? 1e6 / perMinute / 60 / 24 : 0;
            std::printf("code guessing from 600 addresses over %.0f s: %ld judged (%.1f a "
                        "minute), %ld refused as too frequent, %ld other, %ld matched; expected "
                        "time to a match %.0f days\n",
                        g.seconds, g.judged, perMinute, g.refused, g.other, g.matched, days);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "hostile_bench: %s\n", e.what());
        return 1;
    }
}
