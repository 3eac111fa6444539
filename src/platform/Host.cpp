/*
 * Gathers facts about this computer from system calls, files and helper programs, each through a
 * fallback chain that ends in a value the system always gives. Helpers in the anonymous namespace
 * feed lanIP (route probe, interface list) and displayName (machine-info parsing).
 * DisplayNameCache wraps a reading function with a thread of its own: get returns the stored name
 * under the mutex and marks a new reading as wanted when the last is stale, and readWhenAsked runs
 * the reading outside the lock and stores what it got.
 */
#include "platform/Host.h"

#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Text.h"

#include <arpa/inet.h>
#include <climits>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#ifdef __APPLE__
#include <sys/sysctl.h>
#endif
#include <unistd.h>

namespace cindervale::Host
{

namespace
{

// Only picks the outgoing route: connecting a datagram socket sends nothing.
constexpr const char *routeProbeAddress = "1.1.1.1";
constexpr auto programTimeout = std::chrono::seconds(5);

std::optional<std::string> routeSourceAddress()
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return std::nullopt;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(53);
    ::inet_pton(AF_INET, routeProbeAddress, &remote.sin_addr);
    // Connecting a datagram socket only makes the kernel choose a route and a local address;
    // without a route it fails and lanIP falls back.
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // getsockname returns the local address the kernel chose for that route.
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&local), &len) != 0)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

std::vector<InterfaceAddress> interfaceAddresses()
{
    std::vector<InterfaceAddress> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    // The list is freed on every return path.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // Entries without an address or with a family other than IPv4 are skipped.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        out.push_back({a->ifa_name ? a->ifa_name : "", (a->ifa_flags & IFF_UP) != 0,
                       (a->ifa_flags & IFF_LOOPBACK) != 0, text});
    }
    return out;
}

// Single quotes are stripped as they are; inside double quotes each backslash is dropped and the
// next character kept, so "a\"b" gives a"b, and a final lone backslash stays. Anything else is
// returned unchanged.
std::string unquote(std::string_view v)
{
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
        return std::string(v.substr(1, v.size() - 2));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        std::string out;
        v = v.substr(1, v.size() - 2);
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            out += v[i];
        }
        return out;
    }
    return std::string(v);
}

} // namespace

std::string hostName()
{
    // The buffer is one byte larger than the size passed and zeroed, so the name stays terminated
    // even when cut short.
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return "localhost";
    return buf;
}

std::string shortHostName(std::string_view name)
{
    // Without a dot find gives npos and the whole name is kept; "box.local" gives "box".
    return std::string(name.substr(0, name.find('.')));
}

std::string shortHostName()
{
    return shortHostName(hostName());
}

std::optional<std::string> prettyHostName(std::string_view machineInfo)
{
    std::optional<std::string> found;
    std::istringstream in{std::string(machineInfo)};
    std::string line;
    // Every line is read, so the last PRETTY_HOSTNAME wins, and an empty value after a set one
    // turns the result back to none.
    while (std::getline(in, line)) {
        std::string_view l = line;
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (!l.starts_with(key))
            continue;
        std::string value = unquote(l.substr(key.size()));
        found = value.empty() ? std::nullopt : std::optional(value);
    }
    return found;
}

std::string displayName(const HostSources &sources)
{
    if (process::isExecutable(sources.scutil)) {
        if (auto name = run(sources.scutil, {"--get", "ComputerName"}); name && !name->empty())
            return *name;
    }
    std::ifstream file(sources.machineInfo);
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        std::string all = text.str();
        // A name that is not valid UTF-8 falls through to hostName; hostnamectl is not asked
        // because the file could be read.
        if (auto name = prettyHostName(all); name && utf8::valid(*name))
            return *name;
    } else if (process::isExecutable(sources.hostnamectl)) {
        // hostnamectl reads the same file, so it is asked only when the file cannot be read
        if (auto name = run(sources.hostnamectl, {"--pretty"}); name && !name->empty())
            return *name;
    }
    return hostName();
}

std::optional<std::string> pickInterfaceAddress(const std::vector<InterfaceAddress> &interfaces)
{
    for (const auto &i : interfaces) {
        // Link-local and 127. addresses are skipped even on interfaces not flagged as loopback;
        // the first qualifying interface in list order wins.
        if (i.up && !i.loopback && !i.ipv4.starts_with("127.") && !i.ipv4.starts_with("169.254."))
            return i.ipv4;
    }
    return std::nullopt;
}

std::string lanIP()
{
    if (auto address = routeSourceAddress())
        return *address;
    if (auto address = pickInterfaceAddress(interfaceAddresses()))
        return *address;
    return "127.0.0.1";
}

std::string accountFullName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed size, and 16384 bytes is used instead.
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
    passwd pw{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return {};
    std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
    // The full name is the GECOS text before its first comma: "Name,Office,Phone" gives "Name".
    std::string full = gecos.substr(0, gecos.find(','));
    // An invalid or blank full name falls back to the user name.
    if (utf8::valid(full) && !utf8::trimWhitespace(full).empty())
        return std::string(utf8::trimWhitespace(full));
    return pw.pw_name ? pw.pw_name : "";
}

std::optional<std::string> bootId()
{
#ifdef __APPLE__
    char id[64] = {};
    // One byte is held back so the text stays terminated.
    std::size_t size = sizeof id - 1;
    if (::sysctlbyname("kern.bootsessionuuid", id, &size, nullptr, 0) != 0)
        return std::nullopt;
    std::string text(id);
#else
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string text;
    if (!std::getline(file, text))
        return std::nullopt;
#endif
    text = std::string(utf8::trimWhitespace(text));
    if (text.empty())
        return std::nullopt;
    return text;
}

bool openFile(const std::string &file, const HostSources &sources)
{
    if (process::isExecutable(sources.open))
        return process::spawnDetached(sources.open, {file});
    return process::spawnDetached(sources.xdgOpen, {file});
}

std::optional<std::string> run(const std::string &path, const std::vector<std::string> &args)
{
    auto result = process::run(path, args, programTimeout);
    // The exit code is not checked: a program that fails but prints valid UTF-8 still gives its
    // output.
    if (!result.started || result.timedOut || !utf8::valid(result.output))
        return std::nullopt;
    return std::string(utf8::trimWhitespace(result.output));
}

} // namespace cindervale::Host

namespace cindervale
{

// Members start in declaration order, so the first reading runs on the caller's thread and an
// exception from it leaves the constructor before the reader thread exists.
DisplayNameCache::DisplayNameCache(std::function<std::string()> read, Clock clock, double maxAge)
    : m_read(std::move(read)), m_clock(std::move(clock)), m_maxAge(maxAge), m_name(m_read()),
      m_askedAt(m_clock()), m_reader([this] { readWhenAsked(); })
{}

DisplayNameCache::~DisplayNameCache()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock, so the reader cannot test the flag and start waiting after the
        // notification has gone.
        m_stopping = true;
    }
    m_wake.notify_one();
    // join returns only after a reading in progress has finished.
    m_reader.join();
}

std::string DisplayNameCache::get()
{
    std::lock_guard lock(m_lock);
    const double now = m_clock();
    // m_wanted stops a second request while one is pending; m_askedAt is set at the request, so
    // with maxAge 30 a request at 100 makes calls before 130 return the stored name without
    // asking.
    if (!m_wanted && now - m_askedAt >= m_maxAge) {
        m_wanted = true;
        m_askedAt = now;
        m_wake.notify_one();
    }
    return m_name;
}

void DisplayNameCache::readWhenAsked()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
        // Stopping is checked first, so a pending request is dropped when the cache is destroyed.
        if (m_stopping)
            return;
        // The lock is released while reading, so get never waits for the child process.
        lock.unlock();
        std::optional<std::string> name;
        try {
            // An exception from m_read that derives from std::exception leaves `name` empty.
            name = m_read();
        } catch (const std::exception &) {
            // the last reading stands until the next one
        }
        lock.lock();
        if (name)
            m_name = std::move(*name);
        // Cleared on failure too, so the next stale get asks again.
        m_wanted = false;
    }
}

} // namespace cindervale
