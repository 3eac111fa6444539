/*
 * Runs child processes for tests, with standard output and error going to files in a fresh
 * temporary folder so a test can read them at any time. runProcess runs one child to the end, and
 * can keep its input open through a pipe until a marker appears in the output, so the child's peak
 * memory can be read while it still runs. RunningProcess leaves the child running until wait() or
 * destruction reaps it.
 */
#include "Subprocess.h"

#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <utility>

// The current environment is handed to every child, so variables a test sets (ScopedEnv, TimeZone)
// reach it.
extern char **environ;

namespace cindervale::test
{

namespace stdfs = std::filesystem;

namespace
{

// Starts argv[0] with its input from `inputFd` (or the file `inPath`) and its output into the two
// files; the pid, or -1.
pid_t spawn(const std::vector<std::string> &argv, int inputFd, const stdfs::path &inPath,
            const stdfs::path &outPath, const stdfs::path &errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto fd 0 clears close-on-exec on the copy, so the child keeps the pipe's read end even
    // though the pipe was made with O_CLOEXEC.
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH when args[0] has no slash; args only points into argv's strings,
    // which outlive the call.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int waitFor(pid_t pid)
{
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string> &argv, std::string_view input,
                         std::string_view peakAfter)
{
    if (argv.empty())
        throw std::invalid_argument("runProcess: no program");
    TempDir dir;
    const auto inPath = dir / "stdin", outPath = dir / "stdout", errPath = dir / "stderr";
    // Held open, the input comes through a pipe that is closed only when asked.
    int holdInput[2] = {-1, -1};
    // O_CLOEXEC keeps the write end out of the child; a child holding it would never see the end
    // of its input.
    if (peakAfter.empty())
        std::ofstream(inPath, std::ios::binary).write(input.data(), std::streamsize(input.size()));
    else if (::pipe2(holdInput, O_CLOEXEC) != 0)
        throw std::runtime_error("runProcess: no pipe");
    UniqueFd holdRead(holdInput[0]), holdWrite(holdInput[1]);

    const pid_t pid = spawn(argv, holdRead ? holdRead.get() : -1, inPath, outPath, errPath);
    // The parent drops its read end once the child has its own, so the child is the pipe's only
    // reader.
    holdRead.reset();
    ProcessResult result;
    if (pid < 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    if (holdWrite) {
        // A separate thread does the writing, so input that fills the pipe cannot stall the
        // polling below.
        std::thread feed([&] {
            // a child that stops reading makes the write fail here, not end this process
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            fs::writeAll(holdWrite.get(), input);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Polls the output every 10 ms; the child cannot have reached end of input yet because the
        // write end is still open.
        while (fileText(outPath).find(peakAfter) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        feed.join();
        result.peakMemoryKiB = peakMemoryKiB(pid);
        // Closing the write end lets the child see end of input and finish, which is why the peak
        // is read first.
        holdWrite.reset();
    }
    result.exitCode = waitFor(pid);
    result.out = fileText(outPath);
    result.err = fileText(errPath);
    return result;
}

RunningProcess::RunningProcess(const std::vector<std::string> &argv, const stdfs::path &outputTo)
    : m_dir(std::make_unique<TempDir>())
{
    if (argv.empty())
        throw std::invalid_argument("RunningProcess: no program");
    // Input is /dev/null, so reading stdin ends at once; with outputTo, out() reads the folder's
    // own stdout file, which then stays empty.
    m_pid = spawn(argv, -1, "/dev/null", outputTo.empty() ? *m_dir / "stdout" : outputTo,
                  *m_dir / "stderr");
    if (m_pid < 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

RunningProcess::~RunningProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitFor(m_pid);
    }
}

std::string RunningProcess::out() const
{
    return fileText(*m_dir / "stdout");
}

std::string RunningProcess::err() const
{
    return fileText(*m_dir / "stderr");
}

ProcessResult RunningProcess::wait()
{
    ProcessResult result;
    if (m_pid > 0)
        result.exitCode = waitFor(std::exchange(m_pid, -1));
    result.out = out();
    result.err = err();
    return result;
}

namespace
{

// A field of /proc/<pid>/status given in KiB; 0 when it cannot be read.
long statusKiB(pid_t pid, std::string_view field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    return 0;
}

} // namespace

long peakMemoryKiB(pid_t pid)
{
    return statusKiB(pid, "VmHWM:");
}

long residentMemoryKiB(pid_t pid)
{
    return statusKiB(pid, "VmRSS:");
}

} // namespace cindervale::test
