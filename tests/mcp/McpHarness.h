#pragma once

#include "FamilyRoot.h"
#include "mcp/MCPServer.h"
#include "store/Logger.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace cindervale::test
{

using nlohmann::json;

// The server of one data root, driven line by line as a client would, at a fixed "now".
class McpHarness
{
public:
    static constexpr double kNow = 1717156800; // 2024-05-31 12:00 UTC

    explicit McpHarness(SummaryLang lang = SummaryLang::en) : m_lang(lang) {}

    FamilyRoot &root() { return m_root; }

    MCPServer &server()
    {
        if (!m_server) {
            auto accessLog = std::make_shared<Logger>(m_root.path() / "mcp-access.log",
                                                      Logger::Level::info, false);
            m_server =
                std::make_unique<MCPServer>(m_root.path().string(), m_root.roster(), m_root.log(),
                                            accessLog, m_lang, [] { return kNow; });
        }
        return *m_server;
    }

    // The reply object to one request; a null json when there is none.
    json request(const std::string &method, const json &params = json::object(), json id = 1)
    {
        json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        std::optional<std::string> line = server().handleLine(message.dump());
        return line ? json::parse(*line) : json();
    }

    // The text of a tool's answer; the test fails on an error reply.
    std::string tool(const std::string &name, const json &arguments = json::object())
    {
        json reply = request("tools/call", {{"name", name}, {"arguments", arguments}});
        if (!reply.contains("result")) {
            ADD_FAILURE() << name << " failed: " << reply.dump();
            return {};
        }
        return reply["result"]["content"][0]["text"].get<std::string>();
    }

    // The error of a tool call: "<code> <message>", or "no error".
    std::string toolError(const std::string &name, const json &arguments = json::object())
    {
        json reply = request("tools/call", {{"name", name}, {"arguments", arguments}});
        return errorOf(reply);
    }

    static std::string errorOf(const json &reply)
    {
        if (!reply.is_object() || !reply.contains("error"))
            return "no error";
        return std::to_string(reply["error"]["code"].get<int>()) + " " +
               reply["error"]["message"].get<std::string>();
    }

    // The lines of the access log, without their time stamps and level marks.
    std::vector<std::string> accessLines() const
    {
        std::ifstream in(m_root.path() / "mcp-access.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.size() > 24 ? line.substr(24) : line);
        return lines;
    }

private:
    FamilyRoot m_root{kNow};
    SummaryLang m_lang;
    std::unique_ptr<MCPServer> m_server;
};

// The lines of a text.
inline std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace cindervale::test
