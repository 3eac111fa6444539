// Local clients flood a fresh receiver process's control socket, never reading a reply, while a
// fresh client (as the app and `cindervale-receiver status` are) connects and asks for "status"
// every 100 ms; each answer is timed from its connect. Two floods for each number of
// connections:
// - burst: each connection subscribes to events and sends M "status" requests in one go;
// - stream: each connection sends "status" requests for as long as its socket takes them, and a
//   connection the receiver closes (its replies piling up unread) connects again.
// The same fresh client against the idle receiver is the reference. Prints, for each flood, the
// median and worst answer times, the failures, and the median's ratio to the idle one's; the
// goal is every answer within a second.
//
// Usage: control_flood_bench [--receiver <program>] [requests-per-burst] [samples]
//                            [connections ...]
// (the receiver built beside it, 50 requests, 20 samples, 17 and 250 connections by default;
// another build's receiver gives figures to compare)
#include "ReceiverProcess.h"
#include "TempDir.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>

using namespace cindervale;
using namespace std::chrono_literals;

namespace
{

struct Samples
{
    std::vector<double> seconds; // of the answered ones
    int failed = 0;

    double median() const
    {
        if (seconds.empty())
            return 0;
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const
    {
        return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end());
    }
};

// One fresh client's "status", timed from its connect; none when it failed (not connected, no
// answer within the client's 5 s).
std::optional<double> freshStatus(const std::string &socketPath)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        ControlClient client(socketPath);
        client.request("status");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Samples sample(const std::string &socketPath, int count)
{
    Samples s;
    for (int i = 0; i < count; ++i) {
        if (auto seconds = freshStatus(socketPath))
            s.seconds.push_back(*seconds);
        else
            ++s.failed;
        std::this_thread::sleep_for(100ms);
    }
    return s;
}

// A blocking connection that gives up after 5 s; invalid when the receiver did not take it.
UniqueFd connectTo(const std::string &socketPath)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    timeval wait{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return UniqueFd();
    return fd;
}

// What the socket takes now of `bytes` without waiting; false once the receiver closed it.
bool sendSome(int fd, std::string_view bytes)
{
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

std::string statusLines(int count, int firstID)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += R"({"id":)" + std::to_string(firstID + i) + R"(,"cmd":"status","args":{}})" + "\n";
    return lines;
}

struct Flood
{
    int connected = 0;
    int refused = 0;
    int reconnected = 0;
};

// Opens the connections and floods until `stop`: a burst is sent once, a stream again and again.
Flood flood(const std::string &socketPath, int connections, const std::string &burst, bool stream,
            const std::atomic<bool> &stop)
{
    Flood out;
    std::vector<UniqueFd> open;
    for (int i = 0; i < connections && !stop; ++i) {
        UniqueFd fd = connectTo(socketPath);
        if (!fd) {
            ++out.refused;
            continue;
        }
        ++out.connected;
        sendSome(fd.get(), burst);
        open.push_back(std::move(fd));
    }
    const std::string more = statusLines(64, 1000);
    while (stream && !stop) {
        for (std::size_t i = 0; i < open.size() && !stop; ++i) {
            UniqueFd &fd = open[i];
            pollfd p{fd.get(), POLLRDHUP, 0};
            const bool closed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
            if (closed || !sendSome(fd.get(), more)) {
                fd = connectTo(socketPath);
                ++out.reconnected;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    while (!stop)
        std::this_thread::sleep_for(10ms);
    return out;
}

void print(const char *name, const Samples &s, const Samples &idle)
{
    std::printf("  %-8s median %7.1f ms  worst %7.1f ms  failed %d of %zu  median/idle %.1fx\n",
                name, s.median() * 1e3, s.worst() * 1e3, s.failed, s.seconds.size() + s.failed,
                idle.median() > 0 ? s.median() / idle.median() : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // a line as soon as a flood is measured
    std::string program = CV_RECEIVER_BIN;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--receiver") {
        program = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    const int perBurst = args.size() > 0 ? std::atoi(args[0].c_str()) : 50;
    const int samples = args.size() > 1 ? std::atoi(args[1].c_str()) : 20;
    std::vector<int> sizes;
    for (std::size_t i = 2; i < args.size(); ++i)
        sizes.push_back(std::atoi(args[i].c_str()));
    if (sizes.empty())
        sizes = {17, 250};
    const std::string burst =
        std::string(R"({"id":1,"cmd":"events","args":{}})") + "\n" + statusLines(perBurst, 2);

    std::printf("control_flood_bench: bursts of %d status requests, %d fresh clients a flood\n",
                perBurst, samples);
    bool allWithinASecond = true;
    for (int connections : sizes) {
        std::printf("%d connections:\n", connections);
        Samples idle;
        for (bool stream : {false, true}) {
            test::TempDir root;
            test::ReceiverProcess receiver(program, root.path());
            const std::string socketPath = ControlProtocol::socketPath(root.path().string());
            if (!stream) {
                idle = sample(socketPath, samples);
                print("idle", idle, idle);
            }
            std::atomic<bool> stop{false};
            Flood f;
            std::thread flooder([&] { f = flood(socketPath, connections, burst, stream, stop); });
            const Samples flooded = sample(socketPath, samples);
            stop = true;
            flooder.join();
            print(stream ? "stream" : "burst", flooded, idle);
            std::printf("           (%d connected, %d not taken, %d connected again)\n",
                        f.connected, f.refused, f.reconnected);
            allWithinASecond = allWithinASecond && flooded.failed == 0 && flooded.worst() < 1.0;
        }
    }
    std::printf("every flooded answer within 1 s: %s\n", allWithinASecond ? "yes" : "NO");
    return 0;
}
