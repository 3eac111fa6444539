/*
 * Installs, removes and queries the receiver's per-user login service. Each public function first
 * checks whether launchctl is executable. If it is, they work with a property list and launchctl
 * bootstrap and bootout in the gui/<uid> domain; if not, with a systemd user unit driven through
 * systemctl --user. Every tool runs through runTool, which captures output and errors under a
 * 60-second limit and turns a start failure or timeout into status -1. install writes the file
 * first, then clears legacy agents, then (re)starts the service; uninstall stops the service
 * before deleting files.
 */
#include "receiver/LaunchAgent.h"

#include "platform/Fs.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cindervale::LaunchAgent
{

namespace
{

namespace stdfs = std::filesystem;

// A service manager that hangs must not hang `install` or the app that runs it.
constexpr auto toolTimeout = std::chrono::seconds(60);

// status is -1 when the program did not start or timed out, and output then holds a message that
// says which.
struct ToolAnswer
{
    int status = -1;
    std::string output;
};

ToolAnswer runTool(const std::string &program, const std::vector<std::string> &args)
{
    const process::Result r =
        process::run(program, args, toolTimeout, process::Capture::outputAndErrors);
    if (!r.started)
        return {-1, "启动不了 " + program};
    if (r.timedOut)
        return {-1, program + " 超过 60 秒没有结束"};
    // Output that is not valid UTF-8 becomes empty, so error messages built from it stay valid
    // text.
    return {r.exitCode, utf8::valid(r.output) ? r.output : std::string()};
}

// symlink_status makes a dangling link count as existing, so it still gets removed. A status error
// counts as absent.
bool exists(const std::string &path)
{
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(path, ec));
}

// A missing file is no error for std::filesystem::remove, but any other failure throws.
void removeFile(const std::string &path)
{
    std::error_code ec;
    stdfs::remove(path, ec);
    if (ec)
        throw ReceiverError("删除 " + path + " 失败:" + ec.message());
}

// A path with its symbolic links resolved, as far as it exists.
std::string resolved(const std::string &path)
{
    std::error_code ec;
    // weakly_canonical resolves as much of the path as exists. On any error the path comes back
    // exactly as given.
    stdfs::path p = stdfs::weakly_canonical(stdfs::absolute(path, ec), ec);
    return ec ? path : p.string();
}

// For the hint on how to run the receiver by hand: quoted for a POSIX shell where needed.
std::string shellWord(const std::string &word)
{
    // A word made only of these characters stays bare. Anything else, including the empty word, is
    // single-quoted with each ' written as '\'': it's becomes 'it'\''s'.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789/._-+=:,@") == std::string::npos)
        return word;
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ---- launchd

bool useLaunchd(const Tools &tools)
{
    // The presence of launchctl alone selects launchd for every operation in this namespace.
    return process::isExecutable(tools.launchctl);
}

std::string guiDomain()
{
    return "gui/" + std::to_string(::getuid());
}

std::string serviceTarget(std::string_view agentLabel)
{
    return guiDomain() + "/" + std::string(agentLabel);
}

bool launchdLoaded(const Tools &tools, std::string_view agentLabel)
{
    // Exit status 0 of launchctl print counts as loaded. A launchctl that cannot run gives -1, and
    // so false.
    return runTool(tools.launchctl, {"print", serviceTarget(agentLabel)}).status == 0;
}

// ---- systemd

// The systemctl to run; none when there is none.
std::optional<std::string> systemctlProgram(const Tools &tools)
{
    if (tools.systemctl.find('/') != std::string::npos)
        return process::isExecutable(tools.systemctl) ? std::optional(tools.systemctl)
                                                      : std::nullopt;
    return process::findOnPath(tools.systemctl);
}

ToolAnswer systemctl(const std::string &program, std::vector<std::string> args)
{
    // "--user" is put first, so args.front() in systemctlOrThrow is the verb without it.
    args.insert(args.begin(), "--user");
    return runTool(program, args);
}

void systemctlOrThrow(const std::string &program, const std::vector<std::string> &args)
{
    const ToolAnswer answer = systemctl(program, args);
    if (answer.status != 0)
        throw ReceiverError("systemctl --user " + args.front() + " 失败(" +
                            std::to_string(answer.status) + "):" + answer.output);
}

bool unitLoaded(const std::string &program, std::string_view agentLabel)
{
    const ToolAnswer answer =
        systemctl(program, {"show", "--property=LoadState", "--value", unitName(agentLabel)});
    // LoadState must be exactly "loaded" after trimming. Any other state or a failed call gives
    // false.
    return answer.status == 0 && utf8::trimWhitespace(answer.output) == "loaded";
}

// Best effort: the results of disable and remove are ignored, and without systemctl the files are
// still deleted.
void removeLegacyUnits(const std::optional<std::string> &program)
{
    for (std::string_view legacy : legacyLabels) {
        const std::string path = unitPath(legacy);
        if (!exists(path))
            continue;
        if (program)
            systemctl(*program, {"disable", "--now", unitName(legacy)});
        std::error_code ignored;
        stdfs::remove(path, ignored);
    }
}

Installed installUnit(const std::string &executable, const std::string &dataRoot,
                      const Tools &tools)
{
    // The hint for running the receiver by hand is added to both errors that mean no service can
    // be installed.
    const std::string byHand =
        "可以直接在前台跑:" + shellWord(executable) + " serve --data-root " + shellWord(dataRoot);
    const std::optional<std::string> program = systemctlProgram(tools);
    if (!program)
        throw ReceiverError("这台电脑上找不到 systemctl,装不成登录即起的服务。" + byHand);
    // Without a user instance (a container, a session without systemd) nothing could start it.
    const ToolAnswer probe = systemctl(*program, {"show-environment"});
    if (probe.status != 0)
        throw ReceiverError("没有可用的 systemd 用户实例(systemctl --user 连不上:" +
                            std::string(utf8::trimWhitespace(probe.output)) + "),装不成服务。" +
                            byHand);

    const std::string log = serviceLogPath();
    const std::string unit = systemdUnit(executable, dataRoot, log);
    const std::string path = unitPath();
    fs::ensureDirectory(unitFolder());
    fs::ensureDirectory(stdfs::path(log).parent_path());
    // The unit file is written before legacy units are removed and before daemon-reload, so the
    // reload sees the new file. enable and restart then each throw on failure, leaving the written
    // file in place.
    fs::writeFileAtomic(path, unit);
    removeLegacyUnits(program);
    systemctlOrThrow(*program, {"daemon-reload"});
    systemctlOrThrow(*program, {"enable", unitName()});
    // A running receiver is replaced by the new program, as the launchd agent's reload does.
    systemctlOrThrow(*program, {"restart", unitName()});
    return {path, log};
}

void uninstallUnit(const Tools &tools)
{
    const std::optional<std::string> program = systemctlProgram(tools);
    // Only a loaded unit is disabled. If that throws, the unit file is not removed.
    if (program && unitLoaded(*program, label))
        systemctlOrThrow(*program, {"disable", "--now", unitName()});
    const std::string path = unitPath();
    if (exists(path))
        removeFile(path);
    removeLegacyUnits(program);
    if (program)
        systemctl(*program, {"daemon-reload"}); // forget the removed units; best effort
}

} // namespace

bool isLoaded(const Tools &tools)
{
    if (useLaunchd(tools))
        return launchdLoaded(tools, label);
    const auto program = systemctlProgram(tools);
    return program && unitLoaded(*program, label);
}

// Without launchctl, the systemd legacy path is taken even when no systemctl exists.
void removeLegacy(const Tools &tools)
{
    if (!useLaunchd(tools)) {
        removeLegacyUnits(systemctlProgram(tools));
        return;
    }
    for (std::string_view legacy : legacyLabels) {
        const std::string path = plistPath(legacy);
        if (!exists(path))
            continue;
        // The bootout result is ignored; the plist is deleted either way.
        runTool(tools.launchctl, {"bootout", serviceTarget(legacy)});
        std::error_code ignored;
        stdfs::remove(path, ignored);
    }
}

Installed install(const std::string &executable, const std::string &dataRoot, const Tools &tools)
{
    // Links are resolved before the check, so the agent records and tests the real file.
    const std::string program = resolved(executable);
    if (!process::isExecutable(program))
        throw ReceiverError("可执行文件不存在或不可执行:" + program);
    if (!useLaunchd(tools))
        return installUnit(program, dataRoot, tools);

    const std::string path = plistPath();
    fs::ensureDirectory(launchAgentsFolder());
    // The plist is written before the old agent is booted out, so the bootstrap below loads the
    // new contents.
    fs::writeFileAtomic(path, plist(program, dataRoot, launchdOutputPath()));
    removeLegacy(tools);
    // A loaded agent is booted out first, ignoring the result, so the bootstrap that follows
    // starts the new program.
    if (launchdLoaded(tools, label))
        runTool(tools.launchctl, {"bootout", serviceTarget(label)});
    const ToolAnswer answer = runTool(tools.launchctl, {"bootstrap", guiDomain(), path});
    if (answer.status != 0)
        throw ReceiverError("launchctl bootstrap 失败(" + std::to_string(answer.status) +
                            "):" + answer.output);
    return {path, launchdOutputPath()};
}

void uninstall(const Tools &tools)
{
    if (!useLaunchd(tools)) {
        uninstallUnit(tools);
        return;
    }
    if (launchdLoaded(tools, label)) {
        const ToolAnswer answer = runTool(tools.launchctl, {"bootout", serviceTarget(label)});
        // A failed bootout throws before the plist and legacy agents are touched.
        if (answer.status != 0)
            throw ReceiverError("launchctl bootout 失败(" + std::to_string(answer.status) +
                                "):" + answer.output);
    }
    const std::string path = plistPath();
    if (exists(path))
        removeFile(path);
    removeLegacy(tools);
}

} // namespace cindervale::LaunchAgent
