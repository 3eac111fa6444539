#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cindervale::process
{

struct Result
{
    bool started = false;  // false: the program could not be started at all
    bool timedOut = false; // killed (with its process group) when the time-out passed
    int exitCode = -1;     // -1 when it ended by a signal or was killed
    std::string output;    // everything it wrote to standard output
};

enum class Capture
{
    output,          // standard error goes to the null device
    outputAndErrors, // both streams into the one pipe, in the order written
};

// Runs a program (absolute path, no shell) with the given arguments, standard input on the null
// device, standard output (and with `outputAndErrors` standard error) captured. Blocks until the
// program exits, or, with a time-out, until the time-out passes: then the program's whole process
// group is killed.
Result run(const std::string &path, const std::vector<std::string> &args,
           std::optional<std::chrono::milliseconds> timeout = std::nullopt,
           Capture capture = Capture::output);

// The first executable file of that name in the folders of $PATH; none when there is none.
std::optional<std::string> findOnPath(const std::string &name);

// Starts a program in its own session without waiting for it; it is reaped in the background.
// False when it could not be started.
bool spawnDetached(const std::string &path, const std::vector<std::string> &args);

// True when the path names a regular file this process may execute.
bool isExecutable(const std::string &path);

// Raises this process's soft limit of open files to its hard limit, so that a server's
// connections are bounded by its own caps rather than by a low default. Returns the soft limit
// in force afterwards.
std::uint64_t raiseOpenFileLimit();

// When the process with this id started, in the system's own measure (clock ticks since the
// computer started, on Linux): a later process given the same id has another. None when no
// process has the id or the system does not say.
std::optional<std::int64_t> startTime(pid_t pid);

// Whether a process with this id is running: false when none has it, and when the one that has
// it has ended and only waits for its parent to collect its status (a zombie, which signals and
// the start time still find). True when the system does not say (a process that cannot be looked
// at), so that a live process is never taken for a gone one.
bool running(pid_t pid);

} // namespace cindervale::process
