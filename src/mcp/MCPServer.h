#pragma once

#include "mcp/Tools.h"
#include "platform/Clock.h"
#include "summary/SummaryStrings.h"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

class Logger;
class Roster;

// The MCP server over standard input and output: JSON-RPC 2.0, one object per line. One thread;
// each request is answered completely before the next line is read. It only ever reads: the
// roster once at start, and each member's database read-only for one call at a time.
class MCPServer
{
public:
    // `log` is the diagnostic log, `accessLog` the file the desktop app shows to the user.
    MCPServer(std::string dataRoot, std::shared_ptr<Roster> roster, std::shared_ptr<Logger> log,
              std::shared_ptr<Logger> accessLog, SummaryLang lang, Clock clock = systemNow);

    // The longest input line taken; a longer one is read through to its end and dropped.
    static constexpr std::size_t maxLineBytes = 4194304;

    // Reads lines from `inFd` until the input ends and writes each reply, with its line feed, in
    // one write to `outFd`.
    void run(int inFd, int outFd);

    // The reply line (with its line feed) to one input line; none for a blank line, a line that is
    // not a JSON object, and a notification.
    std::optional<std::string> handleLine(std::string_view line);

    // The result of one request; throws MCPError or any other error.
    nlohmann::json dispatch(const std::string &method, const nlohmann::json &params);

    const std::string &clientName() const { return m_clientName; }

private:
    nlohmann::json initialize(const nlohmann::json &params);
    nlohmann::json ping(const nlohmann::json &params);
    nlohmann::json toolsList(const nlohmann::json &params);
    nlohmann::json toolsCall(const nlohmann::json &params);
    nlohmann::json resourcesList(const nlohmann::json &params);
    nlohmann::json resourcesRead(const nlohmann::json &params);
    nlohmann::json promptsList(const nlohmann::json &params);
    nlohmann::json promptsGet(const nlohmann::json &params);

    // One access-log line.
    void access(const std::string &text);
    ToolContext context() const;

    using Method = nlohmann::json (MCPServer::*)(const nlohmann::json &);
    struct MethodEntry
    {
        std::string_view name;
        Method handler;
    };
    static const MethodEntry kMethods[8];

    std::string m_dataRoot;
    std::shared_ptr<Roster> m_roster;
    std::shared_ptr<Logger> m_log;
    std::shared_ptr<Logger> m_accessLog;
    SummaryLang m_lang;
    Clock m_clock;
    std::string m_clientName = "unknown";
};

// The arguments of a tool call as the access log shows them: "key=value" in key order, texts
// without quotes, separated by single spaces; "person" left out.
std::string compactArguments(const nlohmann::json &arguments);

} // namespace cindervale
