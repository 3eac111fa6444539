#pragma once

#include <filesystem>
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

} // namespace cindervale::test
