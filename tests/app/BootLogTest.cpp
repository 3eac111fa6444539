/*
 * Tests BootLog: how a line is formatted, appending under a data root that is created on demand,
 * behaviour when the log cannot be opened, and four concurrent writers. The expected stamps match
 * UTC, so the environment's local zone must be UTC. readAll returns a file's whole contents.
 */
#include "app/core/BootLog.h"

#include "TempDir.h"

#include <QString>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace cindervale;

namespace
{

std::string readAll(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(BootLog, LineIsLocalTimeInBracketsThenTheMessageUnchanged)
{
    // Timestamp 0 formats as the epoch, which is how the expectation shows that local time is UTC
    // here.
    EXPECT_EQ(bootLogLine(0, "App.init"), "[1970-01-01 00:00:00] App.init\n");
    // An embedded newline is kept as it is, and exactly one newline is added at the end.
    EXPECT_EQ(bootLogLine(1714552200, "两行\n第二行"), "[2024-05-01 08:30:00] 两行\n第二行\n");
}

TEST(BootLog, CreatesTheDataRootAndAppendsWithoutRewriting)
{
    test::TempDir dir;
    const auto root = dir / "a/b/Cindervale";
    // All the missing folders in a/b/Cindervale are created.
    bootLogTo(root.string(), "first");
    bootLogTo(root.string(), "second · windows=1");
    const std::string text = readAll(root / "app.log");
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("] first\n["), std::string::npos);
    EXPECT_TRUE(text.ends_with("] second · windows=1\n"));
}

TEST(BootLog, AFailedOpenLeavesWhatIsThereAlone)
{
    test::TempDir dir;
    // Here "app.log" is a directory, so opening it fails. The call must neither throw nor disturb
    // the directory.
    std::filesystem::create_directories(dir / "app.log/inside");
    bootLogTo(dir.path().string(), "lost");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "app.log/inside"));

    test::TempDir other;
    {
        std::ofstream(other / "app.log") << "[2020-01-01 00:00:00] old\n";
    }
    // Existing lines stay first, and the new line is appended after them.
    bootLogTo(other.path().string(), "new");
    EXPECT_TRUE(readAll(other / "app.log").starts_with("[2020-01-01 00:00:00] old\n["));
}

TEST(BootLog, WritersThatBothFindTheLogMissingKeepEachOthersLines)
{
    test::TempDir dir;
    constexpr int perWriter = 200;
    std::vector<std::thread> writers;
    // Four threads write 200 lines each into a log none of them has created yet.
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i)
                bootLogTo(dir.path().string(), "writer " + std::to_string(w));
        });
    for (auto &writer : writers)
        writer.join();
    const std::string text = readAll(dir / "app.log");
    // All 800 lines must arrive. Each search below needs the whole "] writer w\n", so a line split
    // by another writer is not counted.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 * perWriter);
    for (int w = 0; w < 4; ++w) {
        std::size_t found = 0;
        for (auto at = text.find("] writer " + std::to_string(w) + "\n"); at != std::string::npos;
             at = text.find("] writer " + std::to_string(w) + "\n", at + 1))
            ++found;
        EXPECT_EQ(found, std::size_t(perWriter));
    }
}

TEST(BootLog, DefaultGoesToTheDefaultDataRoot)
{
    // The test environment points HOME (and XDG_DATA_HOME) into the build folder.
    bootLog(QStringLiteral("BootLogTest default"));
    // This only checks that the call returns without throwing.
    SUCCEED();
}
