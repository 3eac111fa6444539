// The listener's head parser, on whatever a peer sends before its head is complete.
#include "receiver/HTTPRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cindervale;

namespace
{

bool same(const HTTPHead::Outcome &a, const HTTPHead::Outcome &b)
{
    return a.kind == b.kind && a.status == b.status && a.message == b.message &&
           a.parsed.method == b.parsed.method && a.parsed.path == b.parsed.path &&
           a.parsed.headers == b.parsed.headers && a.parsed.bodyStart == b.parsed.bodyStart &&
           a.parsed.bodyLength == b.parsed.bodyLength;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const HTTPHead::Outcome outcome = HTTPHead::parse(bytes);
    if (outcome.kind == HTTPHead::Outcome::Kind::complete) {
        const HTTPHead::Parsed &head = outcome.parsed;
        // the head ends where the parser says, within the limit, and the body fits the limit
        if (head.bodyStart > size || head.bodyStart < HTTPHead::crlfcrlf.size() ||
            head.bodyStart - HTTPHead::crlfcrlf.size() > HTTPHead::maxHeadBytes ||
            bytes.substr(head.bodyStart - HTTPHead::crlfcrlf.size(), HTTPHead::crlfcrlf.size()) !=
                HTTPHead::crlfcrlf ||
            head.bodyLength > static_cast<std::size_t>(HTTPHead::maxBodyBytes) ||
            head.method.empty() || head.path.empty())
            std::abort();
        // more bytes after a complete head never change the outcome
        std::string longer(bytes);
        longer += "trailing";
        if (HTTPHead::parse(longer).kind != HTTPHead::Outcome::Kind::complete)
            std::abort();
    } else if (outcome.kind == HTTPHead::Outcome::Kind::incomplete &&
               size > HTTPHead::maxHeadBytes) {
        std::abort(); // more than the limit without a blank line is refused, never waited on
    }
    // resumed after a front part that was incomplete, in the middle or inside a final blank
    // line, the parse ends as it does from the start
    for (std::size_t back : {size - size / 2, std::size_t{3}, std::size_t{1}}) {
        const std::size_t cut = size - std::min(size, back);
        if (HTTPHead::parse(bytes.substr(0, cut)).kind == HTTPHead::Outcome::Kind::incomplete &&
            !same(HTTPHead::parse(bytes, cut), outcome))
            std::abort();
    }
    return 0;
}
