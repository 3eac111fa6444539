#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The files that make the receiver a per-user login service: a launchd agent where launchd
// exists, a systemd user unit elsewhere. The receiver writes them; the app reads back which
// program they start. Pure functions and places only; installing is the receiver's.
namespace cindervale::LaunchAgent
{

inline constexpr std::string_view label = "com.orvanta.cindervale.receiver";
// Agents of the maker's two former products, removed wherever ours is installed or removed.
inline constexpr std::array<std::string_view, 2> legacyLabels{"com.orvanta.tallowby.receiver",
                                                              "com.orvanta.wrenmoss.receiver"};

// launchd: ~/Library/LaunchAgents/<label>.plist, output to ~/Library/Logs/cindervale-receiver.log.
std::string launchAgentsFolder();
std::string plistPath(std::string_view agentLabel = label);
std::string launchdOutputPath();

// systemd: <XDG config>/systemd/user/<label>.service, output appended to
// <XDG state>/cindervale-receiver.log.
std::string unitFolder();
std::string unitName(std::string_view agentLabel = label);
std::string unitPath(std::string_view agentLabel = label);
std::string serviceLogPath();

// The agent's property list: runs `<executable> serve --data-root <dataRoot>` at login, again
// only after an unsuccessful exit (at most every 10 s), in the graphical session, with both
// output streams to `outputPath`.
std::string plist(const std::string &executable, const std::string &dataRoot,
                  const std::string &outputPath);

// The systemd user unit with the same meaning. Throws ReceiverError when `logPath` cannot be
// written into a unit (control characters, white space at its end).
std::string systemdUnit(const std::string &executable, const std::string &dataRoot,
                        const std::string &logPath);

// One argument of a unit's command line, double-quoted, so that systemd hands the program
// exactly these bytes: no word splitting, no specifiers, no environment variables.
std::string systemdQuote(std::string_view argument);

// The words of a unit's command line as systemd gives them to the program; none when the
// quoting is unbalanced or an escape is unknown.
std::optional<std::vector<std::string>> systemdWords(std::string_view commandLine);

// The program that a unit's ExecStart= in its [Service] section starts; none when the unit has
// no such line or it cannot be read.
std::optional<std::string> unitExecutable(std::string_view unitText);

} // namespace cindervale::LaunchAgent
