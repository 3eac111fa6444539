#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// The app's uninstall, after the person confirmed: the receiver removes its service, a receiver
// still serving the data root is stopped, the data root (or only its "bin") goes, and one line
// records it in the app log. The dialogs belong to the view.
namespace Uninstaller
{

struct ToolResult
{
    int status = -1; // the exit status; -1 when it could not start, was killed or timed out
    std::string output;
};

// Runs the program with its standard output and error in one pipe; a program that runs past the
// time-out is killed with everything it started.
ToolResult runTool(const std::string &path, const std::vector<std::string> &args,
                   std::chrono::milliseconds timeout);

struct Options
{
    std::string dataRoot;
    bool wipe = false;
    // The installed receiver when it is executable, else the shipped one; none: neither.
    std::optional<std::string> receiver;
    std::chrono::milliseconds toolTimeout{60000};
    // How long a receiver that was asked to stop may take before it is killed.
    std::chrono::milliseconds stopTimeout{5000};
};

struct Outcome
{
    bool wipe = false;
    std::vector<std::string> problems;
};

// The receiver to run: "bin/cindervale-receiver" of the data root when executable, else the
// shipped one.
std::optional<std::string> chooseReceiver(const std::string &dataRoot,
                                          const std::optional<std::string> &bundled);

// Stops the receiver that serves the data root's control socket, if any: SIGTERM, then SIGKILL
// once the time-out passed. Only a process whose program is the receiver is signalled. Returns
// a problem's text, or none.
std::optional<std::string> stopServingReceiver(const std::string &dataRoot,
                                               std::chrono::milliseconds timeout);

// The steps after the dialogs; never throws, every failure is a problem. Writes the log line.
Outcome run(const Options &options);

// "卸载:wipe=true problems=["a", "b"]", the texts escaped.
std::string logLine(const Outcome &outcome);

// The result dialog's title key and its text.
const char *resultTitleKey(const Outcome &outcome);
QString resultBody(const Outcome &outcome, const std::string &dataRoot);

} // namespace Uninstaller

} // namespace cindervale
