/*
 * Turns the bytes received so far into a parsed request head, a refusal with a status and message,
 * or a request to wait for more. parse finds the blank line that ends the head, checks its size
 * and encoding, splits the request line and header lines, and works out where the body starts and
 * how long it is. The split helpers return views into the caller's data, so those views last only
 * as long as that data.
 */
#include "receiver/HTTPRequest.h"

#include "platform/Numbers.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <vector>

namespace cindervale
{

std::string_view HTTPRequest::header(const std::string &name) const
{
    auto it = headers.find(name);
    // A header that is present with an empty value also gives an empty view, so callers cannot
    // tell it from an absent one.
    return it == headers.end() ? std::string_view{} : std::string_view{it->second};
}

namespace HTTPHead
{

namespace
{

std::vector<std::string_view> splitLines(std::string_view head)
{
    std::vector<std::string_view> lines;
    size_t pos = 0;
    for (;;) {
        size_t at = head.find("\r\n", pos);
        if (at == std::string_view::npos) {
            lines.push_back(head.substr(pos));
            return lines;
        }
        lines.push_back(head.substr(pos, at - pos));
        pos = at + 2;
    }
}

// Runs of spaces add no empty parts: "GET  / HTTP/1.1" still gives three parts.
std::vector<std::string_view> splitSpaces(std::string_view line)
{
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t at = line.find(' ', pos);
        if (at == std::string_view::npos)
            at = line.size();
        if (at > pos)
            parts.push_back(line.substr(pos, at - pos));
        pos = at + 1;
    }
    return parts;
}

} // namespace

Outcome Outcome::bad(int status, std::string message)
{
    Outcome o;
    o.kind = Kind::bad;
    o.status = status;
    o.message = std::move(message);
    return o;
}

Outcome Outcome::complete(Parsed parsed)
{
    Outcome o;
    o.kind = Kind::complete;
    o.parsed = std::move(parsed);
    return o;
}

Outcome parse(std::string_view data, size_t searched)
{
    // an end that straddles the searched part begins in its last three bytes
    const size_t resume = std::min(searched, data.size());
    // For example, with searched = 10 the search starts at 10 - 3 = 7, so a terminator that began
    // in bytes 7 to 9 is still found; below 3 it starts at 0.
    const size_t end = data.find(crlfcrlf, resume - std::min(resume, crlfcrlf.size() - 1));
    if (end == std::string_view::npos)
        return data.size() > maxHeadBytes ? Outcome::bad(431, "请求头过大") : Outcome::incomplete();
    // end is the head's length without the terminator, so a head of exactly maxHeadBytes is
    // accepted.
    if (end > maxHeadBytes)
        return Outcome::bad(431, "请求头过大");
    const std::string_view head = data.substr(0, end);
    if (!utf8::valid(head))
        return Outcome::bad(400, "请求头不是 UTF-8");

    const auto lines = splitLines(head);
    const auto requestLine = splitSpaces(lines.front());
    if (requestLine.size() != 3 || !requestLine[2].starts_with("HTTP/"))
        return Outcome::bad(400, "请求行格式不对");

    Parsed parsed;
    parsed.method = utf8::upper(requestLine[0]);
    parsed.path = std::string(requestLine[1]);
    // Index 0 is the request line. A repeated header name keeps only its last value.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty())
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return Outcome::bad(400, "请求头格式不对");
        std::string name = utf8::lower(utf8::trimBlanks(line.substr(0, colon)));
        if (name.empty())
            return Outcome::bad(400, "空的头名");
        parsed.headers[std::move(name)] = std::string(utf8::trimBlanks(line.substr(colon + 1)));
    }

    if (auto te = parsed.headers.find("transfer-encoding");
        te != parsed.headers.end() && !te->second.empty())
        return Outcome::bad(501, "不支持 Transfer-Encoding: " + te->second);

    parsed.bodyStart = end + crlfcrlf.size();

    if (auto cl = parsed.headers.find("content-length"); cl != parsed.headers.end()) {
        const auto value = parseInteger(cl->second);
        if (!value || *value < 0)
            return Outcome::bad(400, "Content-Length 不是数字");
        if (*value > maxBodyBytes)
            return Outcome::bad(413, bodyTooLarge(static_cast<unsigned long long>(*value)));
        parsed.bodyLength = static_cast<size_t>(*value);
    } else if (parsed.method == "POST" || parsed.method == "PUT") {
        return Outcome::bad(411, "POST 必须带 Content-Length");
    }
    return Outcome::complete(std::move(parsed));
}

std::string bodyTooLarge(unsigned long long length)
{
    return "body " + std::to_string(length) + " 字节超限";
}

} // namespace HTTPHead

} // namespace cindervale
