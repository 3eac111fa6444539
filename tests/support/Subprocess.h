#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace cindervale::test
{

struct ProcessResult
{
    int exitCode = -1; // -1 when killed by a signal or not started
    std::string out;
    std::string err;
    long peakMemoryKiB = 0; // the child's peak resident memory, when asked for
};

// Runs argv[0] (looked up on PATH when it has no "/") with the given standard input and waits
// for it. Output goes through temporary files, so a chatty child never blocks on a full pipe.
//
// With `peakAfter`, the input stays open after its last byte until that text appears in the
// output (or 120 s pass); the child's peak resident memory is read then, while it still runs,
// and only then does its input end.
ProcessResult runProcess(const std::vector<std::string> &argv, std::string_view input = {},
                         std::string_view peakAfter = {});

// The peak resident memory of a running process (VmHWM), in KiB; 0 when it cannot be read.
long peakMemoryKiB(pid_t pid);
// Its resident memory now (VmRSS), in KiB; 0 when it cannot be read.
long residentMemoryKiB(pid_t pid);

} // namespace cindervale::test
