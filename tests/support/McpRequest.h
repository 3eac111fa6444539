#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace cindervale::test
{

// An MCP client's call of `tool`, as one JSON-RPC request.
inline nlohmann::json mcpToolCall(int id, const std::string &tool,
                                  const nlohmann::json &arguments = nlohmann::json::object())
{
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", tool}, {"arguments", arguments}}}};
}

} // namespace cindervale::test
