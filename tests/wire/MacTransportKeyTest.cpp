/*
 * Exercises MacTransportKey::loadOrCreate against a temporary data root. A first call writes a
 * 32-byte key file named transport-key with mode 0600, and a second call returns the same bytes. A
 * file of any other length makes it throw ReceiverError and leaves the file untouched. A write cut
 * short by a file-size limit leaves no file behind, and a data root that does not exist is also a
 * ReceiverError; entries lets each test check that no temporary or partial file remains.
 */
#include "wire/MacTransportKey.h"

#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace cindervale;

namespace
{

// Counts only the entries directly inside dir, by walking a directory_iterator up to its
// default-constructed end.
std::size_t entries(const std::filesystem::path &dir)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

} // namespace

TEST(MacTransportKey, CreatesA32ByteKeyFileWithMode0600AndLoadsItAgain)
{
    test::TempDir root;
    // With umask cleared, the mode check below sees exactly what loadOrCreate requests, not a mode
    // narrowed by the process umask; the old mask is restored right after.
    mode_t old = ::umask(0);
    const auto key = MacTransportKey::loadOrCreate(root.path());
    ::umask(old);
    const auto path = root / "transport-key";
    EXPECT_EQ(fs::readFile(path), key.raw());
    EXPECT_EQ(key.raw().size(), 32u);
    struct stat st
    {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One entry means nothing such as a temporary file was left beside the key.
    EXPECT_EQ(entries(root.path()), 1u);

    const auto again = MacTransportKey::loadOrCreate(root.path());
    EXPECT_EQ(again.raw(), key.raw());
    EXPECT_EQ(again.publicRaw(), key.publicRaw());
}

TEST(MacTransportKey, FileOfAnotherLengthIsRefusedAndLeftAsItIs)
{
    // Sizes 0, 31 and 33 sit on both sides of the 32-byte length. The file is made with mode 0644,
    // so any rewrite or chmod by loadOrCreate would show as a changed mode.
    for (std::size_t size : {0u, 31u, 33u}) {
        test::TempDir root;
        const std::string contents(size, '\x07');
        fs::writeFileAtomic(root / "transport-key", contents, 0644);
        EXPECT_THROW(MacTransportKey::loadOrCreate(root.path()), ReceiverError) << size;
        EXPECT_EQ(fs::readFile(root / "transport-key"), contents);
        struct stat st
        {};
        ASSERT_EQ(::stat((root / "transport-key").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(entries(root.path()), 1u);
    }
}

TEST(MacTransportKey, ShortWriteLeavesNoKeyFileBehind)
{
    test::TempDir root;
    // Past 16 bytes every write fails with EFBIG: the key's 32 bytes cannot all be written.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The throw is recorded rather than checked with EXPECT_THROW, so the 16-byte limit and the
    // SIGXFSZ handler are restored before any check can end the test and leak them into later
    // tests.
    bool threw = false;
    try {
        MacTransportKey::loadOrCreate(root.path());
    } catch (const ReceiverError &) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(entries(root.path()), 0u);

    // The next start makes a proper key.
    EXPECT_EQ(MacTransportKey::loadOrCreate(root.path()).raw().size(), 32u);
}

TEST(MacTransportKey, MissingDataRootIsAWriteFailure)
{
    test::TempDir root;
    // The test expects a root two levels deep that does not exist to be reported as ReceiverError
    // rather than created.
    EXPECT_THROW(MacTransportKey::loadOrCreate(root / "no" / "such"), ReceiverError);
}
