// The control socket's line decoders: the server's request reader and the client's reader of
// replies and events, and the framing both read lines with.
#include "control/ControlProtocol.h"
#include "control/LineBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace cindervale;

namespace
{

// The lines of `bytes` when they come in two pieces cut at `cut`; the rest that waits is last.
std::vector<std::string> framed(std::string_view bytes, std::size_t cut)
{
    std::vector<std::string> lines;
    LineBuffer buffer;
    for (std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
        buffer.append(piece);
        while (auto line = buffer.next())
            lines.emplace_back(*line);
    }
    lines.push_back(std::to_string(buffer.pending()));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    if (framed(line, size / 3) != framed(line, size))
        std::abort();
    if (auto request = ControlRequest::parse(line)) {
        // what the client would send for it reads back the same (arguments JSON cannot hold,
        // numbers beyond double's range, give the fixed failure line instead)
        const std::string encoded = request->encode();
        auto again = ControlRequest::parse(encoded);
        if (encoded != ControlProtocol::encodeFailedLine &&
            (!again || again->id != request->id || again->cmd != request->cmd ||
             again->args != request->args))
            std::abort();
    }
    // the client reads a line as the server does, within the same nesting limit
    const std::optional<nlohmann::json> object = ControlProtocol::parseLine(line);
    if (!object)
        return 0;
    if (auto response = ControlResponse::parse(*object))
        (void)response->encode();
    if (auto event = ControlEvent::parse(*object))
        (void)event->encode();
    return 0;
}
