/*
 * Checks how process::run starts a program with an argument list, captures its standard output
 * (and its standard error when asked), applies a time-out to the whole process group and reports
 * the exit code. It also checks findOnPath, isExecutable, spawnDetached, and startTime and
 * running, which tell a live process from a zombie and from a later process given the same id.
 * Each case builds a throwaway shell script with test::FakeProgram in a test::TempDir, and the
 * temporary directory is removed when it leaves scope.
 */
#include "platform/Process.h"

#include "FakeProgram.h"
#include "ProcessLookup.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cindervale;
using namespace std::chrono_literals;

TEST(Process, ArgumentsReachTheProgramUnchangedAndOutputIsCaptured)
{
    test::TempDir dir;
    test::FakeProgram prog(dir.path(), "echoer", "printf 'out\\n'; printf 'err' >&2; exit 3");
    // Blanks, quotes, $(…), backticks, a semicolon, an empty string and a multibyte word must all
    // arrive as separate, unchanged arguments, so no shell may re-read the list on the way.
    const std::vector<std::string> args{"-e", "a b", "\"q\" $(x) `y`;", "", "多字节"};
    auto r = process::run(prog.path(), args);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "out\n"); // standard error is not captured
    // The fake program's own view of its arguments must match the list element for element,
    // including the empty one.
    EXPECT_EQ(prog.args(), args);
}

TEST(Process, ErrorsCanShareTheOutputPipe)
{
    test::TempDir dir;
    test::FakeProgram prog(dir.path(), "both", "printf 'a'; printf 'b' >&2; printf 'c'");
    // With Capture::outputAndErrors both streams go into one pipe, so the bytes keep the order in
    // which they were written: "a", "b" from standard error, then "c".
    auto r = process::run(prog.path(), {}, 5s, process::Capture::outputAndErrors);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "abc");
}

TEST(Process, FindOnPathTakesTheFirstExecutableInAnAbsoluteFolder)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::ofstream(dir / "a" / "tool") << "not executable";
    test::FakeProgram found(dir / "b", "tool", "");
    test::FakeProgram later(dir.path(), "tool", "");
    // The PATH entries, in order: a relative "b" and an empty entry, which must both be skipped;
    // an absolute folder whose "tool" is not executable; the folder with the executable tool; and
    // the temp root with a second tool that must lose because it comes later.
    test::ScopedEnv path("PATH", "b::" + (dir / "a").string() + ":" + (dir / "b").string() + ":" +
                                     dir.path().string());
    EXPECT_EQ(process::findOnPath("tool"), found.path());
    EXPECT_EQ(process::findOnPath("missing"), std::nullopt);
    // A name that already holds a slash is not looked up on PATH, even though "b/tool" exists
    // relative to one of the entries.
    EXPECT_EQ(process::findOnPath("b/tool"), std::nullopt);
}

TEST(Process, StandardInputIsEmpty)
{
    test::TempDir dir;
    // cat ends at once only if its standard input is at end of file, so the output holds just the
    // echo.
    test::FakeProgram prog(dir.path(), "reader", "cat; echo done");
    auto r = process::run(prog.path(), {}, 5s);
    EXPECT_EQ(r.output, "done\n");
}

TEST(Process, MissingProgramIsNotStarted)
{
    auto r = process::run("/nonexistent/program", {"x"});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(process::isExecutable("/nonexistent/program"));
    // A directory does not count as executable, even though it carries execute permission bits.
    EXPECT_FALSE(process::isExecutable("/tmp"));
    EXPECT_TRUE(process::isExecutable("/bin/sh"));
}

TEST(Process, TimeOutKillsTheWholeProcessGroup)
{
    test::TempDir dir;
    auto pidFile = dir / "child.pid";
    test::FakeProgram prog(dir.path(), "hang",
                           "sleep 30 & echo $! > '" + pidFile.string() + "'; echo started; wait");
    const auto start = std::chrono::steady_clock::now();
    auto r = process::run(prog.path(), {}, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    // A timed-out run reports -1 as its exit code and keeps the output it captured before the
    // kill.
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.output, "started\n");
    const pid_t grandchild = std::stoi(test::fileText(pidFile));
    // Allows the kill up to 100 polls of 20 ms, about 2 s, to take effect.
    for (int i = 0; i < 100 && !test::processEnded(grandchild); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(test::processEnded(grandchild));
}

TEST(Process, TimeOutAlsoCoversAProgramThatClosedItsOutput)
{
    test::TempDir dir;
    // Closing its own standard output gives the pipe end of file at once, so the time-out must be
    // enforced on the process itself and not only on the pipe.
    test::FakeProgram prog(dir.path(), "quiet", "exec >&-; sleep 30");
    auto r = process::run(prog.path(), {}, 300ms);
    EXPECT_TRUE(r.timedOut);
}

// A program that leaves a daemon behind, holding the output pipe: its answer is what it wrote
// before it exited, with or without a time-out, and the daemon is left alone.
TEST(Process, ADaemonHoldingThePipeDoesNotHoldUpTheAnswer)
{
    test::TempDir dir;
    auto pidFile = dir / "daemon.pid";
    test::FakeProgram prog(dir.path(), "installer",
                           "sleep 30 & echo $! > '" + pidFile.string() +
                               "'; echo installed; exit 3");
    // The same run is done twice: once with a 20 s time-out and once with no time-out at all.
    for (auto timeout : {std::optional(std::chrono::milliseconds(20s)),
                         std::optional<std::chrono::milliseconds>()}) {
        const auto start = std::chrono::steady_clock::now();
        auto r = process::run(prog.path(), {}, timeout, process::Capture::outputAndErrors);
        // Well under the daemon's 30 s sleep, which shows that run returned when the script exited
        // rather than when the pipe closed.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.output, "installed\n");
        const pid_t daemon = std::stoi(test::fileText(pidFile));
        // The daemon must still be alive after the run; it is then killed here so that it does not
        // outlive the test.
        EXPECT_FALSE(test::processEnded(daemon));
        ::kill(daemon, SIGKILL);
    }
}

TEST(Process, DetachedProgramRunsOnItsOwn)
{
    test::TempDir dir;
    auto marker = dir / "opened";
    test::FakeProgram prog(dir.path(), "opener", "echo \"$1\" > '" + marker.string() + "'");
    // The argument reaches the detached program as $1, and the program writes it into the marker
    // file.
    ASSERT_TRUE(process::spawnDetached(prog.path(), {"/some/pair.png"}));
    // Polls for up to 250 × 20 ms, about 5 s, for the detached program to write the marker.
    for (int i = 0; i < 250 && test::fileText(marker).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(test::fileText(marker), "/some/pair.png\n");
    // Returns false when the program cannot be started.
    EXPECT_FALSE(process::spawnDetached("/nonexistent/xdg-open", {"x"}));
}

TEST(Process, StartTimeAndRunningTellAProcessFromAZombieAndFromALaterOneGivenTheSameId)
{
    const auto self = process::startTime(::getpid());
    ASSERT_TRUE(self);
    EXPECT_TRUE(process::running(::getpid()));
    // A second reading for the same live process gives the same start time.
    EXPECT_EQ(process::startTime(::getpid()), self);

    // Started later, and named with blanks and parentheses, which its status line holds as they
    // are.
    std::this_thread::sleep_for(30ms);
    test::TempDir dir;
    test::FakeProgram prog(dir.path(), "a) b (c", "sleep 30");
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::execl(prog.path().c_str(), prog.path().c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    const std::string comm = "/proc/" + std::to_string(child) + "/comm";
    // Waits for the comm file to show the script's name, which means the exec has happened before
    // the start time is read.
    for (int i = 0; i < 250 && test::fileText(comm) != "a) b (c\n"; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(test::fileText(comm), "a) b (c\n");
    const auto other = process::startTime(child);
    EXPECT_TRUE(process::running(child));
    // Killed and not yet collected: signals and the start time still find it, but it is gone.
    ::kill(-child, SIGKILL);
    // Spins until the child is dead but not yet reaped, the zombie state that startTime and
    // running are checked against.
    while (!test::processEnded(child))
        std::this_thread::yield();
    EXPECT_EQ(process::startTime(child), other);
    EXPECT_FALSE(process::running(child));
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(other);
    // The child was started after the 30 ms sleep, so its start time must be strictly later than
    // this process's own.
    EXPECT_GT(*other, *self);
    EXPECT_EQ(process::startTime(child), std::nullopt); // nobody has the id now
    EXPECT_FALSE(process::running(child));
    // Id 0 never names a process, for either call.
    EXPECT_EQ(process::startTime(0), std::nullopt);
    EXPECT_FALSE(process::running(0));
}
