#pragma once

#include <optional>
#include <string>

namespace cindervale
{

// The two helper programs the app ships beside its own executable, and their installed copies in
// the folder "bin" of the data root, which the service unit and AI clients start.
namespace HelperInstall
{

enum class Outcome
{
    unchanged, // the destination already had the source's SHA-256; nothing written
    replaced,  // the source was copied into place
};

inline constexpr const char *receiverName = "cindervale-receiver";
inline constexpr const char *mcpName = "cindervale-mcp";

// The executable of that name in the folder of the app's own executable, else in the build tree
// the app was built in; none when neither is an executable file.
std::optional<std::string> bundled(const std::string &name);
// The same looked up in the folders given (empty ones skipped).
std::optional<std::string> bundledIn(const std::string &name, const std::string &executableDir,
                                     const std::string &buildDir);

// "bin/<name>" in the data root; the default data root unless one is given.
std::string installedPath(const std::string &name, const std::string &dataRoot);
std::string receiverPath();
std::string mcpPath();

// SHA-256 of the file as 64 lowercase hex digits; none when it cannot be opened. A read error
// ends the digest with the bytes read so far.
std::optional<std::string> sha256(const std::string &path);

// Copies the source over the destination unless both have the same digest: into
// "<destination>.tmp-<pid>", mode 0755, then renamed into place, so a reader sees the old copy or
// the whole new one. Throws ReceiverError; a failed copy leaves the old destination untouched.
Outcome install(const std::string &source, const std::string &destination);

// The program the receiver's systemd user unit starts (its ExecStart= in [Service]); none when
// the file cannot be read or has no such line.
std::optional<std::string> launchAgentExecutable(const std::string &unitPath);
// Whether that program, symbolic links resolved, is the installed receiver.
bool launchAgentPointsToBin(const std::string &unitPath, const std::string &receiver);

} // namespace HelperInstall

} // namespace cindervale
