/*
 * Tests DataRoot::prepare. It returns no value on success and an error message otherwise, creates
 * a missing root as owner-only, and leaves an existing folder's permissions alone.
 */
#include "app/core/DataRoot.h"

#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::test;
namespace fs = std::filesystem;

TEST(DataRoot, MadePrivateWhenMissingLeftAsItIsWhenThereAndRefusedUnderAFile)
{
    TempDir dir;
    const fs::path made = dir / "share" / "Cindervale";
    EXPECT_EQ(DataRoot::prepare(made.string()), std::nullopt);
    // A newly made root gets 0700.
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(made)); // the write check leaves nothing behind

    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0755));
    // An existing folder keeps its 0755.
    EXPECT_EQ(DataRoot::prepare(shared.string()), std::nullopt);
    EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, fs::perms(0755));

    std::ofstream(dir / "file") << "x";
    // A path under a regular file gives the standard not_a_directory message.
    const auto problem = DataRoot::prepare((dir / "file" / "Cindervale").string());
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, std::make_error_code(std::errc::not_a_directory).message());
}
