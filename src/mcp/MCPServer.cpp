/*
 * Runs the MCP JSON-RPC loop. run() takes lines from LineReader, and handleLine() decodes each
 * through the strict reader with a cap on values. dispatch() then finds the handler by name in
 * kMethods. Replies are built as text, so the request's id comes back in its exact written form,
 * which is read from the line a second time with simdjson. Handlers read the roster and call
 * Tools; tool calls and resource reads add an access-log line with the client name that initialize
 * stored.
 */
#include "mcp/MCPServer.h"

#include "mcp/LineReader.h"
#include "mcp/MCPError.h"
#include "platform/Fs.h"
#include "platform/Utf8Text.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "wire/StrictJson.h"

#include <cerrno>
#include <optional>
#include <simdjson.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cindervale
{

using nlohmann::json;

namespace
{

// The protocol version that initialize reports.
constexpr std::string_view kProtocolVersion = "2024-11-05";

// A missing or non-string member gives "", so a request without a method reaches dispatch() as ""
// and is answered with methodNotFound.
std::string textParam(const json &params, const char *key)
{
    auto value = params.find(key);
    return value != params.end() && value->is_string() ? value->get<std::string>() : std::string();
}

json errorObject(int code, const std::string &message)
{
    return {{"code", code}, {"message", message}};
}

// Reads one message through the strict reader, its depth limit included.
//
// A message of more values than any request has is refused as well: a line within the length
// limit could otherwise still cost some thirty times its size once built.
class MessageReader
{
public:
    // Every scalar, object and array counts once, while keys and closing brackets do not:
    // {"a":[1,2]} counts 4.
    static constexpr std::size_t maxValues = 65536;

    explicit MessageReader(json &message) : m_builder(message, StrictJson::maxDepth) {}

    bool null() { return counted() && m_builder.null(); }
    bool boolean(bool value) { return counted() && m_builder.boolean(value); }
    bool number_integer(json::number_integer_t value)
    {
        return counted() && m_builder.number_integer(value);
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        return counted() && m_builder.number_unsigned(value);
    }
    bool number_float(json::number_float_t value, const std::string &text)
    {
        return counted() && m_builder.number_float(value, text);
    }
    bool string(std::string &value) { return counted() && m_builder.string(value); }
    bool binary(json::binary_t &value) { return m_builder.binary(value); }
    bool start_object(std::size_t size) { return counted() && m_builder.start_object(size); }
    bool end_object() { return m_builder.end_object(); }
    bool start_array(std::size_t size) { return counted() && m_builder.start_array(size); }
    bool end_array() { return m_builder.end_array(); }
    bool key(std::string &key) { return m_builder.key(key); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string &token, const Exception &error)
    {
        return m_builder.parse_error(position, token, error);
    }

private:
    // Once the count passes maxValues, each further value returns false, and that stops the parse.
    bool counted() { return ++m_values <= maxValues; }

    StrictJson::DocumentBuilder m_builder;
    std::size_t m_values = 0;
};

// The top-level "id" of a message that the strict reader took, exactly as it was written (the
// last one when it is repeated): numbers keep their own digits, so that an id beyond 64 bits,
// beyond a double's precision or "-0" comes back as it came. None when the line does not read.
std::optional<std::string> writtenId(std::string_view line)
{
    namespace od = simdjson::ondemand;
    // simdjson reads only from padded input, so the line is copied into a padded buffer.
    const simdjson::padded_string padded(line);
    od::parser parser;
    od::document document;
    od::object object;
    // A line that is not an object gives none.
    if (parser.iterate(padded).get(document) || document.get_object().get(object))
        return std::nullopt;
    std::optional<std::string> id;
    for (auto item : object) {
        od::field field;
        std::string_view key;
        if (std::move(item).get(field) || field.unescaped_key().get(key))
            return std::nullopt;
        if (key != "id")
            continue;
        od::value value = field.value();
        od::json_type type{};
        std::string_view text;
        if (value.type().get(type))
            return std::nullopt;
        // Arrays and objects are taken as their whole raw text; scalars as their raw token, which
        // can carry trailing white space.
        if (type == od::json_type::array) {
            od::array array;
            if (value.get_array().get(array) || array.raw_json().get(text))
                return std::nullopt;
        } else if (type == od::json_type::object) {
            od::object inner;
            if (value.get_object().get(inner) || inner.raw_json().get(text))
                return std::nullopt;
        } else {
            text = value.raw_json_token();
        }
        // without the white space up to the next comma or brace
        id.emplace(utf8::trimWhitespace(text));
    }
    // The result is none when no "id" key was seen; handleLine calls this only after the strict
    // reader found one.
    return id;
}

// One reply line: the id as it came, then "result" or "error".
std::string replyLine(const std::string &id, const char *member, const json &value)
{
    // The id is pasted in unquoted because it is already JSON text; dump() throws on a string that
    // is not UTF-8, which handleLine catches.
    return R"({"jsonrpc":"2.0","id":)" + id + ",\"" + member + "\":" + value.dump() + "}\n";
}

} // namespace

// Looked up by exact name in dispatch(), in this order.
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

void MCPServer::run(int inFd, int outFd)
{
    m_log->info("Cindervale MCP server 启动 · dataRoot=" + m_dataRoot + " · 成员 " +
                std::to_string(m_roster->members().size()));
    LineReader reader(inFd, maxLineBytes);
    std::string line;
    // The loop stops only at Result::end. A line that is too long is logged and gets no reply, not
    // even an error.
    for (LineReader::Result got; (got = reader.next(line)) != LineReader::Result::end;) {
        if (got == LineReader::Result::tooLong) {
            m_log->error("收到的一行超过 " + std::to_string(maxLineBytes) + " 字节,整行丢掉");
            continue;
        }
        if (std::optional<std::string> reply = handleLine(line))
            fs::writeAll(outFd, *reply); // a client gone away: the end of input follows
    }
    m_log->info("stdin 关闭,退出");
}

std::optional<std::string> MCPServer::handleLine(std::string_view line)
{
    // A blank line gets no reply and no log entry.
    if (utf8::trimBlanks(line).empty())
        return std::nullopt;
    json message;
    MessageReader reader(message);
    bool decoded = false;
    try {
        // A parse that fails, is cut short by the value cap, or does not give an object is logged
        // and gets no reply, even when it carried an id.
        decoded = StrictJson::parseWith(line, reader) && message.is_object();
    } catch (const StrictJson::Error &) {
    }
    if (!decoded) {
        m_log->error("收到解不开的一行,忽略");
        return std::nullopt;
    }
    const std::string method = textParam(message, "method");
    // A message without "id" is a notification: nothing is dispatched and nothing is answered.
    // "id":null is present, so it is answered with a null id.
    if (!message.contains("id")) {
        m_log->debug("通知:" + method);
        return std::nullopt;
    }
    // If simdjson refuses a line the strict reader took, the line is dropped as unreadable.
    const std::optional<std::string> written = writtenId(line);
    if (!written) {
        m_log->error("收到解不开的一行,忽略");
        return std::nullopt;
    }
    const std::string &id = *written;
    auto params = message.find("params");
    // Handlers always get an object: a missing params member, or one that is not an object,
    // becomes {}.
    static const json noParams = json::object();
    const json &given =
        params != message.end() && params->is_object() ? std::as_const(*params) : noParams;
    const char *member = "result";
    json value;
    // An MCPError chooses its own code; any other exception becomes internalError with its what()
    // text.
    try {
        value = dispatch(method, given);
    } catch (const MCPError &e) {
        member = "error";
        value = errorObject(e.code(), e.message());
    } catch (const std::exception &e) {
        member = "error";
        value = errorObject(MCPCode::internalError, e.what());
    }
    try {
        return replyLine(id, member, value);
    } catch (const json::exception &e) {
        // Text from a database that is not UTF-8 has no JSON form: the client still gets an
        // answer rather than waiting for one that never comes.
        return replyLine(
            id, "error",
            errorObject(MCPCode::internalError, std::string("回复无法编码:") + e.what()));
    }
}

// An unknown name, "" included, throws methodNotFound (-32601).
json MCPServer::dispatch(const std::string &method, const json &params)
{
    for (const MethodEntry &entry : kMethods)
        if (entry.name == method)
            return (this->*entry.handler)(params);
    throw MCPError(MCPCode::methodNotFound, "没有这个方法:" + method);
}

ToolContext MCPServer::context() const
{
    // The context is built afresh for each call and refers to the roster owned here.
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
    // Only a string name replaces m_clientName; otherwise the earlier name, at first "unknown",
    // stays and is logged.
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
    // The member is resolved only for the access line; a failure there is swallowed, because the
    // tool itself resolves again and reports it.
    if (name != "list_persons") {
        try {
            member = Tools::resolve(arguments, *m_roster, m_lang);
        } catch (const std::exception &) {
            // The tool reports it; the access line just names no member.
        }
    }
    // The access line is written before the tool is looked up, so calls to unknown tools are
    // logged too.
    const std::string shown = name + " " + compactArguments(arguments);
    access(member ? m_clientName + " 读取 " + member->name + " · " + shown
                  : m_clientName + " 调用 " + shown);

    const Tools::ToolEntry *tool = Tools::find(name);
    if (tool == nullptr)
        throw MCPError(MCPCode::methodNotFound, "没有这个工具:" + name);
    std::string text = tool->run(arguments, context());
    // The tool's text becomes the single text item of the content array.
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
    // If readResource throws, the error reaches the client and no access line is written.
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
    // A missing or non-string name is passed on as "".
    return Tools::getPrompt(textParam(params, "name"), m_lang);
}

std::string compactArguments(const json &arguments)
{
    std::string out;
    // The keys come out sorted, and "person" is left out: {"person":"p","b":1,"a":"x"} gives "a=x
    // b=1".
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
