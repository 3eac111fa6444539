#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cindervale
{

// The uploads each paired device had accepted, so that the same sealed body sent again changes
// nothing: a replay by anyone on the network, or the phone's own retry of a batch whose reply it
// never saw. An upload is known by the SHA-256 of its whole sealed body (a fresh random nonce is
// sealed into every batch the phone sends) under its device token; the last `perDevice` accepted
// uploads of each device are remembered, with the reply they got, while the receiver runs.
class UploadReplays
{
public:
    static constexpr std::size_t defaultPerDevice = 4096;

    explicit UploadReplays(std::size_t perDevice = defaultPerDevice) : m_perDevice(perDevice) {}

    // The reply the upload got the first time, or none for an upload not seen before.
    std::optional<nlohmann::json> reply(const std::string &token, const std::string &digest);
    // Notes an accepted upload and its reply; the device's oldest one goes past the limit.
    void remember(const std::string &token, const std::string &digest, const nlohmann::json &reply);

private:
    struct Device
    {
        std::map<std::string, std::string> replies; // digest -> the reply's JSON text
        std::deque<std::string> order;              // digests, oldest first
    };

    std::size_t m_perDevice;
    std::mutex m_lock; // guards m_devices
    std::map<std::string, Device> m_devices;
};

} // namespace cindervale
