/*
 * Carries out the uninstall in order and collects every failure as a text instead of stopping: the
 * receiver's own "uninstall" runs through runTool, any receiver still listening on the data root's
 * control socket is stopped, then the data root or its "bin" is removed and the outcome logged. A
 * listener is found by connecting to the socket and reading the peer's process id, checked by the
 * program name behind /proc/<pid>/exe before any signal, and its end is awaited by polling its
 * /proc stat.
 */
#include "app/core/Uninstaller.h"

#include "app/core/AppTexts.h"
#include "app/core/BootLog.h"
#include "app/core/HelperInstall.h"
#include "control/ControlProtocol.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Text.h"

#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace cindervale::Uninstaller
{

namespace
{

namespace stdfs = std::filesystem;

// The process listening on a Unix socket: its credentials are kept from the moment it listened.
std::optional<pid_t> listenerOf(const std::string &socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size and needs room for the terminating NUL, which the copy of size + 1
    // bytes brings along.
    if (socketPath.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // SOCK_CLOEXEC keeps this descriptor out of programs started by exec while it is open.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return std::nullopt;
    // A frozen receiver whose backlog is full would keep the connect waiting without end.
    const timeval wait{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the credentials of the listening process; a pid of 0 or less counts as no
    // listener.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        credentials.pid <= 0)
        return std::nullopt;
    return credentials.pid;
}

bool isReceiver(pid_t pid)
{
    std::error_code error;
    // Any read error, e.g. a process gone or not readable, counts as not the receiver; the prefix
    // test lets a " (deleted)" suffix still match.
    const stdfs::path exe = stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // A program replaced or removed while it runs reads as "<path> (deleted)".
    return !error && exe.filename().string().rfind(HelperInstall::receiverName, 0) == 0;
}

// Gone, or ended and waiting for its parent to reap it.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.empty())
        return true;
    // The state letter follows the ") " that closes the program name; the last ')' is used because
    // the name itself may contain one. E.g. "123 (name) Z 1 …" gives 'Z'. A missing stat file
    // reads as empty, i.e. gone.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

bool waitEnded(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks every 20 ms; a zero time-out still checks once.
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string quoted(const std::string &text)
{
    return '"' + utf8::escaped(text, true) + '"';
}

} // namespace

ToolResult runTool(const std::string &path, const std::vector<std::string> &args,
                   std::chrono::milliseconds timeout)
{
    const process::Result result =
        process::run(path, args, timeout, process::Capture::outputAndErrors);
    // Both failures give status -1 with a text; the time-out is shown in whole seconds, e.g. 60000
    // ms as "60 s". Output that is not valid UTF-8 is dropped.
    if (!result.started)
        return {-1, "cannot start " + path};
    if (result.timedOut)
        return {-1, path + " did not finish within " +
                        std::to_string(
                            std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                        " s"};
    return {result.exitCode, utf8::valid(result.output) ? result.output : std::string()};
}

std::optional<std::string> chooseReceiver(const std::string &dataRoot,
                                          const std::optional<std::string> &bundled)
{
    const std::string installed =
        HelperInstall::installedPath(HelperInstall::receiverName, dataRoot);
    if (process::isExecutable(installed))
        return installed;
    return bundled;
}

std::optional<std::string> stopServingReceiver(const std::string &dataRoot,
                                               std::chrono::milliseconds timeout)
{
    const std::optional<pid_t> pid = listenerOf(ControlProtocol::socketPath(dataRoot));
    // No listener, this very process, or another program: nothing is signalled and there is no
    // problem.
    if (!pid || *pid == ::getpid() || !isReceiver(*pid))
        return std::nullopt;
    // ESRCH means the process ended before the signal, which is no problem.
    if (::kill(*pid, SIGTERM) != 0)
        return errno == ESRCH
                   ? std::nullopt
                   : std::optional<std::string>(std::string("cannot stop the receiver: ") +
                                                std::strerror(errno));
    if (waitEnded(*pid, timeout))
        return std::nullopt;
    ::kill(*pid, SIGKILL);
    // After the time-out, SIGKILL and a further 2 s wait; only then is the failure reported.
    if (waitEnded(*pid, std::chrono::milliseconds(2000)))
        return std::nullopt;
    return "the receiver (process " + std::to_string(*pid) + ") did not stop";
}

Outcome run(const Options &options)
{
    Outcome outcome{options.wipe, {}};
    if (!options.receiver) {
        // A missing receiver is recorded, but the later steps still run.
        outcome.problems.push_back("cindervale-receiver not found");
    } else {
        ToolResult result = runTool(*options.receiver, {"uninstall"}, options.toolTimeout);
        // Any non-zero status, -1 included, records the tool's output as the problem, which may be
        // empty.
        if (result.status != 0)
            outcome.problems.push_back(std::move(result.output));
    }
    // The service is gone; a receiver still serving the data root (one started once, or a
    // service manager that did not stop it) would go on writing into what is removed next.
    if (auto problem = stopServingReceiver(options.dataRoot, options.stopTimeout))
        outcome.problems.push_back(std::move(*problem));

    // wipe removes the whole data root; otherwise only its "bin" directory, where chooseReceiver
    // looks for the installed receiver.
    const stdfs::path target =
        options.wipe ? stdfs::path(options.dataRoot) : stdfs::path(options.dataRoot) / "bin";
    std::error_code error;
    // symlink_status looks at a link itself, not its target; a path that is not there is skipped
    // without a problem.
    if (stdfs::symlink_status(target, error).type() != stdfs::file_type::not_found) {
        stdfs::remove_all(target, error);
        if (error)
            outcome.problems.push_back(error.message());
    }
    bootLogTo(options.dataRoot, logLine(outcome));
    return outcome;
}

std::string logLine(const Outcome &outcome)
{
    // No problems give "[]".
    std::string list = "[";
    for (std::size_t i = 0; i < outcome.problems.size(); ++i) {
        if (i > 0)
            list += ", ";
        list += quoted(outcome.problems[i]);
    }
    list += "]";
    return std::string("卸载:wipe=") + (outcome.wipe ? "true" : "false") + " problems=" + list;
}

const char *resultTitleKey(const Outcome &outcome)
{
    return outcome.problems.empty() ? "uninstall.done.title" : "uninstall.partial.title";
}

QString resultBody(const Outcome &outcome, const std::string &dataRoot)
{
    // Problems follow the body after a blank line, one per line.
    QString body =
        AppTexts::text(outcome.wipe ? "uninstall.done.bodyWiped" : "uninstall.done.bodyKept",
                       {QString::fromStdString(dataRoot)});
    if (!outcome.problems.empty()) {
        QStringList problems;
        for (const std::string &problem : outcome.problems)
            problems << QString::fromStdString(problem);
        body += QStringLiteral("\n\n") + problems.join(QLatin1Char('\n'));
    }
    return body;
}

} // namespace cindervale::Uninstaller
