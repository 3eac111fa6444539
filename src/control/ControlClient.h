#pragma once

#include "control/ControlProtocol.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace cindervale
{

// Blocking client of the receiver's control socket. Connects lazily, matches responses by id and
// drops the connection after any read or write failure so the next call starts afresh. Not
// thread-safe: each caller owns its client.
class ControlClient
{
public:
    class ClientError : public ReceiverError
    {
    public:
        enum class Kind
        {
            notRunning, // carries the socket path
            io,         // carries a detail text
            remote,     // carries the server's message
        };

        static ClientError notRunning(const std::string &path);
        static ClientError io(const std::string &detail);
        static ClientError remote(const std::string &message);

        Kind kind() const { return m_kind; }
        const std::string &carried() const { return m_carried; }

    private:
        ClientError(Kind kind, std::string carried, const std::string &description);

        Kind m_kind;
        std::string m_carried;
    };

    // `timeoutUnit` is the length of one second of socket time-out; only tests shorten it.
    explicit ControlClient(std::string path,
                           std::chrono::microseconds timeoutUnit = std::chrono::seconds(1));

    // The response's "result"; throws ClientError.
    nlohmann::json request(const std::string &cmd,
                           const nlohmann::json &args = nlohmann::json::object());

    // Subscribes this connection and hands every event to `handler` on the calling thread. Only
    // returns by throwing ClientError, e.g. when the receiver stops.
    [[noreturn]] void subscribe(const std::function<void(const ControlEvent &)> &handler);

    bool connected() const { return m_fd.valid(); }

    // Whether a receiver answers "ping" on the data root's control socket; never throws.
    static bool isRunning(const std::string &dataRoot);

private:
    void connectIfNeeded();
    void setTimeouts(int seconds);
    void send(std::string_view bytes);
    nlohmann::json readLine();
    void disconnect();

    std::string m_path;
    UniqueFd m_fd;
    std::string m_buf;
    std::int64_t m_nextID = 1;
    std::chrono::microseconds m_timeoutUnit;
};

} // namespace cindervale
