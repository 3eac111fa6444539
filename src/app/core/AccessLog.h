#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// The MCP server's access log, "mcp-access.log" in the data root, as the log pane shows it.
namespace AccessLog
{

inline constexpr std::size_t maxLines = 400;

std::string path(const std::string &dataRoot);

// The newest 400 non-empty lines, oldest first; a missing or unreadable file gives none. A byte
// that is not UTF-8 shows as U+FFFD in its line; the other lines are unaffected.
QStringList load(const std::string &dataRoot);
// The same over the file's bytes.
QStringList lines(std::string_view bytes);

} // namespace AccessLog

// The configuration with which an AI client starts the installed MCP server.
namespace MCPSetup
{

// {"mcpServers": {"cindervale": {"args": [], "command": <mcpPath>}}}, indented, keys sorted,
// slashes as they are.
QString snippet(const std::string &mcpPath);
// The hand-off text: where the program is, then the snippet.
QString handoffText(const std::string &mcpPath);

// Installs the shipped MCP server at `mcpPath` when its digest differs; none on success, else
// the failure's text. `bundled` is the shipped program, none when the app ships none.
std::optional<QString> install(const std::optional<std::string> &bundled,
                               const std::string &mcpPath);

// What "copy set-up" does before it copies: the install's failure, and whether a program is in
// place for the configuration to start (an earlier copy counts). Without one nothing is copied.
struct Prepared
{
    std::optional<QString> error;
    bool ready = false;
};
Prepared prepare(const std::optional<std::string> &bundled, const std::string &mcpPath);

} // namespace MCPSetup

} // namespace cindervale
