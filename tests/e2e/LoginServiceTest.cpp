// `cindervale-receiver install` and `uninstall` as a user runs them, against a recording
// systemctl put first on PATH and a home folder of the test's own.
#include "FakeServiceManager.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "control/LaunchAgentFiles.h"
#include "platform/Fs.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::test;
namespace stdfs = std::filesystem;

namespace
{

const std::string receiverBinary = CV_RECEIVER_BIN;
const std::string unitName = "com.orvanta.cindervale.receiver.service";

// Each test gets a fresh temporary folder holding the home, state and fake-binary paths. The state
// folder's name has a space in it.
struct LoginService : ::testing::Test
{
    TempDir dir;
    stdfs::path home = dir / "home";
    stdfs::path state = dir / "state 1";
    FakeServiceManager systemctl{dir / "bin", "systemctl"};

    // The receiver with this home folder, the fake first on PATH, no XDG_CONFIG_HOME unless
    // `assignments` sets one.
    ProcessResult run(const std::vector<std::string> &args,
                      const std::vector<std::string> &assignments = {})
    {
        const char *path = std::getenv("PATH");
        // "env -u" removes any XDG_CONFIG_HOME inherited from the caller. The assignments are
        // added after it, so a test can set the variable again.
        std::vector<std::string> argv = {"env",
                                         "-u",
                                         "XDG_CONFIG_HOME",
                                         "HOME=" + home.string(),
                                         "XDG_STATE_HOME=" + state.string(),
                                         "PATH=" + (dir / "bin").string() + ":" +
                                             (path ? path : "/usr/bin:/bin")};
        argv.insert(argv.end(), assignments.begin(), assignments.end());
        argv.push_back(receiverBinary);
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv);
    }
};

} // namespace

TEST_F(LoginService, InstallWritesTheUnitAndStartsItUninstallRemovesIt)
{
    const stdfs::path units = home / ".config/systemd/user";
    const stdfs::path unit = units / unitName;
    // A unit already installed under the older name has to be disabled and deleted by install, as
    // the later checks show.
    const stdfs::path legacy = units / "com.orvanta.tallowby.receiver.service";
    fs::ensureDirectory(units);
    fs::writeFileAtomic(legacy, "[Service]\n");
    // The data root contains a space, an ampersand, angle brackets and a percent sign, all of
    // which need quoting or escaping in a unit file.
    const std::string root = (dir / "My Data & <x> 100%").string();
    const std::string log = (state / "cindervale-receiver.log").string();

    const ProcessResult installed = run({"install", "--data-root", root});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_EQ(installed.out, "已安装:" + unit.string() + "\n日志:" + log + "(启动前的失败)与 " +
                                 root + "/receiver.log(运行日志)\n");
    // The unit names the canonical path of the binary, not the path it was run from.
    const std::string program = stdfs::canonical(receiverBinary).string();
    EXPECT_EQ(fs::readFile(unit), LaunchAgent::systemdUnit(program, root, log));
    EXPECT_EQ(LaunchAgent::unitExecutable(fs::readFile(unit)), program);
    EXPECT_TRUE(stdfs::is_directory(state));
    EXPECT_FALSE(stdfs::exists(legacy));
    // Install checks for a user manager first, stops the old unit, reloads, and only then enables
    // and restarts the new one.
    EXPECT_EQ(
        systemctl.calls(),
        (std::vector<std::string>{
            "--user show-environment", "--user disable --now com.orvanta.tallowby.receiver.service",
            "--user daemon-reload", "--user enable " + unitName, "--user restart " + unitName}));

    systemctl.clearCalls();
    systemctl.set("loaded");
    const ProcessResult removed = run({"uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, "已卸载 com.orvanta.cindervale.receiver\n");
    EXPECT_FALSE(stdfs::exists(unit));
    // Uninstall asks for the unit's LoadState before it disables and reloads.
    EXPECT_EQ(systemctl.calls(), (std::vector<std::string>{
                                     "--user show --property=LoadState --value " + unitName,
                                     "--user disable --now " + unitName, "--user daemon-reload"}));
}

TEST_F(LoginService, TheUnitFollowsXdgConfigHome)
{
    const ProcessResult installed =
        run({"install", "--data-root", "rel"}, {"XDG_CONFIG_HOME=" + (dir / "cfg").string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    const stdfs::path unit = dir / "cfg/systemd/user" / unitName;
    // Only the first output line is checked, and it shows the unit under XDG_CONFIG_HOME instead
    // of ~/.config.
    EXPECT_EQ(installed.out.substr(0, installed.out.find('\n')), "已安装:" + unit.string());
    // A relative root is written as given.
    EXPECT_NE(fs::readFile(unit).find(" serve --data-root \"rel\"\n"), std::string::npos);
}

TEST_F(LoginService, WithoutAUserServiceManagerInstallSaysHowToRunServe)
{
    systemctl.set("no-manager");
    const ProcessResult installed = run({"install", "--data-root", "/srv/cv"});
    EXPECT_EQ(installed.exitCode, 1);
    EXPECT_EQ(installed.out, "");
    EXPECT_EQ(installed.err.rfind("安装失败:没有可用的 systemd 用户实例", 0), 0u) << installed.err;
    EXPECT_NE(installed.err.find(" serve --data-root /srv/cv\n"), std::string::npos)
        << installed.err;
    // A failed install writes nothing under the home folder.
    EXPECT_FALSE(stdfs::exists(home / ".config"));

    // The no-manager setting is cleared, and the fake is then set to refuse and to report the unit
    // as loaded.
    systemctl.set("no-manager", false);
    systemctl.set("refuse");
    systemctl.set("loaded");
    fs::ensureDirectory(home / ".config/systemd/user");
    fs::writeFileAtomic(home / ".config/systemd/user" / unitName, "[Service]\n");
    const ProcessResult removed = run({"uninstall"});
    EXPECT_EQ(removed.exitCode, 1);
    // The error carries systemctl's exit code and its output, and ends with two newlines.
    EXPECT_EQ(removed.err, "卸载失败:systemctl --user disable 失败(3):refused: --user disable "
                           "--now " +
                               unitName + "\n\n");
}
