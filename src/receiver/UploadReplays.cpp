#include "receiver/UploadReplays.h"

namespace cindervale
{

std::optional<nlohmann::json> UploadReplays::reply(const std::string &token,
                                                   const std::string &digest)
{
    std::string text;
    {
        std::lock_guard lock(m_lock);
        auto device = m_devices.find(token);
        if (device == m_devices.end())
            return std::nullopt;
        auto found = device->second.replies.find(digest);
        if (found == device->second.replies.end())
            return std::nullopt;
        text = found->second;
    }
    return nlohmann::json::parse(text);
}

void UploadReplays::remember(const std::string &token, const std::string &digest,
                             const nlohmann::json &reply)
{
    // kept as text: a few hundred bytes, where the parsed object would take several times that
    std::string text;
    try {
        text = reply.dump();
    } catch (const nlohmann::json::exception &) {
        return; // a reply with no JSON form cannot be sent either
    }
    std::lock_guard lock(m_lock);
    Device &device = m_devices[token];
    if (!device.replies.try_emplace(digest, std::move(text)).second)
        return; // known already; its place in the order stays
    device.order.push_back(digest);
    if (device.order.size() > m_perDevice) {
        device.replies.erase(device.order.front());
        device.order.pop_front();
    }
}

} // namespace cindervale
