#pragma once

#include "receiver/HTTPRequest.h"

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace cindervale
{

namespace dnssd
{
class Advertisement;
}

// Where the receiver's parts write their lines: level '.' debug, 'i' info, '!' error.
using LogSink = std::function<void(char level, const std::string &text)>;

struct HTTPReply
{
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
};

// Answers one request; runs on a worker thread and may block (a pairing dialog waits there).
using HTTPHandler = std::function<HTTPReply(const HTTPRequest &)>;

// The listener for phones on the local network: one TCP port out of ten consecutive ones, one
// request per connection, one JSON reply, then the connection is closed. The port is advertised
// by Bonjour while an mDNS daemon answers; without one the listener serves unadvertised.
class HTTPServer
{
public:
    static constexpr int portsToTry = 10;
    static constexpr const char *serviceType = "_cindervale._tcp";

    HTTPServer(HTTPHandler handler, LogSink log, std::uint16_t preferredPort,
               std::string serviceName, std::map<std::string, std::string> txt);
    ~HTTPServer();
    HTTPServer(const HTTPServer &) = delete;
    HTTPServer &operator=(const HTTPServer &) = delete;

    // Binds the preferred port or, while ports are in use, one of the next nine, and starts
    // serving. Throws ReceiverError when no port could be bound. Binding completes at once, so
    // the time-out (seconds per port) only bounds a bind that would wait.
    void startAndWait(double timeout);

    // The bound port; 0 before startAndWait succeeded.
    std::uint16_t port() const { return m_port.load(); }

    // Stores a new service name and TXT record and re-advertises with them.
    void setService(std::string serviceName, std::map<std::string, std::string> txt);

    // Stops accepting and advertising and closes the connections' thread; requests in progress
    // get no reply. Does not wait for a handler that is still running.
    void stop();

    // What a listener failure after start does; by default the process exits with status 1 so
    // that the login agent restarts the receiver. Tests replace it.
    void setFatalHandler(std::function<void()> onFatal) { m_onFatal = std::move(onFatal); }

    // The status text of the reply's status line.
    static std::string_view reason(int status);
    // The whole reply: head and JSON body.
    static std::string replyBytes(int status, const nlohmann::json &body);
    // The peer text of "x-peer": the address without port, IPv4-mapped addresses as IPv4.
    static std::string peerAddress(const asio::ip::tcp::endpoint &peer);

    class Connection;

private:
    enum class BindOutcome
    {
        ready,
        inUse,
        failed,
    };

    BindOutcome bind(std::uint16_t port, std::string &failure);
    void applyService();
    void dropAdvertisement();
    void watchAdvertisement();
    void waitForConnections();
    void acceptPending();
    void listenerFailed(const std::string &text);
    void runHandler(std::shared_ptr<Connection> connection, HTTPRequest request);

    HTTPHandler m_handler;
    LogSink m_log;
    std::uint16_t m_preferredPort;
    std::mutex m_serviceMutex; // guards the two fields below
    std::string m_serviceName;
    std::map<std::string, std::string> m_txt;
    std::atomic<std::uint16_t> m_port{0};
    std::function<void()> m_onFatal;

    // Declared before the workers: queued work holds connections whose sockets need the
    // io_context, so the workers go first.
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    std::unique_ptr<dnssd::Advertisement> m_advertisement;
    std::unique_ptr<asio::posix::stream_descriptor> m_advertisementWatch;
    std::string m_advertisedName;
    bool m_advertiseFailureLogged = false;
    bool m_acceptStalled = false;
    std::thread m_ioThread;
    std::thread::id m_ioThreadID;
    std::atomic<bool> m_running{false};
    asio::thread_pool m_workers;
    std::atomic<bool> m_stopped{false};
};

// The TXT record advertised with the service: the current pairing session, the computer's
// display name and the protocol version.
std::map<std::string, std::string> txtRecord(const std::string &sessionID,
                                             const std::string &displayName);

// The Bonjour service name: "health-" and the short host name.
std::string bonjourServiceName(const std::string &shortHostName);

} // namespace cindervale
