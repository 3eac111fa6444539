#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cindervale::test
{

struct ProcessResult
{
    int exitCode = -1; // -1 when killed by a signal or not started
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH when it has no "/") with the given standard input and waits
// for it. Output goes through temporary files, so a chatty child never blocks on a full pipe.
ProcessResult runProcess(const std::vector<std::string> &argv, std::string_view input = {});

} // namespace cindervale::test
