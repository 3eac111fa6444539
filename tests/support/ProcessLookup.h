#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cindervale::test
{

// A running process whose command line holds these arguments in a row (say "serve",
// "--data-root", a temporary folder), or -1. For children that were started detached by the code
// under test, so the test can stop exactly the one it caused.
pid_t processWithArguments(const std::vector<std::string> &arguments);

// The state letter /proc gives in a process's or thread's `stat` file ('R', 'S', 'T', 'Z'...),
// or 0 once it is gone.
char procState(const std::filesystem::path &statFile);

// Ended: no such process, or one that only waits to be reaped (SIGSTOP no longer reaches it).
bool processEnded(pid_t pid);

// The system call (SYS_write, SYS_futex...) that a thread of a process is blocked in, with its
// first argument, as /proc tells; none while it runs or once it is gone. A thread blocked in a
// call stays there until something outside it moves: a test can let it go on exactly then.
struct BlockedCall
{
    long number = -1;
    std::uint64_t firstArgument = 0;
};
std::optional<BlockedCall> blockedCall(pid_t pid, pid_t thread);

// Waits until the thread is blocked in that call (with that first argument, when given); false
// when the thread ends first, or after `limit`, which only keeps a broken test from hanging.
bool waitUntilBlockedIn(pid_t pid, pid_t thread, long number,
                        std::optional<std::uint64_t> firstArgument = std::nullopt,
                        std::chrono::seconds limit = std::chrono::seconds(120));

// The same for any thread of the process: the one found blocked there, or none.
std::optional<pid_t>
waitUntilAnyThreadBlockedIn(pid_t pid, long number,
                            std::optional<std::uint64_t> firstArgument = std::nullopt,
                            std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace cindervale::test
