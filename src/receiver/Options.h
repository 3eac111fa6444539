#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

    // Parses the arguments after the program name, starting from the defaults with the given
    // default data root. Throws ReceiverError with the message for standard error (exit status 2).
    // "-h" and "--help" print the usage text and end the process with status 0.
    static Options parse(const std::vector<std::string> &arguments, std::string defaultDataRoot);

    // The usage text without its final newline.
    static std::string usage();
};

} // namespace cindervale
