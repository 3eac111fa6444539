// One line of an AI client's input to the MCP server, whatever it holds: the server answers with
// one line of JSON that carries the id as it was sent, or with nothing.
#include "FuzzFolder.h"
#include "mcp/MCPServer.h"
#include "store/Logger.h"
#include "store/Roster.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

using namespace cindervale;
using nlohmann::json;

namespace
{

MCPServer &server()
{
    static const fuzz::FuzzFolder folder("mcp"); // a data root without members
    static const auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::error, false);
    static MCPServer instance(folder.path.string(),
                              std::make_shared<Roster>(folder.path / "members.json", log), log,
                              std::make_shared<Logger>(std::nullopt, Logger::Level::error, false),
                              SummaryLang::en, [] { return 1.7e9; });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    if (line.find('\n') != std::string_view::npos)
        return 0; // the reader splits lines before they get here
    const std::optional<std::string> reply = server().handleLine(line);
    if (!reply)
        return 0;
    if (reply->empty() || reply->find('\n') != reply->size() - 1)
        std::abort();
    const json answer = json::parse(*reply, nullptr, false);
    if (!answer.is_object() || !answer.contains("id") || answer.value("jsonrpc", "") != "2.0" ||
        answer.contains("result") == answer.contains("error"))
        std::abort();
    // A line that was answered nests within the limit, so the library may read it as well.
    const json sent = json::parse(line, nullptr, false);
    if (!sent.is_object() || !sent.contains("id") || sent["id"] != answer["id"])
        std::abort();
    return 0;
}
