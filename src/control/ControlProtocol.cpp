/*
 * Encodes and decodes the control protocol's JSON lines and looks up each command's settings in
 * the commands table. Outgoing objects pass through line, which refuses non-finite numbers and
 * text that cannot be dumped, escapes every solidus and appends LF. Incoming text passes through
 * parseLine and then the lenient parse functions, which turn missing or wrongly typed fields into
 * 0 or an empty object instead of failing. socketPath and checkSocketPathOwner choose where the
 * socket lives and guard the shared fallback folder.
 */
#include "control/ControlProtocol.h"

#include "platform/ReceiverError.h"
#include "platform/UserFolders.h"
#include "wire/StrictJson.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale
{

using nlohmann::json;

namespace
{

constexpr std::size_t maxSocketPathBytes = 103;
constexpr std::string_view sharedSocketFolder = "/var/tmp/";

// nlohmann's dump writes NaN or infinity as null, so such values are caught here and the whole
// line is refused rather than silently changed.
bool allFinite(const json &value)
{
    switch (value.type()) {
    case json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case json::value_t::object:
    case json::value_t::array:
        for (const auto &element : value)
            if (!allFinite(element))
                return false;
        return true;
    default:
        return true;
    }
}

// The wire form writes a solidus as "\/". In compact JSON a "/" can only stand inside a string,
// so escaping every one of them in the dumped text is exact. In place: a large answer is not
// copied for it.
void escapeSolidus(std::string &text)
{
    const auto solidi = static_cast<std::size_t>(std::count(text.begin(), text.end(), '/'));
    text.reserve(text.size() + solidi + 1); // and the line's end
    // The reserve still counts when nothing needs escaping, since line() appends the LF next.
    if (solidi == 0)
        return;
    // Copies backwards so no unread byte is overwritten. Example: {"a":"x/y"} is 11 bytes with one
    // solidus; it grows to 12 and becomes {"a":"x\/y"}.
    std::size_t from = text.size();
    text.resize(from + solidi);
    for (std::size_t to = text.size(); from != to;) {
        const char c = text[--from];
        text[--to] = c;
        if (c == '/')
            text[--to] = '\\';
    }
}

std::int64_t integerOrZero(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end())
        return 0;
    // An unsigned value above the int64 maximum reads as 0, and so do floats, strings and
    // booleans.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()
                   ? static_cast<std::int64_t>(it->get<std::uint64_t>())
                   : 0;
    return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

json objectOrEmpty(const json &object, const char *key)
{
    auto it = object.find(key);
    // Returns a copy; a missing value or one that is not an object gives {}.
    return it != object.end() && it->is_object() ? *it : json::object();
}

} // namespace

namespace ControlProtocol
{

std::optional<Command> commandFromName(std::string_view commandName)
{
    // Each lookup scans the twenty-entry table in order. An unknown name gives none, the default
    // time-out or the serial queue, and an unlisted command gives an empty name.
    for (const auto &info : commands)
        if (info.name == commandName)
            return info.command;
    return std::nullopt;
}

std::string_view name(Command command)
{
    for (const auto &info : commands)
        if (info.command == command)
            return info.name;
    return {};
}

int timeout(std::string_view command)
{
    for (const auto &info : commands)
        if (info.name == command)
            return info.timeoutSeconds;
    return defaultTimeoutSeconds;
}

Queue queue(std::string_view command)
{
    for (const auto &info : commands)
        if (info.name == command)
            return info.queue;
    return Queue::serial;
}

const std::string &defaultDataRoot()
{
#ifdef __APPLE__
    // Function-local statics are initialised once, on the first call, even when several threads
    // call at the same time.
    static const std::string root = libraryDataRoot(UserFolders::home());
#else
    static const std::string root =
        (std::filesystem::path(UserFolders::dataHome()) / "Cindervale").string();
#endif
    return root;
}

std::string libraryDataRoot(const std::string &homeFolder)
{
    return (std::filesystem::path(homeFolder) / "Library/Application Support/Cindervale").string();
}

std::string socketPath(const std::string &dataRoot)
{
    // Example: a 95-byte data root plus "/control.sock" is 108 bytes, over the limit, so the
    // per-user /var/tmp path is used instead.
    std::string candidate = (std::filesystem::path(dataRoot) / "control.sock").string();
    if (candidate.size() <= maxSocketPathBytes)
        return candidate;
    return std::string(sharedSocketFolder) + "cindervale-" + std::to_string(::getuid()) + ".sock";
}

void checkSocketPathOwner(const std::string &path)
{
    // Paths outside the shared folder are not checked at all.
    if (path.compare(0, sharedSocketFolder.size(), sharedSocketFolder) != 0)
        return;
    struct stat st
    {};
    // lstat examines a symbolic link itself, so a link owned by another user is refused wherever
    // it points.
    if (::lstat(path.c_str(), &st) != 0)
        return; // nothing there yet
    if (st.st_uid != ::geteuid())
        throw ReceiverError("socket 路径被其他用户占用:" + path);
}

std::string line(const json &object)
{
    if (!allFinite(object))
        return std::string(encodeFailedLine);
    try {
        std::string text = object.dump();
        escapeSolidus(text);
        text += '\n';
        return text;
    } catch (const json::exception &) {
        return std::string(encodeFailedLine); // text that is not valid UTF-8
    }
}

std::optional<json> parseLine(std::string_view text)
{
    try {
        // Text that StrictJson rejects and valid JSON that is not an object, such as an array,
        // both give none.
        json object = StrictJson::parse(text);
        if (object.is_object())
            return object;
    } catch (const StrictJson::Error &) {
    }
    return std::nullopt;
}

} // namespace ControlProtocol

std::string ControlRequest::encode() const
{
    return ControlProtocol::line(
        json{{"id", id}, {"cmd", cmd}, {"args", args.is_null() ? json::object() : args}});
}

std::optional<ControlRequest> ControlRequest::parse(std::string_view bytes)
{
    std::optional<json> line = ControlProtocol::parseLine(bytes);
    if (!line)
        return std::nullopt;
    json &object = *line;
    auto cmd = object.find("cmd");
    if (cmd == object.end() || !cmd->is_string())
        return std::nullopt;
    // A missing or malformed id becomes 0.
    return ControlRequest{integerOrZero(object, "id"), cmd->get<std::string>(),
                          objectOrEmpty(object, "args")};
}

std::string ControlRequest::string(const std::string &key) const
{
    auto it = args.find(key);
    // An empty string is refused just like a missing one.
    if (it == args.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        throw ReceiverError(cmd + " 少了参数 " + key);
    return it->get<std::string>();
}

std::optional<std::string> ControlRequest::optionalString(const std::string &key) const
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::int64_t ControlRequest::nonNegativeInteger(const std::string &key, std::int64_t fallback) const
{
    auto it = args.find(key);
    if (it == args.end())
        return fallback;
    // Example: 3 and 3.0 give 3; -1, 2.5, 2147483648, true, null and "3" all throw.
    constexpr double limit = std::numeric_limits<std::int32_t>::max();
    if (it->is_number()) { // booleans are not numbers here
        double value = it->get<double>();
        if (value >= 0 && value <= limit && value == std::floor(value))
            return static_cast<std::int64_t>(value);
    }
    throw ReceiverError(key + " 必须是非负整数");
}

std::string ControlResponse::encode() const &
{
    // Copies the whole response, result included, then hands the copy to the moving overload.
    return ControlResponse(*this).encode();
}

std::string ControlResponse::encode() &&
{
    json object{{"id", id}, {"ok", ok}};
    if (ok)
        object["result"] = result.is_null() ? json::object() : std::move(result);
    else
        object["error"] = error.value_or("?");
    return ControlProtocol::line(object);
}

std::optional<ControlResponse> ControlResponse::parse(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto ok = object.find("ok");
    // Only a boolean ok is required; id and result fall back to 0 and {}, and an error that is not
    // a string is ignored.
    if (ok == object.end() || !ok->is_boolean())
        return std::nullopt;
    ControlResponse response{integerOrZero(object, "id"), ok->get<bool>(),
                             objectOrEmpty(object, "result"), std::nullopt};
    if (auto error = object.find("error"); error != object.end() && error->is_string())
        response.error = error->get<std::string>();
    return response;
}

std::string ControlEvent::encode() const
{
    return ControlProtocol::line(
        json{{"event", name}, {"data", data.is_null() ? json::object() : data}});
}

std::optional<ControlEvent> ControlEvent::parse(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto event = object.find("event");
    // A missing or non-string event name rejects the line; data falls back to {}.
    if (event == object.end() || !event->is_string())
        return std::nullopt;
    return ControlEvent{event->get<std::string>(), objectOrEmpty(object, "data")};
}

} // namespace cindervale
