// What finding the end of a line or of a request head costs as the line grows, in the three
// buffers that take bytes as they come: the receiver's control socket (one request line written a
// byte at a time, each byte taken before the next, and a megabyte of short lines in one write),
// its HTTP listener (16 connections, each writing its head a byte at a time, in turn) and
// ControlClient (one large reply). Each at three sizes, as the receiver's processor time (the
// client's own for ControlClient) per unit, beside the same bytes sent whole (the short lines: a
// thousand a write), or the JSON parse of the reply, as the reference. A cost that grows with its
// own input alone keeps its figure per unit flat from the smallest size to the largest.
//
// Usage: line_scan_bench [--receiver <program>]
// (the receiver built beside it by default; another build's receiver gives figures to compare)
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace cindervale;
namespace fs = std::filesystem;

namespace
{

constexpr double kib = 1024.0;

std::string readFile(const fs::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

UniqueFd unixConnection(const std::string &path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to " + path);
    return fd;
}

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("the peer closed the connection");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads until `lines` line feeds have come; false when the peer closed first.
bool readLines(int fd, std::size_t lines)
{
    char buf[65536];
    for (std::size_t seen = 0; seen < lines;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        seen += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
    }
    return true;
}

// A request line of `bytes` bytes, its line feed included, that the receiver answers.
std::string paddedPing(std::size_t bytes)
{
    const std::string open = R"({"id":1,"cmd":"ping","args":{"pad":")";
    const std::string close = "\"}}\n";
    return open + std::string(bytes - open.size() - close.size(), 'x') + close;
}

// A fresh `cindervale-receiver serve` on a data root of its own.
class Receiver
{
public:
    explicit Receiver(const std::string &program)
    {
        char root[] = "/tmp/line-scan-bench-XXXXXX";
        if (!::mkdtemp(root))
            throw std::runtime_error("no temporary folder");
        m_root = root;
        const std::string port = std::to_string(20000 + ::getpid() % 20000);
        std::vector<std::string> argv{program,   "serve",  "--data-root", m_root.string(),
                                      "--no-ui", "--port", port,          "--http-limits",
                                      "head=600"};
        std::vector<char *> args;
        for (std::string &arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        if (::posix_spawn(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            end();
            throw std::runtime_error("cannot start " + program);
        }
        for (int i = 0; i < 600; ++i) {
            if (fs::exists(m_root / "port") && ControlClient::isRunning(m_root.string())) {
                m_port = static_cast<std::uint16_t>(std::stoul(readFile(m_root / "port")));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        end();
        throw std::runtime_error("the receiver did not get ready");
    }
    ~Receiver() { end(); }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    std::string socketPath() const { return ControlProtocol::socketPath(m_root.string()); }
    std::uint16_t port() const { return m_port; }

    // Processor time of all its threads so far, from the scheduler's own count in nanoseconds.
    double cpuSeconds() const
    {
        double total = 0;
        const fs::path tasks = "/proc/" + std::to_string(m_pid) + "/task";
        for (const auto &task : fs::directory_iterator(tasks)) {
            std::ifstream in(task.path() / "schedstat");
            double ns = 0;
            in >> ns;
            total += ns * 1e-9;
        }
        return total;
    }

private:
    void end()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path m_root;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

// The receiver's processor time for what `run` makes it do.
template <typename F> double receiverSeconds(const Receiver &receiver, F &&run)
{
    const double before = receiver.cpuSeconds();
    run();
    return receiver.cpuSeconds() - before;
}

void row(const char *what, double size, const char *unit, double seconds, double units,
         double reference)
{
    std::printf("  %-40s %8.0f %-3s %9.3f s  %10.3f us/%s  reference %8.3f us/%s  %7.1fx\n", what,
                size, unit, seconds, seconds / units * 1e6, unit, reference / units * 1e6, unit,
                reference > 0 ? seconds / reference : 0.0);
}

// One request line written a byte at a time, each byte read by the receiver before the next is
// written, so that every byte is a read of its own.
void controlTrickle(const Receiver &receiver, std::size_t bytes)
{
    const std::string line = paddedPing(bytes);
    const double trickled = receiverSeconds(receiver, [&] {
        UniqueFd fd = unixConnection(receiver.socketPath());
        for (char c : line) {
            sendAll(fd.get(), std::string_view(&c, 1));
            for (int unread = 1; unread > 0; sched_yield())
                ::ioctl(fd.get(), SIOCOUTQ, &unread);
        }
        if (!readLines(fd.get(), 1))
            throw std::runtime_error("no reply to the trickled line");
    });
    const double whole = receiverSeconds(receiver, [&] {
        UniqueFd fd = unixConnection(receiver.socketPath());
        sendAll(fd.get(), line);
        readLines(fd.get(), 1);
    });
    row("control: one line, a byte a write", static_cast<double>(bytes) / kib, "KiB", trickled,
        static_cast<double>(bytes) / kib, whole);
}

// The receiver's time for `count` short lines, written `perWrite` at a time, each refused with a
// reply line of its own (an object without a command, which costs the refusal little) that a
// thread reads; a write goes out once the lines before it are answered.
double shortLines(const Receiver &receiver, std::size_t count, std::size_t perWrite)
{
    const std::string_view line = "{}\n";
    std::string lines;
    for (std::size_t i = 0; i < perWrite; ++i)
        lines += line;
    return receiverSeconds(receiver, [&] {
        UniqueFd fd = unixConnection(receiver.socketPath());
        const int room = 4 << 20; // a whole megabyte may wait in the socket
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        for (std::size_t sent = 0; sent < count; sent += perWrite) {
            const std::size_t now = std::min(perWrite, count - sent);
            bool answered = false;
            std::thread reader([&] { answered = readLines(fd.get(), now); });
            sendAll(fd.get(), std::string_view(lines).substr(0, now * line.size()));
            reader.join();
            if (!answered)
                throw std::runtime_error("the receiver closed the connection of short lines");
        }
    });
}

// Short lines in one write, beside the same lines written a thousand at a time: the receiver's
// buffer holds them all at once, or never more than a thousand.
void controlShortLines(const Receiver &receiver, std::size_t bytes)
{
    const std::size_t count = bytes / 3;
    const double whole = shortLines(receiver, count, count);
    const double inThousands = shortLines(receiver, count, 1000);
    const double thousands = static_cast<double>(count) / 1000.0;
    row("control: short lines in one write", thousands, "k", whole, thousands, inThousands);
}

UniqueFd tcpConnection(std::uint16_t port, const char *source)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
        throw std::runtime_error("cannot connect to the HTTP port");
    return fd;
}

// The receiver's end of a loopback connection, as the kernel's socket diagnostics find it: how
// many bytes it holds received and not yet read.
class ReceiverEnd
{
public:
    explicit ReceiverEnd(int fd) : m_diag(::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG))
    {
        sockaddr_in self{};
        sockaddr_in peer{};
        socklen_t length = sizeof self;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &length);
        length = sizeof peer;
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length);
        m_request.header.nlmsg_len = sizeof m_request;
        m_request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        m_request.header.nlmsg_flags = NLM_F_REQUEST;
        m_request.body.sdiag_protocol = IPPROTO_TCP;
        m_request.body.idiag_states = ~0U;
        inet_diag_sockid &id = m_request.body.id;
        id.idiag_sport = peer.sin_port;
        id.idiag_dport = self.sin_port;
        id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        // a listener on every address takes IPv4 peers as IPv6 ones, ::ffff:a.b.c.d
        for (sa_family_t family : {AF_INET6, AF_INET}) {
            m_request.body.sdiag_family = family;
            const bool v6 = family == AF_INET6;
            id.idiag_src[v6 ? 2 : 0] = v6 ? htonl(0xffff) : peer.sin_addr.s_addr;
            id.idiag_src[3] = v6 ? peer.sin_addr.s_addr : 0;
            id.idiag_dst[v6 ? 2 : 0] = v6 ? htonl(0xffff) : self.sin_addr.s_addr;
            id.idiag_dst[3] = v6 ? self.sin_addr.s_addr : 0;
            if (unread())
                return;
        }
        throw std::runtime_error("the kernel does not show the receiver's end of a connection");
    }

    std::optional<std::uint32_t> unread() const
    {
        alignas(nlmsghdr) char answer[4096];
        if (::send(m_diag.get(), &m_request, sizeof m_request, 0) < 0)
            return std::nullopt;
        const ssize_t n = ::recv(m_diag.get(), answer, sizeof answer, 0);
        const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
        if (n < static_cast<ssize_t>(sizeof *header) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return std::nullopt;
        return static_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_rqueue;
    }

private:
    UniqueFd m_diag;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } m_request{};
};

constexpr int httpConnections = 16;

// Heads of `bytes` bytes over 16 connections (from a loopback address of their own each time, as
// answered connections linger a while and count against the cap per peer), filled with carriage
// returns, every one of which starts a comparison with the end of a head: a byte to each
// connection in turn, each round read by the receiver before the next, or each head whole.
double httpHeads(const Receiver &receiver, std::size_t bytes, bool trickle)
{
    static int run = 0;
    const std::string source = "127.0." + std::to_string(++run) + ".2";
    const std::string open = "GET /ping HTTP/1.1\r\nX: ";
    const std::string head = open + std::string(bytes - open.size() - 4, '\r') + "\r\n\r\n";
    return receiverSeconds(receiver, [&] {
        std::vector<UniqueFd> conns;
        for (int i = 0; i < httpConnections; ++i)
            conns.push_back(tcpConnection(receiver.port(), source.c_str()));
        if (trickle) {
            std::vector<ReceiverEnd> ends;
            for (const UniqueFd &fd : conns)
                ends.emplace_back(fd.get());
            for (char c : head) {
                for (const UniqueFd &fd : conns)
                    sendAll(fd.get(), std::string_view(&c, 1));
                for (const ReceiverEnd &end : ends)
                    while (end.unread().value_or(0) > 0)
                        sched_yield();
            }
        } else {
            for (const UniqueFd &fd : conns)
                sendAll(fd.get(), head);
        }
        for (const UniqueFd &fd : conns)
            if (!readLines(fd.get(), 1))
                throw std::runtime_error("no reply to a head");
    });
}

void httpTrickle(const Receiver &receiver, std::size_t bytes)
{
    const double trickled = httpHeads(receiver, bytes, true);
    const double whole = httpHeads(receiver, bytes, false);
    row("http: 16 heads, a byte a write each", static_cast<double>(bytes) / kib, "KiB", trickled,
        httpConnections * static_cast<double>(bytes) / kib, whole);
}

// One reply line of `bytes` bytes read by ControlClient from a server of this process, beside
// parsing the same line alone.
void clientReply(std::size_t bytes)
{
    char folder[] = "/tmp/line-scan-client-XXXXXX";
    if (!::mkdtemp(folder))
        throw std::runtime_error("no temporary folder");
    const std::string path = std::string(folder) + "/control.sock";
    const std::string prefix = R"({"id":1,"ok":true,"result":{"pad":")";
    const std::string reply = prefix + std::string(bytes - prefix.size() - 4, 'x') + "\"}}\n";

    UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(listening.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listening.get(), 1) != 0)
        throw std::runtime_error("cannot listen at " + path);
    std::thread server([&] {
        UniqueFd fd(::accept(listening.get(), nullptr, nullptr));
        if (readLines(fd.get(), 1))
            sendAll(fd.get(), reply);
        readLines(fd.get(), 1); // until the client goes
    });
    double read = 0;
    {
        ControlClient client(path);
        const double start = threadSeconds();
        const std::size_t got = client.request("member.overview")["pad"].get<std::string>().size();
        read = threadSeconds() - start;
        if (got != bytes - prefix.size() - 4)
            throw std::runtime_error("the reply came back short");
    }
    server.join();
    const double start = threadSeconds();
    (void)ControlProtocol::parseLine(std::string_view(reply).substr(0, reply.size() - 1));
    const double parse = threadSeconds() - start;
    fs::remove_all(folder);
    row("client: one reply line", static_cast<double>(bytes) / kib / kib, "MiB", read,
        static_cast<double>(bytes) / kib / kib, parse);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string program = CV_RECEIVER_BIN;
    if (argc == 3 && std::string(argv[1]) == "--receiver")
        program = argv[2];
    std::printf("line_scan_bench: %s\n", program.c_str());
    try {
        {
            Receiver receiver(program);
            for (std::size_t bytes : {256u << 10, 512u << 10, 1u << 20})
                controlTrickle(receiver, bytes);
        }
        for (std::size_t bytes : {256u << 10, 512u << 10, 1u << 20}) {
            Receiver receiver(program); // a fresh one each, its connection alone
            controlShortLines(receiver, bytes);
        }
        {
            Receiver receiver(program);
            for (std::size_t bytes : {4u << 10, 8u << 10, 16u << 10})
                httpTrickle(receiver, bytes);
        }
        for (std::size_t bytes : {12500000u, 25000000u, 50000000u})
            clientReply(bytes);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "line_scan_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
