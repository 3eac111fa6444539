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
        const Kept &kept = found->second;
        text = kept.whole.empty() ? kept.small : kept.whole;
    }
    return nlohmann::json::parse(text);
}

void UploadReplays::remember(const std::string &token, const std::string &digest,
                             const nlohmann::json &reply)
{
    // kept as text: a few hundred bytes, where the parsed object would take several times that
    Kept kept;
    try {
        auto warnings = reply.find("warnings");
        if (reply.is_object() && warnings != reply.end() && !warnings->empty()) {
            nlohmann::json small = reply;
            small["warnings"] = nlohmann::json::array();
            kept.small = small.dump();
            kept.whole = reply.dump();
            if (kept.whole.size() > m_replyBudget)
                std::string().swap(kept.whole);
        } else {
            kept.small = reply.dump();
        }
    } catch (const nlohmann::json::exception &) {
        return; // a reply with no JSON form cannot be sent either
    }
    std::lock_guard lock(m_lock);
    Device &device = m_devices[token];
    auto [entry, added] = device.replies.try_emplace(digest, std::move(kept));
    if (!added)
        return; // known already; its place in the order stays
    device.order.push_back(digest);
    if (!entry->second.whole.empty()) {
        device.whole.push_back(digest);
        device.wholeBytes += entry->second.whole.size();
    }
    // the oldest replies kept whole shrink to their smaller form until the budget holds
    while (device.wholeBytes > m_replyBudget) {
        std::string &text = device.replies.at(device.whole.front()).whole;
        device.wholeBytes -= text.size();
        std::string().swap(text);
        device.whole.pop_front();
    }
    if (device.order.size() > m_perDevice) {
        forget(device, device.order.front());
        device.order.pop_front();
    }
}

void UploadReplays::forget(Device &device, const std::string &digest)
{
    // the replies kept whole are listed in the order's own order: the oldest of all, when it is
    // one of them, is their first
    if (!device.whole.empty() && device.whole.front() == digest) {
        device.wholeBytes -= device.replies.at(digest).whole.size();
        device.whole.pop_front();
    }
    device.replies.erase(digest);
}

std::size_t UploadReplays::wholeBytes(const std::string &token)
{
    std::lock_guard lock(m_lock);
    auto device = m_devices.find(token);
    return device == m_devices.end() ? 0 : device->second.wholeBytes;
}

} // namespace cindervale
