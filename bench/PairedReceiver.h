#pragma once

// A fresh receiver on a data root of its own with one member that the test phone paired: where the
// benches that drive the receiver start. Needs CV_RECEIVER_BIN and the tests' support library.

#include "ReceiverProcess.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "wire/Base64Url.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace cindervale::bench
{

struct PairedReceiver
{
    test::TempDir dir;
    std::filesystem::path root = dir / "root";
    test::ReceiverProcess receiver{
        CV_RECEIVER_BIN, root, {"--port", std::to_string(test::freeLoopbackPort())}};
    ControlClient control{ControlProtocol::socketPath(root.string())};
    test::TestPhone phone{test::httpTransport(receiver.port())};
    // Throws std::runtime_error when the pairing fails.
    const std::string memberID = pair();

private:
    std::string pair()
    {
        const auto macKey = base64url::decode(phone.ping().body["pk"].get<std::string>());
        if (macKey) {
            const auto pairing = phone.pairWithKey(
                *macKey, control.request("session.show")["key"].get<std::string>());
            if (pairing.reply)
                return (*pairing.reply)["person_id"].get<std::string>();
        }
        throw std::runtime_error("pairing failed");
    }
};

} // namespace cindervale::bench
