/*
 * Finds and watches processes through /proc. processWithArguments scans the numbered entries for a
 * command line that holds the wanted arguments. procState reads the state letter from a stat file,
 * and blockedCall parses a thread's syscall file. The two wait functions poll these readers with a
 * yield between rounds until they find a match, the target ends, or the deadline passes.
 */
#include "ProcessLookup.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace cindervale::test
{

pid_t processWithArguments(const std::vector<std::string> &arguments)
{
    // cmdline stores each argument followed by a NUL, so {"serve","--data-root"} becomes
    // "serve\0--data-root\0". The trailing NUL makes the last argument match only whole, but the
    // first may still be the tail of a longer one.
    std::string wanted;
    for (const std::string &argument : arguments)
        wanted += argument + '\0';
    std::error_code ec;
    // Processes come and go while the folder is read: errors end the walk, never throw.
    for (auto it = std::filesystem::directory_iterator("/proc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        const std::string name = entry.filename().string();
        // Only all-digit names are processes; entries such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry / "cmdline", std::ios::binary);
        // A process that vanished gives an empty string here, which cannot hold a non-empty search
        // string.
        const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find(wanted) != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

char procState(const std::filesystem::path &statFile)
{
    std::ifstream in(statFile);
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // the command name in parentheses may itself hold ')'
    const std::size_t close = stat.rfind(')');
    // The state letter follows ") "; a missing file or cut-off content yields '\0'.
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

bool processEnded(pid_t pid)
{
    const char state = procState("/proc/" + std::to_string(pid) + "/stat");
    // Zombie ('Z') and dead ('X') states count as ended, like a process that is gone.
    return state == '\0' || state == 'Z' || state == 'X';
}

std::optional<BlockedCall> blockedCall(pid_t pid, pid_t thread)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) +
                     "/syscall");
    // "running", or the call's number and its arguments in hexadecimal.
    std::string number, first;
    // A first token with any non-digit, such as "running" or "-1", or a missing file, gives none.
    if (!(in >> number >> first) || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    BlockedCall call;
    call.number = std::stol(number);
    // Base 16 accepts the "0x" prefix.
    call.firstArgument = std::stoull(first, nullptr, 16); // "0x..."
    return call;
}

bool waitUntilBlockedIn(pid_t pid, pid_t thread, long number,
                        std::optional<std::uint64_t> firstArgument, std::chrono::seconds limit)
{
    const auto task =
        std::filesystem::path("/proc") / std::to_string(pid) / "task" / std::to_string(thread);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto call = blockedCall(pid, thread);
        if (call && call->number == number &&
            (!firstArgument || call->firstArgument == *firstArgument))
            return true;
        // A miss is followed by a state check, so a thread that ended returns false at once rather
        // than at the deadline.
        const char state = procState(task / "stat");
        if (state == '\0' || state == 'Z' || state == 'X')
            return false;
        // Yielding instead of sleeping catches the moment soon after the thread blocks, at the
        // cost of a busy CPU.
        std::this_thread::yield();
    }
    return false;
}

std::optional<pid_t> waitUntilAnyThreadBlockedIn(pid_t pid, long number,
                                                 std::optional<std::uint64_t> firstArgument,
                                                 std::chrono::seconds limit)
{
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // An unreadable task folder is ignored; the loop just goes round again until the process ends
    // or time runs out.
    while (std::chrono::steady_clock::now() < deadline && !processEnded(pid)) {
        std::error_code ec;
        for (const auto &task : std::filesystem::directory_iterator(tasks, ec)) {
            // Task entries are named by thread id.
            const pid_t thread = std::stoi(task.path().filename().string());
            const auto call = blockedCall(pid, thread);
            if (call && call->number == number &&
                (!firstArgument || call->firstArgument == *firstArgument))
                return thread;
        }
        std::this_thread::yield();
    }
    return std::nullopt;
}

} // namespace cindervale::test
