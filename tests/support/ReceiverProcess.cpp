/*
 * Starts the receiver binary as "serve --data-root … --no-ui" through posix_spawn. Its stdout and
 * stderr go to files named after the data root. The constructor waits until the child catches
 * SIGTERM and then reads the port it wrote. stop() signals and reaps the child, and the destructor
 * kills whatever is still running and removes its own log files. Alongside are helpers that pick
 * free loopback ports, open connections from a chosen source address, and exchange raw bytes, plus
 * readers of memory and CPU use from /proc.
 */
#include "ReceiverProcess.h"

#include "Subprocess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace cindervale::test
{

namespace
{

// A missing file reads as an empty string.
std::string slurp(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of one "Name:\t..." line of /proc/<pid>/status.
std::string statusField(pid_t pid, const std::string &name)
{
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        // rfind at position 0 is a prefix test; the returned value keeps the tab after the colon,
        // which stoull skips.
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 1);
    }
    return {};
}

bool catchesSignal(pid_t pid, int signal)
{
    const std::string mask = statusField(pid, "SigCgt");
    if (mask.empty())
        return false;
    // SigCgt is a hexadecimal mask with bit n-1 for signal n, so SIGTERM (15) is bit 14.
    return (std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1U;
}

UniqueFd boundSocket(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Port 0 binds loopback and lets the kernel choose; a fixed port binds every address, so the
    // check fails if any listener holds it anywhere.
    a.sin_addr.s_addr = htonl(port == 0 ? INADDR_LOOPBACK : INADDR_ANY);
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return {};
    return fd;
}

// If getsockname fails, the zeroed address gives port 0.
std::uint16_t localPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

} // namespace

std::uint16_t freeLoopbackPort(bool pair)
{
    // A port from the kernel's range for outgoing connections can be taken as the source port of
    // any other test's connection between this check and the receiver's bind; below that range
    // only another listener can take it.
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    const int low = 10000;
    // The top stays two below the ephemeral range so port+1 is also outside it; with a range
    // starting at 32768, picks fall in 10000..32766.
    const int high = std::min(ephemeralLow, 65535) - 2;
    // With a narrow band below the range, the code falls back to ports chosen by the kernel.
    if (high - low >= 1000) {
        thread_local std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(low, high);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const auto port = static_cast<std::uint16_t>(pick(random));
            if (port == 8787 || port == 8788) // the receiver's default and its first fallback
                continue;
            // Both temporary sockets live until the end of this expression, so the pair is held
            // together during the check and released before returning.
            if (boundSocket(port) && (!pair || boundSocket(static_cast<std::uint16_t>(port + 1))))
                return port;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A kernel-chosen port may lie in the ephemeral range, with the risk the comment above
        // describes.
        UniqueFd first = boundSocket(0);
        if (!first)
            continue;
        const std::uint16_t port = localPort(first.get());
        // The check on 65535 keeps port+1 from wrapping to 0.
        if (!pair || (port < 65535 && boundSocket(static_cast<std::uint16_t>(port + 1))))
            return port;
    }
    throw std::runtime_error("no free loopback port");
}

UniqueFd connectFrom(std::uint16_t port, const std::string &source)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A 10-second receive timeout lets rawExchange's read loop end even if the receiver never
    // closes.
    timeval tv{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding the source before connecting fixes the peer address the receiver sees, for example
    // another 127.x.x.x address.
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd.get(), reinterpret_cast<sockaddr *>(&from), sizeof from) != 0)
        return {};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return {};
    return fd;
}

std::string rawExchange(std::uint16_t port, const std::string &bytes, bool halfClose)
{
    UniqueFd fd = connectFrom(port, "127.0.0.1");
    if (!fd)
        throw std::runtime_error("connect failed");
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the receiver may refuse before it read everything; its answer still counts
        sent += static_cast<std::size_t>(n);
    }
    // Half-closing marks the end of the request while the answer can still be read.
    if (halfClose)
        ::shutdown(fd.get(), SHUT_WR);
    std::string in;
    char buffer[65536];
    // Reads until the peer closes, an error occurs, or the receive timeout passes.
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    return in;
}

ReceiverProcess::ReceiverProcess(const std::string &binary, const std::filesystem::path &dataRoot,
                                 const std::vector<std::string> &extra,
                                 const std::filesystem::path &errorsTo)
    : m_errorsElsewhere(!errorsTo.empty())
{
    // The pid and the object's address make the log names unique for several receivers on one data
    // root.
    const std::string stem = dataRoot.string() + ".receiver-" + std::to_string(::getpid()) + "-" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(this));
    m_outPath = stem + ".out";
    m_errPath = m_errorsElsewhere ? errorsTo : std::filesystem::path(stem + ".err");

    std::vector<std::string> argv{binary, "serve", "--data-root", dataRoot.string(), "--no-ui"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets /dev/null as stdin and log files for stdout and stderr, each created with
    // mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn, unlike posix_spawnp, does not search PATH, so `binary` must be a path.
    const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + binary);

    // A bound for a loaded machine, not an expectation: it starts in well under a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child that exited is already reaped, and m_pid is set to -1 so the destructor does not
        // kill a reused pid.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("receiver exited during start-up: " + err());
        }
        // The port file is written before the signal handler is set, so both are there now.
        if (catchesSignal(m_pid, SIGTERM)) {
            // std::stoul throws if the port file is empty or not a number.
            m_port = static_cast<std::uint16_t>(std::stoul(slurp(dataRoot / "port")));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // Reaped after SIGKILL, so the destructor has nothing left to do.
    m_pid = -1;
    throw std::runtime_error("receiver did not get ready: " + err());
}

ReceiverProcess::~ReceiverProcess()
{
    // No graceful shutdown here; tests that need one call stop().
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(m_outPath, ignored);
    // A caller's errorsTo file is left in place.
    if (!m_errorsElsewhere)
        std::filesystem::remove(m_errPath, ignored);
}

int ReceiverProcess::stop(int signal)
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, signal);
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // A child ended by a signal reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long ReceiverProcess::peakMemoryKiB() const
{
    // After stop() or a failed start, this reports 0.
    return m_pid > 0 ? test::peakMemoryKiB(m_pid) : 0;
}

long ReceiverProcess::residentMemoryKiB() const
{
    return m_pid > 0 ? test::residentMemoryKiB(m_pid) : 0;
}

double ReceiverProcess::cpuSeconds() const
{
    if (m_pid <= 0)
        return 0;
    // Fields 14 and 15 of /proc/<pid>/stat, after the command name in parentheses.
    const std::string stat = slurp("/proc/" + std::to_string(m_pid) + "/stat");
    // Reading starts past ") ", at the state field, which is field 3. Fields 14 and 15 are user
    // and system time in clock ticks.
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    // For example, 250 ticks at 100 ticks per second is 2.5 seconds.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string ReceiverProcess::out() const
{
    return slurp(m_outPath);
}

std::string ReceiverProcess::err() const
{
    // When errors go to the caller's file, this returns an empty string.
    return m_errorsElsewhere ? std::string() : slurp(m_errPath);
}

} // namespace cindervale::test
