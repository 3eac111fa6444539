/*
 * Checks the text of the login-service files the receiver writes: a launchd property list and a
 * systemd user unit. Both are built from a program path, a data root and a log path. Each test
 * compares the generated text line by line with an expected copy. It then hands the text to an
 * outside reader (Python's plistlib, systemd-analyze) to show that awkward paths come back
 * unchanged. The systemd quoting helpers are tested as a pair: whatever systemdQuote writes,
 * systemdWords must split back into the one original argument.
 */
#include "control/LaunchAgentFiles.h"

#include "ScopedEnv.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "platform/ReceiverError.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace cindervale;
namespace stdfs = std::filesystem;

namespace
{

// A data root with a space, an ampersand, angle brackets and double quotes, so both XML escaping
// in the plist and quoting in the systemd unit get exercised.
const std::string markupRoot = "/Users/ann/Health & <Data> \"x\"";

// Splits at '\n' with getline, so a trailing newline gives no empty last element; the tests check
// the final newline separately.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(LaunchAgentFiles, PlistLinesForARootWithSpacesAndMarkup)
{
    const std::string text = LaunchAgent::plist("/Applications/A&B/cindervale-receiver", markupRoot,
                                                "/Users/ann/Library/Logs/cindervale-receiver.log");
    // Inside <string> elements '&', '<' and '>' become entities, while double quotes stay literal
    // because they are element text, not attribute values.
    const std::vector<std::string> expected = {
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
        R"(<plist version="1.0">)",
        "<dict>",
        "    <key>Label</key>",
        "    <string>com.orvanta.cindervale.receiver</string>",
        "",
        "    <key>ProgramArguments</key>",
        "    <array>",
        "        <string>/Applications/A&amp;B/cindervale-receiver</string>",
        "        <string>serve</string>",
        "        <string>--data-root</string>",
        "        <string>/Users/ann/Health &amp; &lt;Data&gt; \"x\"</string>",
        "    </array>",
        "",
        "    <key>RunAtLoad</key>",
        "    <true/>",
        "",
        "    <!-- 🔴 只在**异常**退出时拉起(SuccessfulExit=false)。",
        "         写成 KeepAlive=true 会有一个具体的死循环:App 自己已经拉起了一份",
        "         接收服务时,launchd 这一份发现控制通道被占、干净退出(0),",
        "         然后每 10 秒被拉起一次、再退出 —— 日志被刷爆,而且用户完全看不出",
        "         为什么。崩溃(非 0 退出)仍然照样拉起,这才是 KeepAlive 要管的事。",
        "         ThrottleInterval 控制重试节奏:数据目录不可用时进程会立刻退出,",
        "         10 秒一次的重试既不刷爆日志,也不让用户等太久。 -->",
        "    <key>KeepAlive</key>",
        "    <dict>",
        "        <key>SuccessfulExit</key>",
        "        <false/>",
        "    </dict>",
        "    <key>ThrottleInterval</key>",
        "    <integer>10</integer>",
        "",
        "    <!-- 只在登录会话里跑:配对确认框要能弹在屏幕上 -->",
        "    <key>LimitLoadToSessionType</key>",
        "    <string>Aqua</string>",
        "",
        "    <key>StandardOutPath</key>",
        "    <string>/Users/ann/Library/Logs/cindervale-receiver.log</string>",
        "    <key>StandardErrorPath</key>",
        "    <string>/Users/ann/Library/Logs/cindervale-receiver.log</string>",
        "</dict>",
        "</plist>",
    };
    EXPECT_EQ(lines(text), expected);
    // lines() drops the final newline, so this separately checks that the file ends with one after
    // </plist>.
    EXPECT_TRUE(text.ends_with("</plist>\n"));

    // A property-list reader gets the arguments back exactly.
    const test::ProcessResult read = test::runProcess(
        {"python3", "-c",
         "import plistlib,sys,json; p=plistlib.loads(sys.stdin.buffer.read()); "
         "print(json.dumps([p['ProgramArguments'], p['KeepAlive'], p['StandardOutPath']]))"},
        text);
    // A non-zero exit means plistlib rejected the document, and its stderr carries the reason.
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(nlohmann::json::parse(read.out),
              (nlohmann::json{
                  {"/Applications/A&B/cindervale-receiver", "serve", "--data-root", markupRoot},
                  {{"SuccessfulExit", false}},
                  "/Users/ann/Library/Logs/cindervale-receiver.log"}));
}

TEST(LaunchAgentFiles, SystemdQuotingGivesEveryArgumentBackUnchanged)
{
    // Arguments that touch each systemd hazard: '%' specifiers, '$' expansion, backslashes, both
    // quote kinds, a lone semicolon, control bytes, an embedded newline, invalid UTF-8, the empty
    // string and a leading dash.
    const std::vector<std::string> arguments = {
        "plain",      "two words", "%h %%", "$HOME ${HOME} $$", "back\\slash\\",
        "\"quoted\"", "'single'",  ";",     "tab\tline\nend",   "\x01\x1f\x7f",
        "家里的 Mac", "\xff\xfe",  "",      markupRoot,         "-starts-with-dash",
    };
    for (const std::string &argument : arguments) {
        SCOPED_TRACE(argument);
        const std::string quoted = LaunchAgent::systemdQuote(argument);
        // A unit line cannot hold a raw newline, so the quoted form must escape any newline in the
        // argument.
        EXPECT_EQ(quoted.find('\n'), std::string::npos);
        // Every argument must split back to a vector of exactly one element, which also proves the
        // empty string survives as a word instead of vanishing.
        EXPECT_EQ(LaunchAgent::systemdWords(quoted), std::vector<std::string>{argument});
    }
    // Worked example: '%' doubles to '%%', '$' doubles to '$$', and '"' and '\' each get a
    // backslash, all inside one pair of double quotes.
    EXPECT_EQ(LaunchAgent::systemdQuote("a%b$c\"d\\e"), R"("a%%b$$c\"d\\e")");
    // Splitting follows shell-like rules: runs of spaces separate words, single quotes group, a
    // backslash escapes a space, and a quoted part followed by bare text ("e"f) joins into one
    // word.
    EXPECT_EQ(LaunchAgent::systemdWords(R"(/bin/x  'a b' c\ d "e"f)"),
              (std::vector<std::string>{"/bin/x", "a b", "c d", "ef"}));
    // An unclosed quote, or an unknown escape such as \q, makes the whole line unreadable: the
    // result is nullopt, not a partial split.
    EXPECT_EQ(LaunchAgent::systemdWords(R"("open)"), std::nullopt);
    EXPECT_EQ(LaunchAgent::systemdWords(R"(bad\q)"), std::nullopt);
}

TEST(LaunchAgentFiles, SystemdUnitForARootWithSpacesAndMarkup)
{
    test::TempDir dir;
    // A real executable, so that systemd's own check can look at it.
    const stdfs::path program = dir / "Cindervale & co" / "cindervale-receiver";
    stdfs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    // owner_all replaces every permission bit with read, write and execute for the owner, enough
    // for systemd-analyze to accept the file as an executable.
    stdfs::permissions(program, stdfs::perms::owner_all);
    // Adds '%', '$', a backslash and both quote kinds to the markup characters, each needing its
    // own systemd escaping.
    const std::string root = "/home/ann/My Data & <x> 100% $HOME \\ \"q\" 'n'";
    // The log folder name holds '%', which must be doubled in StandardOutput= but not quoted,
    // because append: takes the rest of the line as the path.
    const std::string log = (dir / "state 50%" / "cindervale-receiver.log").string();

    const std::string unit = LaunchAgent::systemdUnit(program.string(), root, log);
    // Builds the expected log value by doubling every '%'; for example "state 50%" becomes "state
    // 50%%".
    std::string logInUnit;
    for (char c : log)
        logInUnit += c == '%' ? std::string("%%") : std::string(1, c);
    const std::vector<std::string> expected = {
        "[Unit]",
        "Description=Cindervale 接收服务",
        "# 崩了就一直拉起,不设次数上限",
        "StartLimitIntervalSec=0",
        "",
        "[Service]",
        "Type=exec",
        "ExecStart=" + LaunchAgent::systemdQuote(program.string()) + " serve --data-root " +
            R"("/home/ann/My Data & <x> 100%% $$HOME \\ \"q\" 'n'")",
        "# 只在异常退出时拉起:发现另一份接收服务已在跑时,这一份干净退出(0),",
        "# 不该每 10 秒被拉起一次、再退出。崩溃(非 0 退出)照样拉起。",
        "Restart=on-failure",
        "RestartSec=10",
        "StandardOutput=append:" + logInUnit,
        "StandardError=append:" + logInUnit,
        "",
        "[Install]",
        "WantedBy=default.target",
    };
    EXPECT_EQ(lines(unit), expected);
    // unitExecutable must undo the quoting and read the program path back out of the generated
    // ExecStart line.
    EXPECT_EQ(LaunchAgent::unitExecutable(unit), program.string());

    // The systemd-analyze check is skipped, not failed, on machines without it.
    const test::ProcessResult which = test::runProcess({"sh", "-c", "command -v systemd-analyze"});
    if (which.exitCode != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    // A user instance is not needed to check a unit; a runtime folder is.
    stdfs::create_directories(dir / "runtime");
    // The name must end in .service for systemd-analyze to treat the file as a service unit.
    const stdfs::path unitFile = dir / "com.orvanta.cindervale.receiver.service";
    // A data root with a tab, a newline, control bytes, invalid UTF-8, plain and escaped
    // semicolons, a ${} expansion, a specifier and a trailing backslash, to show that quoting
    // keeps systemd's own parser quiet.
    const std::string awkward = "tab\tnew\nline \x01\x7f \xff ; \\; ${X} %h end\\";
    for (const std::string &text :
         {unit, LaunchAgent::systemdUnit(program.string(), awkward, log)}) {
        // trunc rewrites the same file for each unit, so the second check never sees leftovers of
        // the first.
        std::ofstream(unitFile, std::ios::trunc) << text;
        const test::ProcessResult verified =
            test::runProcess({"env", "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                              "systemd-analyze", "verify", "--user", unitFile.string()});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
        // Any warning on stderr also fails the test, not only a non-zero exit.
        EXPECT_EQ(verified.err, "") << text;
    }
}

TEST(LaunchAgentFiles, UnitExecutableReadsTheServiceCommand)
{
    struct Case
    {
        std::string unit;
        std::optional<std::string> executable;
    };
    // Cases: a quoted path with a space; leading blanks plus the '-' prefix; a later ExecStart
    // overriding an earlier one; ExecStart outside [Service]; an unclosed quote; an empty value;
    // an empty unit.
    const std::vector<Case> cases = {
        {"[Service]\nExecStart=\"/a b/r\" serve\n", "/a b/r"},
        {"[Service]\n  ExecStart=-/usr/bin/r x\n", "/usr/bin/r"},
        {"[Service]\nExecStart=/old\nExecStart=/new\n", "/new"},
        {"[Install]\nExecStart=/not/a/service\n", std::nullopt},
        {"[Service]\nExecStart=\"/unbalanced\n", std::nullopt},
        {"[Service]\nExecStart=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(LaunchAgent::unitExecutable(c.unit), c.executable);
    }
}

TEST(LaunchAgentFiles, PlacesFollowTheHomeAndXdgFolders)
{
    test::ScopedEnv home("HOME", "/home/ann");
    // ScopedEnv with nullopt unsets the variable for this scope, so the unit path falls back to
    // ~/.config, while the set XDG_STATE_HOME moves the service log.
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv state("XDG_STATE_HOME", "/var/state/ann");
    EXPECT_EQ(LaunchAgent::plistPath(),
              "/home/ann/Library/LaunchAgents/com.orvanta.cindervale.receiver.plist");
    // legacyLabels[0] gives the plist path under an older label, so callers can find and remove a
    // file written under it.
    EXPECT_EQ(LaunchAgent::plistPath(LaunchAgent::legacyLabels[0]),
              "/home/ann/Library/LaunchAgents/com.orvanta.tallowby.receiver.plist");
    // The launchd log stays under ~/Library/Logs whatever XDG_STATE_HOME says.
    EXPECT_EQ(LaunchAgent::launchdOutputPath(), "/home/ann/Library/Logs/cindervale-receiver.log");
    EXPECT_EQ(LaunchAgent::unitPath(),
              "/home/ann/.config/systemd/user/com.orvanta.cindervale.receiver.service");
    EXPECT_EQ(LaunchAgent::serviceLogPath(), "/var/state/ann/cindervale-receiver.log");

    // A newline would split the StandardOutput line, and a trailing space cannot survive the
    // unquoted append: value, so systemdUnit throws ReceiverError for both.
    for (const std::string bad : {"/log\nfile", "/log "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LaunchAgent::systemdUnit("/bin/r", "/d", bad), ReceiverError);
    }
}
