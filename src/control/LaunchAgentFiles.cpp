/*
 * Builds the launchd property list and the systemd user unit that start the receiver at login, and
 * reads a unit's command line back to find its program. Values go into the plist XML-escaped and
 * into the unit's ExecStart= through systemdQuote. systemdWords undoes that quoting the way
 * systemd splits a command line, so unitExecutable recovers the executable that systemdUnit wrote.
 * The path helpers only compose locations under the user's home, config and state folders, and
 * touch no files.
 */
#include "control/LaunchAgentFiles.h"

#include "platform/ReceiverError.h"
#include "platform/UserFolders.h"
#include "platform/Utf8Text.h"

#include <cstdio>
#include <filesystem>

namespace cindervale::LaunchAgent
{

namespace
{

namespace stdfs = std::filesystem;

// Escapes one character at a time, so the & of an emitted "&lt;" is never escaped again: "a<b&c"
// gives "a&lt;b&amp;c". Quotes are left as they are, since the results only go between tags.
std::string xmlEscaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Five bytes hold the backslash, the x, two hex digits and the terminator: 0x1b becomes the four
// characters \x1b.
std::string hexEscape(unsigned char c)
{
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    return buf;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One backslash escape of a command line, from just after the backslash; false when unknown.
bool unescapeOne(std::string_view text, size_t &i, std::string &out)
{
    if (i >= text.size())
        return false;
    // On return, i stands just past the escape: one character, or x plus two digits.
    const char c = text[i++];
    switch (c) {
    case '\\':
    case '"':
    case '\'':
    case ' ':
    case ';':
        out += c;
        return true;
    case 'n':
        out += '\n';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 'x': {
        if (i + 2 > text.size())
            return false;
        const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        // \x00 is refused, so a decoded word never holds a zero byte. Hex digits of either case
        // are accepted.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        return true;
    }
    default:
        return false;
    }
}

// Collapses each doubled mark into one, scanning left to right. "%%d" gives "%d", and "%%%" gives
// "%%" because the third mark has no partner.
std::string replaceDoubled(std::string_view text, char mark)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == mark && i + 1 < text.size() && text[i + 1] == mark)
            ++i;
    }
    return out;
}

} // namespace

std::string launchAgentsFolder()
{
    return (stdfs::path(UserFolders::home()) / "Library/LaunchAgents").string();
}

std::string plistPath(std::string_view agentLabel)
{
    return launchAgentsFolder() + "/" + std::string(agentLabel) + ".plist";
}

std::string launchdOutputPath()
{
    return (stdfs::path(UserFolders::home()) / "Library/Logs/cindervale-receiver.log").string();
}

std::string unitFolder()
{
    return (stdfs::path(UserFolders::configHome()) / "systemd/user").string();
}

std::string unitName(std::string_view agentLabel)
{
    return std::string(agentLabel) + ".service";
}

std::string unitPath(std::string_view agentLabel)
{
    return unitFolder() + "/" + unitName(agentLabel);
}

std::string serviceLogPath()
{
    return (stdfs::path(UserFolders::stateHome()) / "cindervale-receiver.log").string();
}

std::string plist(const std::string &executable, const std::string &dataRoot,
                  const std::string &outputPath)
{
    const std::string output = xmlEscaped(outputPath);
    std::string p;
    p += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    p += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    p += "<plist version=\"1.0\">\n";
    p += "<dict>\n";
    p += "    <key>Label</key>\n";
    p += "    <string>" + std::string(label) + "</string>\n";
    p += "\n";
    p += "    <key>ProgramArguments</key>\n";
    p += "    <array>\n";
    p += "        <string>" + xmlEscaped(executable) + "</string>\n";
    p += "        <string>serve</string>\n";
    p += "        <string>--data-root</string>\n";
    p += "        <string>" + xmlEscaped(dataRoot) + "</string>\n";
    p += "    </array>\n";
    p += "\n";
    p += "    <key>RunAtLoad</key>\n";
    p += "    <true/>\n";
    p += "\n";
    // These lines go into the plist as an XML comment for whoever reads the installed file. They
    // change nothing that launchd does.
    p += "    <!-- 🔴 只在**异常**退出时拉起(SuccessfulExit=false)。\n";
    p += "         写成 KeepAlive=true 会有一个具体的死循环:App 自己已经拉起了一份\n";
    p += "         接收服务时,launchd 这一份发现控制通道被占、干净退出(0),\n";
    p += "         然后每 10 秒被拉起一次、再退出 —— 日志被刷爆,而且用户完全看不出\n";
    p += "         为什么。崩溃(非 0 退出)仍然照样拉起,这才是 KeepAlive 要管的事。\n";
    p += "         ThrottleInterval 控制重试节奏:数据目录不可用时进程会立刻退出,\n";
    p += "         10 秒一次的重试既不刷爆日志,也不让用户等太久。 -->\n";
    p += "    <key>KeepAlive</key>\n";
    p += "    <dict>\n";
    p += "        <key>SuccessfulExit</key>\n";
    p += "        <false/>\n";
    p += "    </dict>\n";
    p += "    <key>ThrottleInterval</key>\n";
    p += "    <integer>10</integer>\n";
    p += "\n";
    p += "    <!-- 只在登录会话里跑:配对确认框要能弹在屏幕上 -->\n";
    p += "    <key>LimitLoadToSessionType</key>\n";
    p += "    <string>Aqua</string>\n";
    p += "\n";
    p += "    <key>StandardOutPath</key>\n";
    p += "    <string>" + output + "</string>\n";
    p += "    <key>StandardErrorPath</key>\n";
    p += "    <string>" + output + "</string>\n";
    p += "</dict>\n";
    p += "</plist>\n";
    return p;
}

std::string systemdQuote(std::string_view argument)
{
    // Bytes that are not UTF-8 go in as escapes too: systemd reads unit files as UTF-8.
    const bool rawBytes = !utf8::valid(argument);
    // rawBytes is decided for the whole argument. If any part is not valid UTF-8, every byte ≥
    // 0x80 is hex-escaped; otherwise multibyte characters pass through unchanged.
    std::string out = "\"";
    for (char ch : argument) {
        const auto c = static_cast<unsigned char>(ch);
        // Backslash and double quote get a backslash, and the other cases become escapes that
        // systemdWords reverses. "a b$" is written as "a b$$", quotes included, and "50%" as
        // "50%%".
        if (ch == '\\' || ch == '"')
            out += {'\\', ch};
        else if (ch == '%')
            out += "%%"; // specifiers are expanded even inside quotes
        else if (ch == '$')
            out += "$$"; // environment variables likewise
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\t')
            out += "\\t";
        else if (isControl(c) || (rawBytes && c >= 0x80))
            out += hexEscape(c);
        else
            out += ch;
    }
    return out + "\"";
}

std::string systemdUnit(const std::string &executable, const std::string &dataRoot,
                        const std::string &logPath)
{
    // A path after "append:" is taken literally up to the line's end; only "%" needs doubling.
    for (char c : logPath)
        if (isControl(static_cast<unsigned char>(c)))
            throw ReceiverError("日志路径里有控制字符,写不进 systemd 单元:" + logPath);
    // Line feed and carriage return were already refused as control characters. This check catches
    // an empty path, a trailing space or tab, and bytes that are not UTF-8.
    if (logPath.empty() || isBlank(logPath.back()) || !utf8::valid(logPath))
        throw ReceiverError("日志路径写不进 systemd 单元:" + logPath);
    // Only % is doubled: /tmp/a%b.log is written as append:/tmp/a%%b.log.
    std::string log;
    for (char c : logPath)
        log += c == '%' ? std::string("%%") : std::string(1, c);

    std::string u;
    u += "[Unit]\n";
    u += "Description=Cindervale 接收服务\n";
    u += "# 崩了就一直拉起,不设次数上限\n";
    // Zero turns off systemd's start rate limit, so Restart= keeps restarting however often the
    // service fails.
    u += "StartLimitIntervalSec=0\n";
    u += "\n";
    u += "[Service]\n";
    u += "Type=exec\n";
    u += "ExecStart=" + systemdQuote(executable) + " serve --data-root " + systemdQuote(dataRoot) +
         "\n";
    u += "# 只在异常退出时拉起:发现另一份接收服务已在跑时,这一份干净退出(0),\n";
    u += "# 不该每 10 秒被拉起一次、再退出。崩溃(非 0 退出)照样拉起。\n";
    // Restart=on-failure and RestartSec=10 match the plist's SuccessfulExit=false and
    // ThrottleInterval of 10.
    u += "Restart=on-failure\n";
    u += "RestartSec=10\n";
    u += "StandardOutput=append:" + log + "\n";
    u += "StandardError=append:" + log + "\n";
    u += "\n";
    u += "[Install]\n";
    u += "WantedBy=default.target\n";
    return u;
}

std::optional<std::vector<std::string>> systemdWords(std::string_view commandLine)
{
    // Doubled % is collapsed over the whole line before splitting. Doubled $ is collapsed only
    // within each finished word, after its quotes and escapes are gone.
    const std::string line = replaceDoubled(commandLine, '%');
    std::vector<std::string> words;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        // quote holds the open quote character, or 0 when none is open. Quotes may open and close
        // mid-word, so a"b c"d is the single word ab cd.
        char quote = 0;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (quote && c == quote) {
                quote = 0;
            } else if (!quote && (c == '"' || c == '\'')) {
                quote = c;
            } else if (!quote && isBlank(c)) {
                break;
            } else if (c == '\\') {
                // unescapeOne leaves i just past the escape, and stepping back one lets the loop's
                // ++i land on the next unread character. A lone backslash at the end fails here.
                ++i;
                if (!unescapeOne(line, i, word))
                    return std::nullopt;
                --i;
            } else {
                word += c;
            }
        }
        if (quote)
            return std::nullopt;
        // Round trip: the quoted "a b$$" keeps its space inside the quotes, and the collapse gives
        // back a b$.
        words.push_back(replaceDoubled(word, '$'));
    }
    return words;
}

std::optional<std::string> unitExecutable(std::string_view unitText)
{
    std::optional<std::string> command;
    bool inService = false;
    size_t pos = 0;
    while (pos < unitText.size()) {
        size_t end = unitText.find('\n', pos);
        if (end == std::string_view::npos)
            end = unitText.size();
        std::string_view line = utf8::trimWhitespace(unitText.substr(pos, end - pos));
        pos = end + 1;
        // Any section header resets inService, so an ExecStart= in another section is ignored.
        if (line.starts_with('['))
            inService = line == "[Service]";
        else if (inService && line.starts_with("ExecStart="))
            command = std::string(line.substr(10)); // a later line replaces an earlier one
    }
    if (!command)
        return std::nullopt;
    // Prefixes such as "-" or "@" change how systemd runs the program, not which one.
    const size_t start = command->find_first_not_of("-@:+!");
    // When the command holds only prefix characters, start is npos and min clamps it to the end.
    // That yields no words, so the result is nullopt. ExecStart=-"/opt/r" serve gives /opt/r.
    auto words = systemdWords(std::string_view(*command).substr(std::min(start, command->size())));
    if (!words || words->empty())
        return std::nullopt;
    return words->front();
}

} // namespace cindervale::LaunchAgent
