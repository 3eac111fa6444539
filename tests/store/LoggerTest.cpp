/*
 * Exercises Logger through its file and its echo to standard error. The file is read back with
 * text(). The echo is caught by passing a Capture's write end as Logger's fourth argument and
 * draining its read end. A pipe and a pseudo-terminal give the two kinds of echo target that
 * Logger treats differently. Each written line is checked against lineShape, one timestamped line
 * per message. The later cases cover threads writing at once, escaping of control characters, a
 * per-window limit on lines from peers, and moving the file aside once it passes a size.
 */
#include "store/Logger.h"

#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <stdlib.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cindervale;
using Level = Logger::Level;

namespace
{

// The write end stands in for standard error; everything written so far can be drained.
struct Capture
{
    // The end that drain() reads: the pipe's read side or the terminal's master.
    UniqueFd readEnd;
    // The descriptor handed to Logger in place of standard error.
    UniqueFd writeEnd;

    static Capture pipe()
    {
        int fds[2];
        // O_NONBLOCK on the read side makes drain() stop once the pipe is empty instead of waiting
        // for more.
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        return {UniqueFd(fds[0]), UniqueFd(fds[1])};
    }
    static Capture terminal()
    {
        // The write end is the slave side, so the descriptor given to Logger refers to a terminal,
        // and whatever Logger writes there can be read from the master.
        UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
        EXPECT_TRUE(master.valid());
        EXPECT_EQ(::grantpt(master.get()), 0);
        EXPECT_EQ(::unlockpt(master.get()), 0);
        UniqueFd slave(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
        EXPECT_TRUE(slave.valid());
        ::fcntl(master.get(), F_SETFL, O_NONBLOCK);
        return {std::move(master), std::move(slave)};
    }
    std::string drain() const
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        // Loops until read returns 0 or -1; on a non-blocking end, -1 means everything written so
        // far has been taken.
        while ((n = ::read(readEnd.get(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

std::string text(const std::filesystem::path &path)
{
    // A file the Logger never created reads as empty, so the find() checks simply fail instead of
    // reading a missing file.
    return std::filesystem::exists(path) ? fs::readFile(path) : std::string();
}

// One whole line: the date and time to the second in brackets, a space, one of the three level
// marks, a space, a message with no line break, then exactly one break. regex_match requires the
// string to contain nothing else.
const std::regex lineShape(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] [.i!] [^\n]*\n)");

} // namespace

TEST(Logger, LevelsAndMarks)
{
    EXPECT_EQ(Logger::mark(Level::debug), '.');
    EXPECT_EQ(Logger::mark(Level::info), 'i');
    EXPECT_EQ(Logger::mark(Level::error), '!');
    EXPECT_EQ(Logger::levelFromInt(0), Level::debug);
    EXPECT_EQ(Logger::levelFromInt(2), Level::error);
    // Only 0 to 2 map to a level; values on either side give nullopt.
    EXPECT_EQ(Logger::levelFromInt(3), std::nullopt);
    EXPECT_EQ(Logger::levelFromInt(-1), std::nullopt);
    EXPECT_LT(Level::debug, Level::info);
    EXPECT_LT(Level::info, Level::error);
}

TEST(Logger, LineFormatAndAppendToExistingFileInNewFolders)
{
    test::TempDir dir;
    // Neither folder exists yet, so the constructor must create both.
    auto path = dir / "a" / "b" / "receiver.log";
    {
        Logger logger(path, Level::debug, false);
        logger.debug("first");
        logger.info("");
        logger.error("two\nlines 健康");
    }
    std::string written = text(path);
    // Only the first line is cut out, up to and including its break, because lineShape matches
    // exactly one line.
    EXPECT_TRUE(std::regex_match(written.substr(0, written.find('\n') + 1), lineShape)) << written;
    EXPECT_NE(written.find("] . first\n"), std::string::npos);
    EXPECT_NE(written.find("] i \n"), std::string::npos); // empty message: mark, space, break
    EXPECT_NE(written.find("] ! two\\u{a}lines 健康\n"), std::string::npos); // one line each

    // old content without a final break is kept; the next line follows its last byte
    fs::writeFileAtomic(path, "old", 0644);
    // The temporary is destroyed at the end of the statement, before the file is read back.
    Logger(path, Level::debug, false).info("new");
    std::string after = text(path);
    // "old[" shows that nothing was inserted between the old bytes and the new line's opening
    // bracket.
    EXPECT_EQ(after.substr(0, 4), "old[");
    EXPECT_TRUE(after.ends_with("] i new\n"));
}

TEST(Logger, StandardErrorByLevelAndTerminal)
{
    test::TempDir dir;
    {
        auto capture = Capture::pipe(); // not a terminal: only errors are echoed
        // The third argument turns the echo on, and the fourth replaces standard error with the
        // pipe.
        Logger logger(dir / "pipe.log", Level::debug, true, capture.writeEnd.get());
        logger.info("quiet");
        logger.error("loud");
        std::string echoed = capture.drain();
        EXPECT_EQ(echoed.find("quiet"), std::string::npos);
        EXPECT_NE(echoed.find("] ! loud\n"), std::string::npos);
        // The file keeps every message at or above minLevel, whatever the echo does.
        std::string file = text(dir / "pipe.log");
        EXPECT_NE(file.find("] i quiet\n"), std::string::npos);
        EXPECT_NE(file.find("] ! loud\n"), std::string::npos);
    }
    {
        auto capture = Capture::terminal(); // a terminal: everything that passes minLevel
        Logger logger(dir / "tty.log", Level::info, true, capture.writeEnd.get());
        logger.debug("dropped");
        logger.info("shown");
        logger.error("also");
        std::string echoed = capture.drain();
        EXPECT_NE(echoed.find("] i shown"), std::string::npos);
        EXPECT_NE(echoed.find("] ! also"), std::string::npos);
        EXPECT_EQ(echoed.find("dropped"), std::string::npos);
        // A message below minLevel is dropped from the file too, not just from the echo.
        EXPECT_EQ(text(dir / "tty.log").find("dropped"), std::string::npos);
    }
}

TEST(Logger, WithoutPath)
{
    auto capture = Capture::terminal();
    Logger(std::nullopt, Level::debug, true, capture.writeEnd.get()).debug("to stderr");
    EXPECT_NE(capture.drain().find("] . to stderr"), std::string::npos);
    // With no path and the echo off, a message goes nowhere. The empty drain also shows that the
    // previous drain took everything.
    Logger(std::nullopt, Level::debug, false, capture.writeEnd.get()).error("nowhere");
    EXPECT_EQ(capture.drain(), "");

    // an unopenable path still echoes to standard error and never throws
    test::TempDir dir;
    // The path is an existing directory, which cannot be opened as a log file.
    Logger blocked(dir.path(), Level::debug, true, capture.writeEnd.get());
    blocked.error("still here");
    EXPECT_NE(capture.drain().find("still here"), std::string::npos);
}

TEST(Logger, ConcurrentWritersNeverInterleave)
{
    test::TempDir dir;
    auto path = dir / "log";
    {
        Logger logger(path, Level::debug, false);
        std::vector<std::thread> threads;
        // Four threads writing 200 lines each give 800 lines, each made of 100 copies of one
        // letter per thread.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < 200; ++i)
                    logger.info(std::string(100, static_cast<char>('a' + t)));
            });
        for (auto &thread : threads)
            thread.join();
    }
    std::string all = text(path);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < all.size(); ++lines) {
        std::size_t end = all.find('\n', start);
        // end + 1 - start keeps the break, which lineShape requires.
        std::string lineText = all.substr(start, end + 1 - start);
        EXPECT_TRUE(std::regex_match(lineText, lineShape));
        // The body is the 100 characters before the break. All of them matching the first shows
        // that no other thread's bytes landed inside the line.
        std::string body = lineText.substr(lineText.size() - 101, 100);
        EXPECT_EQ(body, std::string(100, body[0]));
        start = end + 1;
    }
    // Every call must reach the file exactly once, with no line lost or split.
    EXPECT_EQ(lines, 800u);
}

TEST(Logger, ControlCharactersAreShownNeverObeyed)
{
    test::TempDir dir;
    Logger log(dir / "x.log", Level::debug, false);
    // Written raw, the embedded break followed by a fake timestamp would forge a second entry.
    log.info("phone\n[2024-01-01 00:00:00] i 配对成功\x1b[2J\r\x7f \xc2\x9b end \\ stays");
    const std::string written = text(dir / "x.log");
    // The whole file matching lineShape proves that the fake entry stayed inside the one real
    // line.
    EXPECT_TRUE(std::regex_match(written, lineShape)) << written;
    EXPECT_NE(written.find("phone\\u{a}[2024-01-01 00:00:00] i 配对成功\\u{1b}[2J\\u{d}\\u{7f} "
                           "\\u{9b} end \\ stays\n"),
              std::string::npos)
        << written;
}

TEST(Logger, LinesFromPeersAreThinnedOutAndTheCountFollows)
{
    test::TempDir dir;
    double now = 1000;
    Logger log(dir / "x.log", Level::info, false);
    // Allows at most 2 peer lines per 60-second window. The clock reads the local now, so the test
    // moves time by hand.
    log.setPeerLimit(2, 60, [&] { return now; });
    // Peers 0 and 1 pass; peers 2, 3 and 4 are held back and counted.
    for (int i = 0; i < 5; ++i)
        log.fromPeer(Level::info, "peer " + std::to_string(i));
    log.info("own line"); // never held back, and the window is not over yet
    now += 60;
    // A new window opens: a line reporting the count of 3 is written first, then peer 5 itself.
    log.fromPeer(Level::info, "peer 5");
    const std::string written = text(dir / "x.log");
    std::vector<std::string> messages;
    for (std::size_t at = 0; (at = written.find("] i ", at)) != std::string::npos;) {
        const std::size_t end = written.find('\n', at);
        // at + 4 skips the "] i " marker, leaving only the message up to its break.
        messages.push_back(written.substr(at + 4, end - at - 4));
        at = end;
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"peer 0", "peer 1", "own line",
                                                  "网络上来的请求太多,省略了 3 行日志", "peer 5"}));
}

TEST(Logger, FileIsMovedAsidePastItsLimitKeepingOneOlder)
{
    test::TempDir dir;
    const auto path = dir / "receiver.log";
    Logger log(path, Level::info, false);
    // Each line here is 72 bytes: 24 for the stamp, mark and spaces, 47 for the message and 1 for
    // the break. So no more than two lines fit in 200 bytes.
    log.setMaxFileBytes(200);
    for (int i = 0; i < 10; ++i)
        log.info("line " + std::to_string(i) + " " + std::string(40, 'x'));
    const std::string current = text(path);
    const std::string older = text(dir / "receiver.log.1");
    EXPECT_LE(current.size(), 200u);
    EXPECT_LE(older.size(), 200u);
    EXPECT_NE(current.find("line 9 "), std::string::npos);
    EXPECT_NE(older.find("line 6 "), std::string::npos) << older;
    EXPECT_EQ(older.find("line 2 "), std::string::npos) << "only one older file is kept";
    EXPECT_FALSE(std::filesystem::exists(dir / "receiver.log.2"));
}
