/*
 * Checks how the receiver picks and records its port. A port file in the data root supplies a
 * preferred port, and 8787 is the fallback when the file is absent, zero, non-numeric, out of
 * range, empty or not text. An explicit --port always wins over the file.
 */
#include "receiver/PortFile.h"

#include "TempDir.h"
#include "platform/Fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace cindervale;

TEST(PortFile, RecordedPortIsTriedFirstUnlessThePortWasGiven)
{
    test::TempDir dir;
    Options o;
    o.dataRoot = dir.path().string();
    EXPECT_EQ(PortFile::preferredPort(o), 8787); // no file

    struct Case
    {
        std::string text;
        std::uint16_t port;
    };
    // Surrounding whitespace is tolerated, while 70000 does not fit a 16-bit port and so falls
    // back.
    const std::vector<Case> cases = {
        {"8790", 8790},  {" 8791\n", 8791}, {"0", 8787},    {"abc", 8787},
        {"70000", 8787}, {"", 8787},        {"\xff", 8787},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        fs::writeFileAtomic(PortFile::path(dir.path()), c.text);
        EXPECT_EQ(PortFile::preferredPort(o), c.port);
    }

    fs::writeFileAtomic(PortFile::path(dir.path()), "8790");
    auto given = Options::parse({"--port", "9000", "--data-root", dir.path().string()}, "/x");
    EXPECT_EQ(PortFile::preferredPort(given), 9000);
}

TEST(PortFile, WriteRecordsTheBoundPort)
{
    test::TempDir dir;
    ASSERT_TRUE(PortFile::write(dir.path(), 8788));
    EXPECT_EQ(fs::readFile(dir / "port"), "8788");
    // Writing into a folder that does not exist reports failure by returning false.
    EXPECT_FALSE(PortFile::write(dir / "missing-folder", 8788));
}
