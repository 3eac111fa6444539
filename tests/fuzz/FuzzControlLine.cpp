// The control socket's line decoders: the server's request reader and the client's reader of
// replies and events.
#include "control/ControlProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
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
