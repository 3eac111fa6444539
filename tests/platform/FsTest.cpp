/*
 * Checks that fs::writeFileAtomic leaves a 0600 file with exact bytes and no leftover temporary
 * file, and that read and write failures throw ReceiverError.
 */
#include "platform/Fs.h"

#include "TempDir.h"
#include "platform/ReceiverError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace cindervale;

TEST(Fs, AtomicWriteReplacesWholeFileWithModeWhateverTheUmask)
{
    test::TempDir dir;
    auto file = dir / "key";
    // A zero umask removes no bits, so the 0600 checked below is set by the function itself.
    mode_t old = ::umask(0);
    fs::writeFileAtomic(file, "first");
    // An embedded NUL checks that the whole length is written.
    fs::writeFileAtomic(file, std::string("sec\0ond", 7));
    ::umask(old);
    EXPECT_EQ(fs::readFile(file), std::string("sec\0ond", 7));
    struct stat st
    {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // no temporary file is left beside it
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Fs, FailuresNameThePath)
{
    test::TempDir dir;
    try {
        fs::readFile(dir / "missing");
        FAIL();
    } catch (const ReceiverError &e) {
        EXPECT_NE(e.message().find("missing"), std::string::npos);
    }
    EXPECT_THROW(fs::writeFileAtomic(dir / "no" / "such" / "folder", "x"), ReceiverError);
}
