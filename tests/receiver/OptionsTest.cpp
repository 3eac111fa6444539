/*
 * Tests command-line parsing of the receiver: the defaults, options taking values, subcommands
 * with their own arguments, the error for each malformed input, the usage text and help.
 * Options::parse reads the arguments left to right, so later values overwrite earlier ones and the
 * first problem decides the outcome. The same order decides whether help exits before a later bad
 * value is seen. Errors arrive as ReceiverError, whose message errorOf returns.
 */
#include "receiver/Options.h"

#include "control/ControlProtocol.h"
#include "platform/ReceiverError.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

// Passed to Options::parse as the default data root, so tests can tell a default from a given
// value.
const std::string root = "/home/u/Library/Application Support/Cindervale";

Options parse(const std::vector<std::string> &args)
{
    return Options::parse(args, root);
}

std::string errorOf(const std::vector<std::string> &args)
{
    try {
        parse(args);
    } catch (const ReceiverError &e) {
        return e.message();
    }
    // Marks a case that parsed without throwing.
    return "(no error)";
}

} // namespace

TEST(Options, NoArgumentsServeWithDefaults)
{
    auto o = parse({});
    EXPECT_EQ(o.command, "serve");
    EXPECT_EQ(o.dataRoot, root);
    // 8787 is the default port; portExplicit stays false until --port is given.
    EXPECT_EQ(o.port, 8787);
    EXPECT_FALSE(o.portExplicit);
    EXPECT_FALSE(o.adoptLegacy);
    EXPECT_FALSE(o.showQR);
    EXPECT_FALSE(o.openQR);
    EXPECT_TRUE(o.allowUI);
    EXPECT_FALSE(o.logPath);
    EXPECT_FALSE(o.verbose);
    EXPECT_FALSE(o.ctlCommand);
    EXPECT_TRUE(o.ctlArgs.empty());
    EXPECT_FALSE(o.zipPath);
    EXPECT_FALSE(o.dbPath);
    EXPECT_FALSE(o.withRoutes);
}

TEST(Options, OptionsAndValues)
{
    // --open-qr also sets showQR, the leading '+' in +9000 is accepted, and --log consumes
    // --verbose as its value.
    auto o =
        parse({"--open-qr", "--port", "+9000", "--data-root", "/d", "--adopt-legacy", "/old",
               "--log", "--verbose", "--no-ui", "--db", "x.db", "--with-routes", "--port", "0"});
    EXPECT_EQ(o.command, "serve");
    EXPECT_TRUE(o.showQR);
    EXPECT_TRUE(o.openQR);
    EXPECT_EQ(o.port, 0); // the later value wins
    EXPECT_TRUE(o.portExplicit);
    EXPECT_EQ(o.dataRoot, "/d");
    EXPECT_EQ(o.adoptLegacy, "/old");
    EXPECT_EQ(o.logPath, "--verbose"); // a value is the next argument whatever it looks like
    EXPECT_FALSE(o.verbose);
    EXPECT_FALSE(o.allowUI);
    EXPECT_EQ(o.dbPath, "x.db");
    EXPECT_TRUE(o.withRoutes);

    // -0 and leading zeros are accepted; 00080 reads as decimal 80.
    for (const char *port : {"65535", "-0", "00080"}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(parse({"--port", port}).portExplicit);
    }
    EXPECT_EQ(parse({"--port", "00080"}).port, 80);
}

TEST(Options, Subcommands)
{
    auto status = parse({"status", "--verbose"});
    EXPECT_EQ(status.command, "status");
    EXPECT_TRUE(status.verbose);

    // Each k=v splits at the first '=': name=a=b keeps a=b, and an empty key or value is kept;
    // options such as --port still apply after ctl.
    auto ctl = parse({"ctl", "member.rename", "id=p_1", "name=a=b", "=v", "k=", "--port", "1"});
    EXPECT_EQ(ctl.command, "ctl");
    EXPECT_EQ(ctl.ctlCommand, "member.rename");
    EXPECT_EQ(ctl.ctlArgs, (std::map<std::string, std::string>{
                               {"id", "p_1"}, {"name", "a=b"}, {"", "v"}, {"k", ""}}));
    EXPECT_EQ(ctl.port, 1);
    // The word after ctl is taken as the command name even when it looks like an option.
    EXPECT_EQ(parse({"ctl", "--weird"}).ctlCommand, "--weird");

    auto zip = parse({"import-zip", "a.zip", "--db", "x", "--with-routes"});
    EXPECT_EQ(zip.command, "import-zip");
    EXPECT_EQ(zip.zipPath, "a.zip");
    EXPECT_EQ(zip.dbPath, "x");
    EXPECT_TRUE(zip.withRoutes);

    // These subcommands need no further words.
    for (const char *c : {"serve", "install", "uninstall", "events"})
        EXPECT_EQ(parse({c}).command, c);
}

TEST(Options, Errors)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Port values must be plain decimal 0 to 65535, so out of range, trailing letters, empty,
    // negative, a doubled sign and a leading space all fail, and a bad port before -h is reported
    // instead of help; ctl words without '=', a second zip, a zip path starting with '-', k=v
    // outside ctl and unknown words are each rejected by name.
    const std::vector<Case> cases = {
        {{"ctl"}, "ctl 后面要跟命令名"},
        {{"--data-root"}, "--data-root 少了一个值"},
        {{"status", "--port"}, "--port 少了一个值"},
        {{"--adopt-legacy"}, "--adopt-legacy 少了一个值"},
        {{"--log"}, "--log 少了一个值"},
        {{"import-zip", "a.zip", "--db"}, "--db 少了一个值"},
        {{"--port", "65536"}, "端口不对:65536"},
        {{"--port", "12ab"}, "端口不对:12ab"},
        {{"--port", ""}, "端口不对:"},
        {{"--port", "-1"}, "端口不对:-1"},
        {{"--port", "+-1"}, "端口不对:+-1"},
        {{"--port", " 80"}, "端口不对: 80"},
        {{"--port", "x", "-h"}, "端口不对:x"},
        {{"ctl", "status", "foo"}, "不认识的参数:foo"},
        {{"import-zip", "a.zip", "b.zip", "--db", "x"}, "不认识的参数:b.zip"},
        {{"import-zip", "-a.zip"}, "不认识的参数:-a.zip"},
        {{"status", "k=v"}, "不认识的参数:k=v"},
        {{"serve2"}, "不认识的参数:serve2"},
        // a test's hold that is gone: no subcommand waits at a pipe
        {{"serve", "--hold-discard", "/tmp/pipe"}, "不认识的参数:--hold-discard"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorOf(c.args), c.message);
    }
}

TEST(Options, UsageText)
{
    // usage shows the data-root default it is given, shortened to start with ~ when it lies under
    // home.
    const std::string u = Options::usage(UserFolders::home() + "/.local/share/Cindervale");
    EXPECT_TRUE(
        u.starts_with("cindervale-receiver —— Cindervale 的接收服务\n\n子命令(不写就是 serve):\n"
                      "  serve                 前台跑服务\n"));
    EXPECT_NE(u.find("\n  ctl <命令> [k=v ...]  任意控制命令,"), std::string::npos);
    EXPECT_NE(u.find("\n  import-zip <zip> --db <库> [--with-routes]\n"
                     "                        离线把健康 App 的导出 zip 灌进一个库"),
              std::string::npos);
    EXPECT_NE(u.find("\n  --adopt-legacy <dir>  认领按人名分目录的老库:<dir>/<人名>/health.db\n"),
              std::string::npos);
    EXPECT_NE(u.find("\n  --data-root <dir>     名册与新建成员的库放哪\n"
                     "                        (默认 ~/.local/share/Cindervale)\n"),
              std::string::npos);
    EXPECT_TRUE(u.ends_with("\n  --verbose             连 debug 一起打"));
    EXPECT_NE(Options::usage("/srv/cv").find("(默认 /srv/cv)\n"), std::string::npos);
    // Without an argument the default is ControlProtocol::defaultDataRoot, shortened by
    // UserFolders::abbreviated.
    EXPECT_NE(Options::usage().find(
                  "(默认 " + UserFolders::abbreviated(ControlProtocol::defaultDataRoot()) + ")\n"),
              std::string::npos);
#ifndef __APPLE__
    // Neither macOS's service manager nor its picture viewer exist here.
    EXPECT_EQ(u.find("launchd"), std::string::npos);
    EXPECT_EQ(u.find("预览"), std::string::npos);
    // Off Apple the install and uninstall lines describe a systemd user service.
    EXPECT_NE(u.find("\n  install               装成 systemd 用户服务(登录即起、崩了拉起)\n"
                     "  uninstall             卸掉 systemd 用户服务\n"),
              std::string::npos);
#endif
}

TEST(OptionsDeathTest, HelpPrintsUsageAndExitsZeroBeforeLaterErrors)
{
    // -h prints usage and exits with status 0 before the invalid port after it is read; --help
    // after a subcommand does the same.
    EXPECT_EXIT(parse({"-h", "--port", "x"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(parse({"status", "--help"}), testing::ExitedWithCode(0), "");
}
