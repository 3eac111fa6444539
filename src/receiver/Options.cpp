/*
 * Turns the receiver's command line into an Options value and builds the usage text. The first
 * argument may name a subcommand, and "ctl" also takes the argument after it as its command name.
 * Every later argument is a flag, a "k=v" pair for ctl, or the one zip path for import-zip. A flag
 * that takes a value consumes the argument after it. Bad input throws ReceiverError, and "-h" or
 * "--help" prints the usage and exits with status 0. Help lines are padded to a 24-column help
 * column, and the platform's wording is picked at compile time.
 */
#include "receiver/Options.h"

#include "control/ControlProtocol.h"
#include "platform/Numbers.h"
#include "platform/ReceiverError.h"
#include "platform/UserFolders.h"
#include "receiver/HTTPServer.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace cindervale
{

namespace
{

// These names count only as the first argument. Anywhere else they are parsed as flags and
// rejected, so "--verbose serve" fails and "serve" is never taken as the command.
constexpr std::array<std::string_view, 7> subcommands = {"serve", "install", "uninstall", "status",
                                                         "ctl",   "events",  "import-zip"};

bool isSubcommand(const std::string &arg)
{
    for (auto s : subcommands) {
        if (arg == s)
            return true;
    }
    return false;
}

} // namespace

// The range check turns away anything a uint16_t cannot hold. "65536" gives nullopt and "8787"
// gives 8787. Zero passes here; PortFile refuses a recorded zero on its own.
std::optional<std::uint16_t> parsePortNumber(std::string_view text)
{
    auto value = parseInteger(text);
    if (!value || *value < 0 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

namespace
{

// The service manager and picture viewer people know on this platform.
#ifdef __APPLE__
constexpr std::string_view installHelp = "装成 launchd 常驻服务(登录即起、崩了拉起)";
constexpr std::string_view uninstallHelp = "卸掉 launchd 服务";
constexpr std::string_view openQRHelp = "同时用「预览」打开 PNG(终端太窄时用)";
#else
constexpr std::string_view installHelp = "装成 systemd 用户服务(登录即起、崩了拉起)";
constexpr std::string_view uninstallHelp = "卸掉 systemd 用户服务";
constexpr std::string_view openQRHelp = "同时用默认的看图程序打开 PNG(终端太窄时用)";
#endif

} // namespace

// Shows the default data root that ControlProtocol reports for this platform.
std::string Options::usage()
{
    return usage(ControlProtocol::defaultDataRoot());
}

std::string Options::usage(const std::string &defaultDataRoot)
{
    const std::string pad(24, ' ');
    // Pads two spaces plus the left text out to 24 characters. For "serve", that is 7 characters
    // and then 17 spaces. The count is in bytes, so only ASCII left texts line up, and every left
    // text here is at most 22 bytes.
    auto entry = [&](std::string_view left, std::string_view help) {
        std::string line = "  " + std::string(left);
        line += std::string(24 - line.size(), ' ');
        return line + std::string(help) + "\n";
    };
    std::string u;
    u += "cindervale-receiver —— Cindervale 的接收服务\n";
    u += "\n";
    u += "子命令(不写就是 serve):\n";
    u += entry("serve", "前台跑服务");
    u += entry("install", installHelp);
    u += entry("uninstall", uninstallHelp);
    u += entry("status", "问运行中的服务要状态");
    // its two Chinese characters are double-width, so two spaces line the help up on screen
    u += "  ctl <命令> [k=v ...]  任意控制命令,如 ctl member.rename id=p_xxxx name=妈妈\n";
    u += entry("events", "挂着看事件流(配对成功 / 收到数据 / 换码)");
    u += "  import-zip <zip> --db <库> [--with-routes]\n";
    // Continuation lines start with the same 24 blanks, so they sit under the help column.
    u += pad + "离线把健康 App 的导出 zip 灌进一个库(排查 / 对齐验证用)。\n";
    u += pad + "⚠️ 别对着服务正在写的库跑 —— 那个走 App "
               "里的「选择文件导入」\n";
    u += "\n";
    u += "参数:\n";
    u += entry("--data-root <dir>", "名册与新建成员的库放哪");
    u += pad + "(默认 " + UserFolders::abbreviated(defaultDataRoot) + ")\n";
    u += entry("--port <n>", "监听端口,被占用时自动往后找(默认 8787)");
    u += entry("--adopt-legacy <dir>", "认领按人名分目录的老库:<dir>/<人名>/health.db");
    u += entry("--show-qr", "启动时在终端打出配对二维码与 6 位码");
    u += entry("--open-qr", openQRHelp);
    u += entry("--no-ui", "不弹任何系统对话框(给自动化测试用)");
    u += entry("--log <path>", "日志文件(默认 <data-root>/receiver.log)");
    u += entry("--verbose", "连 debug 一起打");
    // Drops the trailing newline of the last entry.
    u.pop_back();
    return u;
}

Options Options::parse(const std::vector<std::string> &arguments, std::string defaultDataRoot)
{
    Options o;
    o.dataRoot = defaultDataRoot;
    size_t i = 0;
    // Without a recognised first argument, the command stays "serve" and parsing starts at index
    // 0.
    if (!arguments.empty() && isSubcommand(arguments[0])) {
        o.command = arguments[0];
        i = 1;
        if (o.command == "ctl") {
            if (arguments.size() < 2)
                throw ReceiverError("ctl 后面要跟命令名");
            // The ctl command name is taken as given, even if it begins with "-".
            o.ctlCommand = arguments[1];
            i = 2;
        }
    }

    for (; i < arguments.size(); ++i) {
        const std::string &arg = arguments[i];
        // Advances i onto the value, so the loop's own ++i then moves past it. "--port" as the
        // last argument throws, naming the flag.
        auto value = [&]() -> const std::string & {
            if (i + 1 >= arguments.size())
                throw ReceiverError(arg + " 少了一个值");
            return arguments[++i];
        };
        if (arg == "--data-root") {
            o.dataRoot = value();
        } else if (arg == "--port") {
            const std::string &text = value();
            auto port = parsePortNumber(text);
            if (!port)
                throw ReceiverError("端口不对:" + text);
            o.port = *port;
            // PortFile::preferredPort returns this port as it stands and ignores the recorded one.
            o.portExplicit = true;
        } else if (arg == "--adopt-legacy") {
            o.adoptLegacy = value();
        } else if (arg == "--log") {
            o.logPath = value();
        } else if (arg == "--show-qr") {
            o.showQR = true;
        } else if (arg == "--open-qr") {
            // "--open-qr" implies "--show-qr".
            o.showQR = true;
            o.openQR = true;
        } else if (arg == "--no-ui") {
            o.allowUI = false;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--db") {
            o.dbPath = value();
        } else if (arg == "--with-routes") {
            o.withRoutes = true;
        } else if (arg == "--http-limits") {
            // The text is stored as given. The HTTPLimits::parse call here keeps no result.
            o.httpLimits = value();
            HTTPLimits::parse(*o.httpLimits);
        } else if (arg == "-h" || arg == "--help") {
            // Help is handled in order, so a bad argument before it throws first. Arguments after
            // it are never looked at.
            std::fputs((usage(defaultDataRoot) + "\n").c_str(), stdout);
            std::fflush(stdout);
            std::exit(0);
        } else if (o.command == "ctl" && arg.find('=') != std::string::npos) {
            // Splits at the first '=', so "name=a=b" stores key "name" with value "a=b". A
            // repeated key keeps the last value.
            const size_t eq = arg.find('=');
            o.ctlArgs[arg.substr(0, eq)] = arg.substr(eq + 1);
        } else if (o.command == "import-zip" && !o.zipPath && !arg.starts_with("-")) {
            o.zipPath = arg;
        } else {
            throw ReceiverError("不认识的参数:" + arg);
        }
    }
    return o;
}

} // namespace cindervale
