#pragma once

#include <filesystem>
#include <memory>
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

class TempDir;

// A child started with no input and its output kept in files, for a test that signals it or
// watches it while it runs. Killed when dropped while it still runs.
class RunningProcess
{
public:
    // With `outputTo`, standard output goes there instead (a named pipe that the test reads, say:
    // opened for reading first, as the child's start waits for the open).
    explicit RunningProcess(const std::vector<std::string> &argv,
                            const std::filesystem::path &outputTo = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess &) = delete;
    RunningProcess &operator=(const RunningProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // What it has written so far.
    std::string out() const;
    std::string err() const;
    // Waits for it to end; the exit code is -1 when a signal ended it.
    ProcessResult wait();

private:
    std::unique_ptr<TempDir> m_dir;
    pid_t m_pid = -1;
};

// The peak resident memory of a running process (VmHWM), in KiB; 0 when it cannot be read.
long peakMemoryKiB(pid_t pid);
// Its resident memory now (VmRSS), in KiB; 0 when it cannot be read.
long residentMemoryKiB(pid_t pid);

} // namespace cindervale::test
