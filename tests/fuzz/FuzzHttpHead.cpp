// The listener's head parser, on whatever a peer sends before its head is complete.
#include "receiver/HTTPRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cindervale;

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
    return 0;
}
