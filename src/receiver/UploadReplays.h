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
//
// Warnings can make a reply far larger than its counts, so a device's replies are kept whole
// only within `replyBudget` bytes, the newest first; an older one keeps its counts with its
// warnings left out, which the log holds all the same.
class UploadReplays
{
public:
    static constexpr std::size_t defaultPerDevice = 4096;
    static constexpr std::size_t defaultReplyBudget = 4 << 20;

    explicit UploadReplays(std::size_t perDevice = defaultPerDevice,
                           std::size_t replyBudget = defaultReplyBudget)
        : m_perDevice(perDevice), m_replyBudget(replyBudget)
    {}

    // The reply the upload got the first time, or none for an upload not seen before.
    std::optional<nlohmann::json> reply(const std::string &token, const std::string &digest);
    // Notes an accepted upload and its reply; the device's oldest one goes past the limit.
    void remember(const std::string &token, const std::string &digest, const nlohmann::json &reply);
    // The bytes of the device's replies kept whole beside their smaller form.
    std::size_t wholeBytes(const std::string &token);

private:
    struct Kept
    {
        std::string small; // the reply's JSON text without its warnings
        std::string whole; // the whole reply's, when it has warnings and is still kept
    };
    struct Device
    {
        std::map<std::string, Kept> replies; // by digest
        std::deque<std::string> order;       // digests, oldest first
        std::deque<std::string> whole;       // digests whose `whole` is kept, oldest first
        std::size_t wholeBytes = 0;
    };

    static void forget(Device &device, const std::string &digest);

    std::size_t m_perDevice;
    std::size_t m_replyBudget;
    std::mutex m_lock; // guards m_devices
    std::map<std::string, Device> m_devices;
};

} // namespace cindervale
