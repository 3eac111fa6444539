#pragma once

#include "control/LaunchAgentFiles.h"

#include <string>

// Installs and removes the receiver as a per-user login service: through launchctl where it
// exists, else as a systemd user unit driven with `systemctl --user`.
namespace cindervale::LaunchAgent
{

// The service managers' programs; tests put recording fakes in their place. A name without "/"
// is looked up on PATH.
struct Tools
{
    std::string launchctl = "/bin/launchctl";
    std::string systemctl = "systemctl";
};

struct Installed
{
    std::string agentPath;  // the property list or the unit file
    std::string outputPath; // where the service manager sends the receiver's output
};

// Writes the agent for the executable (symbolic links resolved) and `dataRoot` (unchanged) and
// (re)starts it, so that installing over a running agent runs the new program. Throws
// ReceiverError.
Installed install(const std::string &executable, const std::string &dataRoot,
                  const Tools &tools = {});

// Stops and removes the agent and the former products' agents. Throws ReceiverError.
void uninstall(const Tools &tools = {});

// Whether the service manager knows the agent now; false when it cannot be asked.
bool isLoaded(const Tools &tools = {});

// Stops and removes the former products' agents where their files exist. Never fails.
void removeLegacy(const Tools &tools = {});

} // namespace cindervale::LaunchAgent
