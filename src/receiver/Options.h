#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The receiver's parsed command line. There is no configuration file and no environment variable.
struct Options
{
    std::string command = "serve";
    std::string dataRoot;
    std::uint16_t port = 8787;
    bool portExplicit = false;
    std::optional<std::string> adoptLegacy;
    bool showQR = false;
    bool openQR = false;
    bool allowUI = true;
    std::optional<std::string> logPath;
    bool verbose = false;
    std::optional<std::string> ctlCommand;
    std::map<std::string, std::string> ctlArgs; // values always stay texts
    std::optional<std::string> zipPath;
    std::optional<std::string> dbPath;
    bool withRoutes = false;
    // "--http-limits", not in the usage text: the listener's time-outs and caps, for tests.
    std::optional<std::string> httpLimits;

    // Parses the arguments after the program name, starting from the defaults with the given
    // default data root. Throws ReceiverError with the message for standard error (exit status 2).
    // "-h" and "--help" print the usage text and end the process with status 0.
    static Options parse(const std::vector<std::string> &arguments, std::string defaultDataRoot);

    // The usage text without its final newline; it shows the default data root of this platform.
    static std::string usage();
    static std::string usage(const std::string &defaultDataRoot);
};

// A port as the command line and the port file write it: decimal digits with an optional sign
// (a minus only before zero), 0 to 65535.
std::optional<std::uint16_t> parsePortNumber(std::string_view text);

} // namespace cindervale
