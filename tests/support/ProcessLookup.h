#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace cindervale::test
{

// A running process whose command line holds these arguments in a row (say "serve",
// "--data-root", a temporary folder), or -1. For children that were started detached by the code
// under test, so the test can stop exactly the one it caused.
pid_t processWithArguments(const std::vector<std::string> &arguments);

} // namespace cindervale::test
