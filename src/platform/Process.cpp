#include "platform/Process.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef __APPLE__
#include <sys/sysctl.h>
#endif

extern char **environ;

namespace cindervale::process
{

namespace
{

using Clock = std::chrono::steady_clock;

// posix_spawn attributes and file actions, destroyed on every path.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&m_attr);
        posix_spawn_file_actions_init(&m_actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    // The child starts with no blocked signals and default handlers for those a service
    // commonly ignores or catches, so it behaves as if started from a shell.
    void cleanSignals(short extraFlags)
    {
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attr, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        posix_spawnattr_setflags(&m_attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETSIGDEF | extraFlags));
    }

    // Descriptors opened by libraries without close-on-exec (the mDNS client's, for one) must
    // not reach the program either: everything above standard error is closed in the child.
    void closeTheRest() { posix_spawn_file_actions_addclosefrom_np(&m_actions, 3); }

    posix_spawnattr_t m_attr;
    posix_spawn_file_actions_t m_actions;
};

std::vector<char *> argvFor(const std::string &path, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Owns a started child: unless it was reaped, destruction kills its process group and reaps it.
class Child
{
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child()
    {
        if (m_pid > 0) {
            kill();
            wait();
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    void kill() { ::kill(-m_pid, SIGKILL); }

    // Blocks until the child exits; returns its exit code, -1 after a signal.
    int wait()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Non-blocking: the exit code once the child has exited.
    std::optional<int> poll()
    {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r != m_pid)
            return std::nullopt;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid;
};

} // namespace

bool isExecutable(const std::string &path)
{
    struct stat st
    {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

Result run(const std::string &path, const std::vector<std::string> &args,
           std::optional<std::chrono::milliseconds> timeout, Capture capture)
{
    Result result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.m_actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.m_actions, writeEnd.get(), 1);
    if (capture == Capture::outputAndErrors)
        posix_spawn_file_actions_adddup2(&setup.m_actions, writeEnd.get(), 2);
    else
        posix_spawn_file_actions_addopen(&setup.m_actions, 2, "/dev/null", O_WRONLY, 0);
    setup.closeTheRest();
    // its own process group, so a time-out also ends whatever it started
    posix_spawnattr_setpgroup(&setup.m_attr, 0);
    setup.cleanSignals(POSIX_SPAWN_SETPGROUP);

    auto argv = argvFor(path, args);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), &setup.m_actions, &setup.m_attr, argv.data(), environ) !=
        0)
        return result;
    result.started = true;
    Child child(pid);
    writeEnd.reset();

    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    auto msLeft = [&]() -> int {
        if (!timeout)
            return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
    };

    char buf[65536];
    // Whatever is already in the pipe; for when the program has exited but something it started
    // (a daemon) still holds the pipe open, so no end of file will come.
    auto drain = [&] {
        for (;;) {
            pollfd p{readEnd.get(), POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                return;
            ssize_t got = ::read(readEnd.get(), buf, sizeof buf);
            if (got <= 0)
                return;
            result.output.append(buf, static_cast<size_t>(got));
        }
    };
    for (;;) {
        pollfd p{readEnd.get(), POLLIN, 0};
        int wait = msLeft();
        if (timeout && wait == 0) {
            result.timedOut = true;
            child.kill();
            child.wait();
            return result;
        }
        constexpr int exitCheckMs = 50;
        int n = ::poll(&p, 1, wait < 0 ? exitCheckMs : std::min(wait, exitCheckMs));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            if (auto code = child.poll()) {
                drain();
                result.exitCode = *code;
                return result;
            }
            continue; // the deadline is checked at the top
        }
        ssize_t got = ::read(readEnd.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buf, static_cast<size_t>(got));
    }

    if (!timeout) {
        result.exitCode = child.wait();
        return result;
    }
    // standard output is closed; the program may still be running
    for (;;) {
        if (auto code = child.poll()) {
            result.exitCode = *code;
            return result;
        }
        if (msLeft() == 0) {
            result.timedOut = true;
            child.kill();
            child.wait();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> findOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    if (name.empty() || name.find('/') != std::string::npos || !path)
        return std::nullopt;
    std::string_view folders = path;
    while (true) {
        const size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // Empty and relative entries name the working folder, no place to pick programs from.
        if (folder.starts_with('/')) {
            std::string candidate = folder + "/" + name;
            if (isExecutable(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

bool spawnDetached(const std::string &path, const std::vector<std::string> &args)
{
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.m_actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.m_actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.m_actions, 2, "/dev/null", O_WRONLY, 0);
    setup.closeTheRest();
    setup.cleanSignals(POSIX_SPAWN_SETSID);
    auto argv = argvFor(path, args);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), &setup.m_actions, &setup.m_attr, argv.data(), environ) !=
        0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::uint64_t raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

#ifndef __APPLE__
namespace
{

// The fields of /proc/<pid>/stat from the third (the state) on; none when it cannot be read.
std::optional<std::vector<std::string>> statFields(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The name in parentheses may hold anything, parentheses and blanks included: the fields
    // are counted from its last closing one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream in(stat.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(std::move(field));
    return fields;
}

} // namespace
#endif

std::optional<std::int64_t> startTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
#ifdef __APPLE__
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
    struct kinfo_proc info
    {};
    std::size_t size = sizeof info;
    if (::sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size == 0)
        return std::nullopt;
    const struct timeval &at = info.kp_proc.p_starttime;
    return static_cast<std::int64_t>(at.tv_sec) * 1000000 + at.tv_usec;
#else
    const auto fields = statFields(pid);
    constexpr std::size_t startField = 22 - 3;
    if (!fields || fields->size() <= startField)
        return std::nullopt;
    const std::string &field = (*fields)[startField];
    std::int64_t ticks = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return ticks;
#endif
}

bool running(pid_t pid)
{
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
        return false;
#ifdef __APPLE__
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
    struct kinfo_proc info
    {};
    std::size_t size = sizeof info;
    if (::sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size == 0)
        return true;
    return info.kp_proc.p_stat != SZOMB;
#else
    const auto fields = statFields(pid);
    if (!fields || fields->empty())
        return true;
    const std::string &state = fields->front();
    return state != "Z" && state != "X";
#endif
}

} // namespace cindervale::process
