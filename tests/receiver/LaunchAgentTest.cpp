/*
 * Tests installing and removing the receiver as a login service, through launchctl when it is
 * available and through systemctl --user otherwise. Each test runs in the AgentHome fixture, which
 * points HOME at a temporary folder, unsets the XDG variables and replaces both service managers
 * with fakes. The fakes record every call and can be switched into states such as loaded, refuse
 * or no-manager. The checks cover the file written, the exact order of manager calls and the error
 * messages, including which failures leave the service file in place.
 */
#include "receiver/LaunchAgent.h"

#include "ErrorMessage.h"
#include "FakeServiceManager.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/Fs.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace cindervale;
using namespace cindervale::test;
namespace stdfs = std::filesystem;

namespace
{

// A home folder of its own, and the service managers replaced by recording fakes.
struct AgentHome : ::testing::Test
{
    TempDir dir;
    stdfs::path home = dir / "home";
    // HOME is replaced and both XDG variables are unset for the test, so every path below is
    // derived from the temporary home.
    ScopedEnv homeVar{"HOME", home.string()};
    ScopedEnv configVar{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv stateVar{"XDG_STATE_HOME", std::nullopt};
    FakeServiceManager launchctl{dir.path(), "launchctl"};
    FakeServiceManager systemctl{dir.path(), "systemctl"};
    stdfs::path program = dir / "bin" / "cindervale-receiver";
    // The launchd target is gui/<uid>/<label>; install and uninstall query it with 'print' to
    // learn whether the agent is loaded.
    std::string target = "gui/" + std::to_string(::getuid()) + "/com.orvanta.cindervale.receiver";

    LaunchAgent::Tools launchd() const { return {launchctl.path(), systemctl.path()}; }
    LaunchAgent::Tools systemd() const
    {
        // Pointing launchctl at a path that does not exist makes the code fall back to systemd.
        return {(dir / "no-launchctl").string(), systemctl.path()};
    }

    void SetUp() override
    {
        fs::ensureDirectory(program.parent_path());
        // The program must exist and be executable (0700) for install to accept it;
        // LaunchdFailures removes the execute bit to see the refusal.
        fs::writeFileAtomic(program, "#!/bin/sh\n", 0700);
    }
};

} // namespace

TEST_F(AgentHome, LaunchdInstallWritesThePlistAndReloadsARunningAgent)
{
    const std::string plist = home / "Library/LaunchAgents/com.orvanta.cindervale.receiver.plist";
    const std::string legacy = home / "Library/LaunchAgents/com.orvanta.wrenmoss.receiver.plist";
    fs::ensureDirectory(stdfs::path(legacy).parent_path());
    // A property list under the older label is planted so install has to boot it out and delete
    // it.
    fs::writeFileAtomic(legacy, "old");
    // Through a symbolic link: the agent names the file itself.
    stdfs::create_symlink(program, dir / "link");

    // install is given the symbolic link, yet the plist must name the resolved program path.
    const auto installed = LaunchAgent::install((dir / "link").string(), "rel root", launchd());
    EXPECT_EQ(installed.agentPath, plist);
    EXPECT_EQ(installed.outputPath, home / "Library/Logs/cindervale-receiver.log");
    EXPECT_EQ(fs::readFile(plist),
              LaunchAgent::plist(program.string(), "rel root", installed.outputPath));
    EXPECT_FALSE(stdfs::exists(legacy));
    const std::string gui = "gui/" + std::to_string(::getuid());
    // With the agent not loaded the sequence is: boot out the old label, query the new target,
    // bootstrap the new plist, with no bootout of the new target.
    EXPECT_EQ(launchctl.calls(),
              (std::vector<std::string>{"bootout " + gui + "/com.orvanta.wrenmoss.receiver",
                                        "print " + target, "bootstrap " + gui + " " + plist}));

    // Installing over a loaded agent boots it out first.
    launchctl.clearCalls();
    launchctl.set("loaded");
    LaunchAgent::install(program.string(), "/d", launchd());
    // Once print reports the agent loaded, install boots it out before bootstrapping again.
    EXPECT_EQ(launchctl.calls(), (std::vector<std::string>{"print " + target, "bootout " + target,
                                                           "bootstrap " + gui + " " + plist}));
    // The launchd path never touches systemctl.
    EXPECT_TRUE(systemctl.calls().empty());
}

TEST_F(AgentHome, LaunchdFailures)
{
    const std::string plist = home / "Library/LaunchAgents/com.orvanta.cindervale.receiver.plist";
    const std::string gui = "gui/" + std::to_string(::getuid());
    // Read and write only: the executable check fails before any plist is written.
    stdfs::permissions(program, stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(messageOf([&] { LaunchAgent::install(program.string(), "/d", launchd()); }),
              "可执行文件不存在或不可执行:" + program.string());
    EXPECT_FALSE(stdfs::exists(plist));
    stdfs::permissions(program, stdfs::perms::owner_all);

    launchctl.set("refuse");
    // The fake exits 3 and prints 'refused: ...'; the message carries that code and the output as
    // printed, trailing newline included.
    EXPECT_EQ(messageOf([&] { LaunchAgent::install(program.string(), "/d", launchd()); }),
              "launchctl bootstrap 失败(3):refused: bootstrap " + gui + " " + plist + "\n");
    EXPECT_TRUE(stdfs::exists(plist)) << "the property list stays written";

    launchctl.set("loaded");
    // With bootout refused, uninstall stops and leaves the plist on disk.
    EXPECT_EQ(messageOf([&] { LaunchAgent::uninstall(launchd()); }),
              "launchctl bootout 失败(3):refused: bootout " + target + "\n");
    EXPECT_TRUE(stdfs::exists(plist));

    launchctl.set("refuse", false);
    launchctl.clearCalls();
    // A working bootout lets uninstall delete the plist; the calls are the loaded check and the
    // bootout.
    LaunchAgent::uninstall(launchd());
    EXPECT_FALSE(stdfs::exists(plist));
    EXPECT_EQ(launchctl.calls(),
              (std::vector<std::string>{"print " + target, "bootout " + target}));
    // Not loaded and no file: nothing but the legacy clean-up, which finds nothing.
    launchctl.set("loaded", false);
    launchctl.clearCalls();
    // messageOf gives 'no failure' when nothing was thrown.
    EXPECT_EQ(messageOf([&] { LaunchAgent::uninstall(launchd()); }), "no failure");
    // Not loaded: no bootout is issued, only the query.
    EXPECT_EQ(launchctl.calls(), std::vector<std::string>{"print " + target});
}

TEST_F(AgentHome, SystemdFailuresLeaveNoUnitBehindWhereNothingCouldStartIt)
{
    const stdfs::path unit = home / ".config/systemd/user/com.orvanta.cindervale.receiver.service";
    const std::string missing = (dir / "nowhere" / "systemctl").string();
    const std::string noSystemctl = messageOf([&] {
        // systemctl is looked up at a path that does not exist.
        LaunchAgent::install(program.string(), "/d x", {(dir / "no-launchctl").string(), missing});
    });
    // The foreground command line quotes a data root containing a space, here '/d x'.
    EXPECT_EQ(noSystemctl, "这台电脑上找不到 systemctl,装不成登录即起的服务。可以直接在前台跑:" +
                               program.string() + " serve --data-root '/d x'");

    systemctl.set("no-manager");
    // no-manager makes the fake fail to reach the user instance; its error text is quoted inside
    // the message, and install writes no unit.
    EXPECT_EQ(messageOf([&] { LaunchAgent::install(program.string(), "/d", systemd()); }),
              "没有可用的 systemd 用户实例(systemctl --user 连不上:Failed to connect to bus: No "
              "medium found),装不成服务。可以直接在前台跑:" +
                  program.string() + " serve --data-root /d");
    EXPECT_FALSE(stdfs::exists(unit));
    // isLoaded reports false rather than failing when the user instance is unreachable.
    EXPECT_FALSE(LaunchAgent::isLoaded(systemd()));
    // Without a user instance an existing unit file is still removed.
    fs::ensureDirectory(unit.parent_path());
    fs::writeFileAtomic(unit, "[Service]\n");
    // uninstall still deletes the unit file and reports no failure although systemctl cannot reach
    // a user instance.
    EXPECT_EQ(messageOf([&] { LaunchAgent::uninstall(systemd()); }), "no failure");
    EXPECT_FALSE(stdfs::exists(unit));

    systemctl.set("no-manager", false);
    systemctl.set("refuse");
    // A refused restart fails install after the unit file was written, so the unit stays.
    EXPECT_EQ(messageOf([&] { LaunchAgent::install(program.string(), "/d", systemd()); }),
              "systemctl --user restart 失败(3):refused: --user restart "
              "com.orvanta.cindervale.receiver.service\n");
    EXPECT_TRUE(stdfs::exists(unit));
    systemctl.set("loaded");
    // Uninstalling a loaded unit runs 'disable --now'; when that is refused the unit file is kept.
    EXPECT_EQ(messageOf([&] { LaunchAgent::uninstall(systemd()); }),
              "systemctl --user disable 失败(3):refused: --user disable --now "
              "com.orvanta.cindervale.receiver.service\n");
    EXPECT_TRUE(stdfs::exists(unit));
    // The systemd path never calls launchctl.
    EXPECT_TRUE(launchctl.calls().empty());
}
