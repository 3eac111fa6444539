/*
 * Checks fs::movePath on directory trees, within the temp dir's file system and, when the machine
 * has one, onto a second file system under /dev/shm. File contents and permission bits are
 * expected to survive either move. It also checks that movePath throws ReceiverError instead of
 * overwriting a target or moving a missing source.
 */
#include "platform/FsMove.h"

#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using namespace cindervale;
namespace stdfs = std::filesystem;

namespace
{

// A folder on another file system than the system temp dir, when the machine has one.
class OtherFsDir
{
public:
    OtherFsDir()
    {
        struct stat a
        {};
        struct stat b
        {};
        // Different st_dev values mean different file systems. If either stat fails or the values
        // match, the path stays empty and only the same-file-system move runs.
        if (::stat("/dev/shm", &a) != 0 || ::stat(stdfs::temp_directory_path().c_str(), &b) != 0 ||
            a.st_dev == b.st_dev)
            return;
        std::string tmpl = "/dev/shm/cv-move-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the buffer then names the new folder.
        if (::mkdtemp(tmpl.data()))
            m_path = tmpl;
    }
    ~OtherFsDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            stdfs::remove_all(m_path, ec);
    }
    const stdfs::path &path() const { return m_path; }

private:
    stdfs::path m_path;
};

mode_t modeOf(const stdfs::path &p)
{
    struct stat st
    {};
    // Keeps the permission, setuid, setgid and sticky bits, and gives 0 on a failed stat.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(FsMove, MovesTreesWithinAndAcrossFileSystems)
{
    test::TempDir dir;
    OtherFsDir other;
    std::vector<stdfs::path> targets{dir / "moved"};
    if (!other.path().empty())
        targets.push_back(other.path() / "moved");
    for (const auto &to : targets) {
        SCOPED_TRACE(to.string());
        auto from = dir / "src";
        fs::ensureDirectory(from / "sub", 0700);
        fs::writeFileAtomic(from / "sub" / "health.db", "data", 0600);
        fs::movePath(from, to);
        EXPECT_FALSE(stdfs::exists(from));
        EXPECT_EQ(fs::readFile(to / "sub" / "health.db"), "data");
        EXPECT_EQ(modeOf(to / "sub" / "health.db"), 0600u);
        EXPECT_EQ(modeOf(to / "sub"), 0700u);
    }
}

TEST(FsMove, RefusesAnExistingTargetAndAMissingSource)
{
    test::TempDir dir;
    fs::writeFileAtomic(dir / "a", "a");
    fs::writeFileAtomic(dir / "b", "b");
    EXPECT_THROW(fs::movePath(dir / "a", dir / "b"), ReceiverError);
    EXPECT_EQ(fs::readFile(dir / "b"), "b");
    EXPECT_THROW(fs::movePath(dir / "none", dir / "c"), ReceiverError);
}
