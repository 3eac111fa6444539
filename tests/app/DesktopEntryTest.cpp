/*
 * Tests DesktopEntry. It checks that the generated Exec line, run through the shell, starts the
 * exact program even when its path has special characters. It checks that the entry passes
 * desktop-file-validate when that tool is present. It also checks that install writes the icons
 * and the entry with mode 0644, and reports the path it could not use.
 */
#include "app/core/DesktopEntry.h"

#include "DesktopExec.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "platform/ReceiverError.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cindervale;
using namespace cindervale::test;
namespace fs = std::filesystem;

namespace
{

bool validatorInstalled()
{
    // Only this fixed path is checked for the validator.
    return ::access("/usr/bin/desktop-file-validate", X_OK) == 0;
}

} // namespace

TEST(DesktopEntry, TheExecLineStartsThatVeryProgramWhateverItsPath)
{
    TempDir dir;
    // Names with the characters the format reserves, a percent sign and a backslash.
    for (const char *name :
         {"plain", "with space", "a$b`c\"d'e", "50% done", "back\\slash", "semi;colon&(paren)#~"}) {
        SCOPED_TRACE(name);
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        const fs::path program = folder / "Cindervale";
        const fs::path marker = dir / "ran";
        fs::remove(marker);
        // The script records $0, the path it was started as.
        std::ofstream(program) << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
        fs::permissions(program, fs::perms(0755));

        const std::string entry = DesktopEntry::text(program.string(), "Health", "健康");
        // The command that desktopExecCommand derives from the entry is run through /bin/sh.
        const ProcessResult ran = runProcess({"/bin/sh", "-c", desktopExecCommand(entry)});
        ASSERT_EQ(ran.exitCode, 0) << desktopExecCommand(entry) << ran.err;
        std::ifstream written(marker);
        std::string started;
        std::getline(written, started);
        EXPECT_EQ(started, program.string());

        if (validatorInstalled()) {
            const fs::path file = dir / "check.desktop";
            std::ofstream(file) << entry;
            const ProcessResult valid = runProcess({"desktop-file-validate", file.string()});
            EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
            // The validator must print nothing at all, not even warnings.
            EXPECT_EQ(valid.out + valid.err, "") << entry;
        }
    }
    // The skip comes after the loop, so the run checks still take effect when validation is
    // unavailable.
    if (!validatorInstalled())
        GTEST_SKIP() << "desktop-file-validate is not installed: the entries ran but were not "
                        "validated";
}

TEST(DesktopEntry, InstallsTheIconsAndThenTheEntryReadableByTheDesktop)
{
    TempDir dir;
    const std::string home = (dir / "share").string();
    EXPECT_FALSE(DesktopEntry::installed(home));
    // Two icon sizes are installed, and the 256-pixel one is checked below.
    DesktopEntry::install(home, "[Desktop Entry]\n", {{16, "png16"}, {256, "png256"}});
    EXPECT_TRUE(DesktopEntry::installed(home));
    EXPECT_EQ(DesktopEntry::path(home), home + "/applications/com.orvanta.cindervale.desktop");
    const fs::path icon = dir / "share/icons/hicolor/256x256/apps/com.orvanta.cindervale.png";
    ASSERT_TRUE(fs::exists(icon));
    EXPECT_EQ(fs::status(icon).permissions() & fs::perms::all, fs::perms(0644));
    // Both the icon and the entry are 0644.
    EXPECT_EQ(fs::status(DesktopEntry::path(home)).permissions() & fs::perms::all, fs::perms(0644));

    // A data home that cannot hold folders: the failure names what could not be made.
    std::ofstream(dir / "file") << "x";
    try {
        // Installing under a regular file must throw a ReceiverError whose message includes that
        // path.
        DesktopEntry::install((dir / "file").string(), "[Desktop Entry]\n", {{16, "png"}});
        FAIL() << "installed under a file";
    } catch (const ReceiverError &e) {
        EXPECT_NE(e.message().find((dir / "file").string()), std::string::npos) << e.message();
    }
}
