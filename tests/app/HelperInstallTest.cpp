/*
 * Checks HelperInstall against files in a temporary folder. sha256 hashes a whole file. install
 * copies a program to its destination, skipping the write when the digests already agree; a write
 * goes through a temporary file, ends with mode 0755 and leaves the old file alone on failure.
 * bundledIn and installedPath locate programs, and the ExecStart line of a systemd unit is read
 * and compared with a target path. The last test checks that the control client reports no
 * receiver when the folder has no socket.
 */
#include "app/core/HelperInstall.h"

#include "ErrorMessage.h"
#include "TempDir.h"
#include "control/ControlClient.h"
#include "control/LaunchAgentFiles.h"
#include "platform/ReceiverError.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace cindervale;
namespace fs = std::filesystem;

namespace
{

// Creates missing parent folders, writes the bytes and then sets the mode. Because the mode is set
// after writing, the resulting bits do not depend on the process umask.
void writeFile(const fs::path &path, const std::string &bytes, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
}

std::string readFile(const fs::path &path)
{
    // Reads the file whole in binary mode. A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HelperInstallTest : public testing::Test
{
protected:
    // The source sits under app/ and the destination under root/bin/, which does not exist at
    // first. A fresh install must therefore create its folders.
    std::string source() const { return (m_dir / "app/cindervale-mcp").string(); }
    std::string destination() const { return (m_dir / "root/bin/cindervale-mcp").string(); }

    test::TempDir m_dir;
};

} // namespace

TEST_F(HelperInstallTest, DigestsAreLowercaseHexOfTheWholeFile)
{
    writeFile(m_dir / "empty", "");
    // The expected values are the digests of the empty file and of the three bytes "abc" written
    // just above.
    EXPECT_EQ(HelperInstall::sha256((m_dir / "empty").string()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    writeFile(m_dir / "abc", "abc");
    EXPECT_EQ(HelperInstall::sha256((m_dir / "abc").string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Larger than one read chunk.
    writeFile(m_dir / "big", std::string(3 * 1048576 + 5, 'x'));
    // Only the length is checked: 32 digest bytes as 64 hex characters.
    EXPECT_EQ(HelperInstall::sha256((m_dir / "big").string())->size(), 64u);
    EXPECT_FALSE(HelperInstall::sha256((m_dir / "missing").string()));
}

TEST_F(HelperInstallTest, AFreshInstallCreatesBinWithMode0755)
{
    // The source is 0600, yet the installed copy must be 0755. The mode is set, not copied from
    // the source.
    writeFile(source(), "program v1", fs::perms(0600));
    EXPECT_EQ(HelperInstall::install(source(), destination()), HelperInstall::Outcome::replaced);
    EXPECT_EQ(readFile(destination()), "program v1");
    struct stat st
    {};
    ASSERT_EQ(::stat(destination().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "root/bin"), fs::directory_iterator()),
              1); // no temporary file left
}

TEST_F(HelperInstallTest, AnUnchangedProgramIsNotWrittenAgain)
{
    writeFile(source(), "program v1");
    HelperInstall::install(source(), destination());
    // The mode is changed to 0700 after installing. The unchanged install must keep both that mode
    // and the timestamp, so the skip path touches nothing.
    fs::permissions(destination(), fs::perms(0700));
    const auto before = fs::last_write_time(destination());
    EXPECT_EQ(HelperInstall::install(source(), destination()), HelperInstall::Outcome::unchanged);
    EXPECT_EQ(fs::last_write_time(destination()), before);
    EXPECT_EQ(fs::status(destination()).permissions(), fs::perms(0700));
}

TEST_F(HelperInstallTest, AProgramThatDiffersByOneByteIsReplaced)
{
    writeFile(source(), "program v1");
    HelperInstall::install(source(), destination());
    writeFile(source(), "program v2");
    EXPECT_EQ(HelperInstall::install(source(), destination()), HelperInstall::Outcome::replaced);
    EXPECT_EQ(HelperInstall::sha256(destination()), HelperInstall::sha256(source()));
}

TEST_F(HelperInstallTest, AFailingCopyLeavesTheOldProgram)
{
    writeFile(destination(), "old program", fs::perms(0755));
    const std::string missing = (m_dir / "app/nothing-here").string();
    // A missing source throws ReceiverError before the existing destination is touched.
    EXPECT_THROW(HelperInstall::install(missing, destination()), ReceiverError);
    EXPECT_EQ(readFile(destination()), "old program");

    // A destination folder that is a file: the folder cannot be made.
    writeFile(source(), "program");
    writeFile(m_dir / "blocked", "a file");
    const std::string message =
        test::messageOf([&] { HelperInstall::install(source(), (m_dir / "blocked/x").string()); });
    EXPECT_NE(message.find("blocked"), std::string::npos) << message;

    // A destination that is a non-empty folder cannot be replaced by the rename.
    writeFile(m_dir / "root/bin/taken/keep", "x");
    const std::string taken = (m_dir / "root/bin/taken").string();
    // The rename onto a non-empty folder fails. The message starts with the replace-failure prefix
    // followed by the full destination path.
    EXPECT_EQ(test::messageOf([&] {
                  HelperInstall::install(source(), taken);
              }).rfind("替换 " + taken + " 失败:", 0),
              0u);
    EXPECT_TRUE(fs::exists(m_dir / "root/bin/taken/keep"));
    // The temporary file is the destination plus ".tmp-" and the process id. It must be gone after
    // the failed rename, and the folder's content must be intact.
    EXPECT_FALSE(fs::exists(taken + ".tmp-" + std::to_string(::getpid())));
}

TEST_F(HelperInstallTest, ShippedProgramsAreFoundBesideTheAppOrInTheBuildTree)
{
    writeFile(m_dir / "app/cindervale-mcp", "x", fs::perms(0755));
    writeFile(m_dir / "app/not-executable", "x", fs::perms(0644));
    writeFile(m_dir / "build/cindervale-receiver", "x", fs::perms(0755));
    const std::string app = (m_dir / "app").string();
    const std::string build = (m_dir / "build").string();
    // The app folder is searched first and the build folder second. A file without execute
    // permission is not taken, and an empty build folder adds no fallback.
    EXPECT_EQ(HelperInstall::bundledIn("cindervale-mcp", app, build), app + "/cindervale-mcp");
    EXPECT_EQ(HelperInstall::bundledIn("cindervale-receiver", app, build),
              build + "/cindervale-receiver");
    EXPECT_FALSE(HelperInstall::bundledIn("not-executable", app, ""));
    // The installed path is the data folder plus bin/ and the program name.
    EXPECT_EQ(HelperInstall::installedPath("cindervale-mcp", "/data"), "/data/bin/cindervale-mcp");
    EXPECT_TRUE(HelperInstall::mcpPath().ends_with("/bin/cindervale-mcp"));
}

TEST_F(HelperInstallTest, TheServiceUnitNamesTheProgramItStarts)
{
    const auto unit = m_dir / "cindervale-receiver.service";
    const std::string receiver = (m_dir / "root/bin/cindervale-receiver").string();
    writeFile(receiver, "x", fs::perms(0755));
    writeFile(unit, LaunchAgent::systemdUnit(receiver, "/x", "/tmp/log"));
    // The unit produced by systemdUnit yields its receiver path back.
    EXPECT_EQ(HelperInstall::launchAgentExecutable(unit.string()), receiver);
    EXPECT_TRUE(HelperInstall::launchAgentPointsToBin(unit.string(), receiver));

    fs::create_symlink(receiver, m_dir / "link");
    writeFile(unit, "[Service]\nExecStart=\"" + (m_dir / "link").string() + "\" serve\n");
    // A quoted ExecStart path that is a symlink to the receiver still counts as pointing to it,
    // and the trailing argument is ignored.
    EXPECT_TRUE(HelperInstall::launchAgentPointsToBin(unit.string(), receiver));

    writeFile(unit, "[Service]\nExecStart=/usr/bin/other serve\n");
    EXPECT_FALSE(HelperInstall::launchAgentPointsToBin(unit.string(), receiver));
    writeFile(unit, "[Service]\nExecStart=\n");
    // An empty ExecStart gives no path. A missing unit file gives no path and does not point to
    // the receiver.
    EXPECT_FALSE(HelperInstall::launchAgentExecutable(unit.string()));
    EXPECT_FALSE(HelperInstall::launchAgentExecutable((m_dir / "missing").string()));
    EXPECT_FALSE(HelperInstall::launchAgentPointsToBin((m_dir / "missing").string(), receiver));
}

TEST(ReceiverProbe, NoSocketMeansNotRunningAtOnce)
{
    test::TempDir dir;
    // A fresh temporary folder holds no socket, so isRunning reports false without waiting.
    EXPECT_FALSE(ControlClient::isRunning(dir.path().string()));
}
