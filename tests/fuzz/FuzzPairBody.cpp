// The body of a pairing request, as anyone on the network may send it: the outer JSON as it
// arrives, or the request inside the sealed box (sealed here to the receiver's key, since no
// mutation could make a box that opens). Whatever it is, the answer is one of the pairing
// replies, never a crash.
#include "FuzzFolder.h"
#include "receiver/ReceiverService.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "wire/Base64Url.h"
#include "wire/WireCrypto.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

using namespace cindervale;

namespace
{

ReceiverService &service()
{
    static const fuzz::FuzzFolder folder("pair");
    static const auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::error, false);
    static double now = 1.7e9;
    static ReceiverService instance = [] {
        ServiceEnvironment env;
        env.clock = [] { return now += 10; }; // past every rate limit
        env.displayName = [] { return std::string("Mac"); };
        env.lanIP = [] { return std::string("10.0.0.5"); };
        env.accountName = [] { return std::string("Owner"); };
        return ReceiverService(std::make_shared<Roster>(folder.path / "members.json", log),
                               std::make_shared<PairSession>(), folder.path.string(), false, log,
                               env);
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    HTTPRequest request{"POST", "/pair", {{"x-peer", "192.0.2.1"}}, std::string(rest)};
    if (data[0] & 1) {
        const auto sealed = WireCrypto::sealPairRequest(rest, service().transportKey().publicRaw());
        request.body = nlohmann::json{{"epk", base64url::encode(sealed.epk)},
                                      {"box", base64url::encode(sealed.box)}}
                           .dump();
    }
    const HTTPReply reply = service().handle(request);
    const nlohmann::json &body = reply.body;
    // a refusal with its code (or a failure with its text); a success only with the sealed reply
    if (!body.is_object() || !body.contains("ok") ||
        !body.contains(body["ok"] == true      ? "box"
                       : body.contains("code") ? "reason"
                                               : "error"))
        std::abort();
    (void)body.dump();
    return 0;
}
