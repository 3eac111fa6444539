#include "mcp/MCPServer.h"

#include "mcp/MCPError.h"
#include "platform/Fs.h"
#include "platform/Utf8Text.h"
#include "store/Logger.h"
#include "store/Roster.h"

#include <cerrno>
#include <istream>
#include <unistd.h>

namespace cindervale
{

using nlohmann::json;

namespace
{

constexpr std::string_view kProtocolVersion = "2024-11-05";

std::string textParam(const json &params, const char *key)
{
    auto value = params.find(key);
    return value != params.end() && value->is_string() ? value->get<std::string>() : std::string();
}

json errorObject(int code, const std::string &message)
{
    return {{"code", code}, {"message", message}};
}

} // namespace

const MCPServer::MethodEntry MCPServer::kMethods[8] = {
    {"initialize", &MCPServer::initialize},        {"ping", &MCPServer::ping},
    {"tools/list", &MCPServer::toolsList},         {"tools/call", &MCPServer::toolsCall},
    {"resources/list", &MCPServer::resourcesList}, {"resources/read", &MCPServer::resourcesRead},
    {"prompts/list", &MCPServer::promptsList},     {"prompts/get", &MCPServer::promptsGet},
};

MCPServer::MCPServer(std::string dataRoot, std::shared_ptr<Roster> roster,
                     std::shared_ptr<Logger> log, std::shared_ptr<Logger> accessLog,
                     SummaryLang lang, Clock clock)
    : m_dataRoot(std::move(dataRoot)), m_roster(std::move(roster)), m_log(std::move(log)),
      m_accessLog(std::move(accessLog)), m_lang(lang), m_clock(std::move(clock))
{}

void MCPServer::run(std::istream &in, int outFd)
{
    m_log->info("Cindervale MCP server 启动 · dataRoot=" + m_dataRoot + " · 成员 " +
                std::to_string(m_roster->members().size()));
    std::string line;
    while (std::getline(in, line)) {
        if (std::optional<std::string> reply = handleLine(line))
            fs::writeAll(outFd, *reply); // a client gone away: the end of input follows
    }
    m_log->info("stdin 关闭,退出");
}

std::optional<std::string> MCPServer::handleLine(std::string_view line)
{
    if (utf8::trimBlanks(line).empty())
        return std::nullopt;
    json message = json::parse(line, nullptr, false);
    if (!message.is_object()) {
        m_log->error("收到解不开的一行,忽略");
        return std::nullopt;
    }
    const std::string method = textParam(message, "method");
    auto id = message.find("id");
    if (id == message.end()) {
        m_log->debug("通知:" + method);
        return std::nullopt;
    }
    auto params = message.find("params");
    json reply = {{"jsonrpc", "2.0"}, {"id", *id}};
    try {
        reply["result"] = dispatch(
            method, params != message.end() && params->is_object() ? *params : json::object());
    } catch (const MCPError &e) {
        reply["error"] = errorObject(e.code(), e.message());
    } catch (const std::exception &e) {
        reply["error"] = errorObject(MCPCode::internalError, e.what());
    }
    try {
        return reply.dump() + "\n";
    } catch (const json::exception &e) {
        // Text from a database that is not UTF-8 has no JSON form: the client still gets an
        // answer rather than waiting for one that never comes.
        json failed = {{"jsonrpc", "2.0"},
                       {"id", *id},
                       {"error", errorObject(MCPCode::internalError,
                                             std::string("回复无法编码:") + e.what())}};
        return failed.dump() + "\n";
    }
}

json MCPServer::dispatch(const std::string &method, const json &params)
{
    for (const MethodEntry &entry : kMethods)
        if (entry.name == method)
            return (this->*entry.handler)(params);
    throw MCPError(MCPCode::methodNotFound, "没有这个方法:" + method);
}

ToolContext MCPServer::context() const
{
    return ToolContext{*m_roster, m_log, m_lang, m_clock};
}

void MCPServer::access(const std::string &text)
{
    // The logger writes control characters as escapes: a line feed in a client's name or in an
    // argument cannot start a line of its own.
    m_accessLog->info(text);
}

json MCPServer::initialize(const json &params)
{
    if (auto info = params.find("clientInfo"); info != params.end() && info->is_object()) {
        if (auto name = info->find("name"); name != info->end() && name->is_string())
            m_clientName = name->get<std::string>();
    }
    access("连接:" + m_clientName);
    return {
        {"protocolVersion", kProtocolVersion},
        {"capabilities",
         {{"tools", json::object()}, {"resources", json::object()}, {"prompts", json::object()}}},
        {"serverInfo", {{"name", "cindervale"}, {"version", "0.1"}}},
        {"instructions", Tools::instructions(m_lang)}};
}

json MCPServer::ping(const json &)
{
    return json::object();
}

json MCPServer::toolsList(const json &)
{
    return {{"tools", Tools::schemas(m_lang)}};
}

json MCPServer::toolsCall(const json &params)
{
    const std::string name = textParam(params, "name");
    auto given = params.find("arguments");
    const json arguments = given != params.end() && given->is_object() ? *given : json::object();

    std::optional<Member> member;
    if (name != "list_persons") {
        try {
            member = Tools::resolve(arguments, *m_roster, m_lang);
        } catch (const std::exception &) {
            // The tool reports it; the access line just names no member.
        }
    }
    const std::string shown = name + " " + compactArguments(arguments);
    access(member ? m_clientName + " 读取 " + member->name + " · " + shown
                  : m_clientName + " 调用 " + shown);

    const Tools::ToolEntry *tool = Tools::find(name);
    if (tool == nullptr)
        throw MCPError(MCPCode::methodNotFound, "没有这个工具:" + name);
    std::string text = tool->run(arguments, context());
    return {{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})}};
}

json MCPServer::resourcesList(const json &)
{
    const bool zh = m_lang == SummaryLang::zh;
    json resources = json::array();
    for (const Member &member : m_roster->members())
        resources.push_back(
            {{"uri", "cindervale://" + member.id + "/overview"},
             {"name", member.name + (zh ? " 的健康概览" : "'s health overview")},
             {"mimeType", "text/plain"},
             {"description", zh ? "数据概览 + 数据覆盖说明。连上先读这个,再决定问什么。"
                                : "Overview plus the data-coverage notice. Read this first."}});
    return {{"resources", std::move(resources)}};
}

json MCPServer::resourcesRead(const json &params)
{
    const std::string uri = textParam(params, "uri");
    std::string text = Tools::readResource(uri, context());
    std::string name = "?";
    for (const Member &member : m_roster->members()) {
        if (uri.rfind("cindervale://" + member.id + "/", 0) == 0) {
            name = member.name;
            break;
        }
    }
    access(m_clientName + " 读取 " + name + " · 资源 " + uri);
    return {{"contents",
             json::array({{{"uri", uri}, {"mimeType", "text/plain"}, {"text", std::move(text)}}})}};
}

json MCPServer::promptsList(const json &)
{
    return {{"prompts", Tools::prompts(m_lang)}};
}

json MCPServer::promptsGet(const json &params)
{
    return Tools::getPrompt(textParam(params, "name"), m_lang);
}

std::string compactArguments(const json &arguments)
{
    std::string out;
    for (const auto &[key, value] : arguments.items()) { // keys in byte order: code point order
        if (key == "person")
            continue;
        if (!out.empty())
            out += ' ';
        out += key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return out;
}

} // namespace cindervale
