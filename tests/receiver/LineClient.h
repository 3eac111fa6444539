#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace cindervale::test
{

// A raw client of the control socket: sends any bytes and reads reply lines one by one, with a
// time-out, so tests can see exactly what the server wrote and when it closed.
class LineClient
{
public:
    explicit LineClient(const std::string &path)
    {
        m_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::connect(m_fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            m_fd.reset();
    }

    bool connected() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // One request line; its id is returned.
    std::int64_t request(const std::string &cmd,
                         const nlohmann::json &args = nlohmann::json::object())
    {
        const std::int64_t id = m_nextID++;
        send(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n");
        return id;
    }

    // The next line as JSON; none on time-out or when the server closed the connection.
    std::optional<nlohmann::json> next(std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        auto line = nextLine(wait);
        if (!line)
            return std::nullopt;
        return nlohmann::json::parse(*line);
    }

    std::optional<std::string> nextLine(std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (auto end = m_buf.find('\n'); end != std::string::npos) {
                std::string line = m_buf.substr(0, end);
                m_buf.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[65536];
            ssize_t n = ::read(m_fd.get(), chunk, sizeof chunk);
            if (n <= 0) {
                m_closed = true;
                return std::nullopt;
            }
            m_buf.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The reply to `id`, skipping event lines and other replies.
    std::optional<nlohmann::json> replyTo(std::int64_t id)
    {
        while (auto line = next())
            if (line->contains("ok") && (*line)["id"] == id)
                return line;
        return std::nullopt;
    }

    // Sends a request and returns its reply.
    nlohmann::json call(const std::string &cmd,
                        const nlohmann::json &args = nlohmann::json::object())
    {
        return replyTo(request(cmd, args)).value_or(nlohmann::json());
    }

    // True once the server has closed this connection (waiting up to `wait`).
    // Whether the server closed the connection within `wait`, seen without reading what it
    // sent before (a client that reads is no longer the client that does not).
    bool closedUnread(std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            pollfd p{m_fd.get(), POLLRDHUP, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP)))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
        }
    }

    bool closedByServer(std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        while (!m_closed && nextLine(wait)) {
        }
        return m_closed;
    }

private:
    UniqueFd m_fd;
    std::string m_buf;
    std::int64_t m_nextID = 1;
    bool m_closed = false;
};

} // namespace cindervale::test
