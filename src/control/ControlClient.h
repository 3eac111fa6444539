#pragma once

#include "control/ControlProtocol.h"
#include "control/LineBuffer.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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

    // Subscribes this connection and hands every event to `handler` on the calling thread;
    // `subscribed` runs once the receiver has accepted the subscription. Only returns by throwing
    // ClientError, e.g. when the receiver stops or another thread calls interrupt().
    [[noreturn]] void subscribe(const std::function<void(const ControlEvent &)> &handler,
                                const std::function<void()> &subscribed = {});

    // The one member another thread may call while the owner blocks in a read: shuts the
    // connection down so the read fails at once, and makes every later connect fail.
    void interrupt();

    bool connected() const { return m_fd.valid(); }

    // Whether a receiver answers "ping" on the data root's control socket; never throws.
    static bool isRunning(const std::string &dataRoot);

private:
    // Connects, waiting at most `seconds` (in time-out units) for a receiver that does not accept.
    void connectIfNeeded(int seconds);
    void setTimeouts(int fd, int seconds) const;
    void setTimeouts(int seconds);
    void send(std::string_view bytes);
    nlohmann::json readLine();
    void disconnect();

    std::string m_path;
    // Guards m_fd against interrupt(); only the owning thread changes it.
    std::mutex m_fdLock;
    bool m_interrupted = false;
    UniqueFd m_fd;
    LineBuffer m_lines;
    std::int64_t m_nextID = 1;
    std::chrono::microseconds m_timeoutUnit;
};

} // namespace cindervale
