#pragma once

// The one path of the link's control requests; for the link's own sources only.

#include "app/core/LinkWorker.h"
#include "app/core/ReceiverLink.h"
#include "control/ControlClient.h"

#include <exception>
#include <string>

namespace cindervale
{

template <class T, class Decode>
void ReceiverLink::call(ControlProtocol::Command command, nlohmann::json args, Decode decode,
                        std::function<void(LinkReply<T>)> done)
{
    std::function<LinkReply<T>()> work = [path = ControlProtocol::socketPath(m_dataRoot), command,
                                          args = std::move(args), decode] {
        LinkReply<T> reply;
        try {
            // One connection serves exactly one request.
            ControlClient client(path);
            reply.value = decode(client.request(std::string(ControlProtocol::name(command)), args));
        } catch (const std::exception &e) {
            reply.value.reset();
            reply.error = QString::fromUtf8(e.what());
        }
        return reply;
    };
    m_worker->run<LinkReply<T>>(std::move(work), std::move(done));
}

// A reply read strictly into T.
template <class T> T decoded(const nlohmann::json &result)
{
    T value;
    from_json(result, value);
    return value;
}

} // namespace cindervale
