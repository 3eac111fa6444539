#pragma once

#include "receiver/HTTPRequest.h"

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cindervale
{

namespace dnssd
{
class Advertisement;
}

// Where the receiver's parts write their lines: level '.' debug, 'i' info, '!' error. `fromPeer`
// marks a line that any host on the network can cause, which the log may thin out under a flood.
using LogSink = std::function<void(char level, const std::string &text, bool fromPeer)>;

struct HTTPReply
{
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
};

// Answers one request, which it may take apart (an upload is opened where its body lies); runs on
// a worker thread and may block (a pairing dialog waits there).
using HTTPHandler = std::function<HTTPReply(HTTPRequest)>;

// Which workers run a request's handler. Each lane has threads of its own, so requests of one kind
// (pairings waiting for a dialog, large uploads) can never hold up the others ("/ping").
enum class HTTPLane
{
    quick,
    pairing,
    upload,
};

// What the listener does with a request once its head is in, before any body byte is kept.
struct HTTPAdmission
{
    std::optional<HTTPReply> reply; // answered from the head alone; the body is never read
    HTTPLane lane = HTTPLane::quick;
    // The longest body the route takes. A head that declares more is refused from the head
    // (413), before any body byte is kept; a route that takes no body keeps 0.
    std::size_t maxBody = 0;
    // The head proved its sender (an upload's valid token). Bodies of heads that proved nothing
    // may together hold only the part of the body budget beyond one body of the largest size, so
    // that no number of them can keep a proven sender's largest body out.
    bool proven = false;
};

// Decides from the head alone (the request has no body yet); runs on the quick lane.
using HTTPScreen = std::function<HTTPAdmission(const HTTPRequest &head)>;

// How much a connection may cost the receiver before it has proved anything.
struct HTTPLimits
{
    // The whole head must arrive within this much of the connection being accepted.
    std::chrono::milliseconds headTimeout{10000};
    // A body that brings no byte for this long is given up.
    std::chrono::milliseconds bodyIdleTimeout{30000};
    // And one that comes more slowly on average than `bodyMinRate` bytes a second, counted from
    // its admission plus the grace: a trickle that sends a byte now and then cannot hold its
    // place in the body budget for long either. The grace also bounds the smallest bodies.
    std::chrono::milliseconds bodyGrace{10000};
    double bodyMinRate = 65536;
    // A reply that the peer does not take within this long is given up.
    std::chrono::milliseconds writeTimeout{10000};
    // After a reply, what the peer still sends is read and dropped for this long, at most
    // `lingerBytes`, so that unread bytes do not turn the close into a reset that could swallow
    // the reply. A peer that sends more than that is held unread until the time is over.
    std::chrono::milliseconds lingerTime{2000};
    std::size_t lingerBytes = 65536;
    // Open connections, all together and from one peer address (an IPv6 peer by its /64, see
    // peerKey). Beyond the peer's cap a new connection is closed at once; at the overall cap a
    // connection that has proved nothing makes room: one waiting for its head or its screen,
    // sending a body whose head proved nothing, or lingering after its reply. It is the oldest
    // of the peer with the most of them, so that flooding hosts lose their own first. Only when
    // there is none (every connection is a proven upload or a request being answered) is the
    // new one closed.
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerPeer = 32;
    // Declared bodies being received, all connections together. It holds the largest body the
    // parser allows, and bodies whose heads proved nothing may use only what lies beyond that
    // (see HTTPAdmission::proven), so a phone's largest batch always gets through once the other
    // phones' uploads are done.
    std::size_t bodyBudget = 335544320; // 320 MiB

    // "head=<s>,idle=<s>,grace=<s>,rate=<bytes/s>,write=<s>,linger=<s>,conns=<n>,per-peer=<n>,
    // budget=<bytes>", any of them, over the defaults. Throws ReceiverError on anything else.
    static HTTPLimits parse(std::string_view text);
};

// The listener for phones on the local network: one TCP port out of ten consecutive ones, one
// request per connection, one JSON reply, then the connection is closed. The port is advertised
// by Bonjour while an mDNS daemon answers; without one the listener serves unadvertised.
class HTTPServer
{
public:
    static constexpr int portsToTry = 10;
    // A request's body has this much room after it in its storage, so that a reader that looks
    // past the end of its input can be given the body where it lies instead of a copy.
    static constexpr std::size_t bodySlack = 64;
    static constexpr const char *serviceType = "_cindervale._tcp";

    HTTPServer(HTTPHandler handler, LogSink log, std::uint16_t preferredPort,
               std::string serviceName, std::map<std::string, std::string> txt);
    ~HTTPServer();
    HTTPServer(const HTTPServer &) = delete;
    HTTPServer &operator=(const HTTPServer &) = delete;

    // Both before startAndWait. Without a screen every request is admitted to the quick lane.
    void setScreen(HTTPScreen screen) { m_screen = std::move(screen); }
    void setLimits(const HTTPLimits &limits) { m_limits = limits; }

    // Binds the preferred port or, while ports are in use, one of the next nine, and starts
    // serving. Throws ReceiverError when no port could be bound, and "监听失败:绑定超时" when
    // binding a port (with its advertisement) took longer than `timeout` seconds; no further
    // port is tried then.
    void startAndWait(double timeout);

    // The bound port; 0 before startAndWait succeeded.
    std::uint16_t port() const { return m_port.load(); }

    // Stores a new service name and TXT record and re-advertises with them.
    void setService(std::string serviceName, std::map<std::string, std::string> txt);

    // Stops accepting and advertising and ends the connections' threads; requests in progress
    // get no reply. Does not wait for a handler that is still running.
    void stop();

    // What a listener failure after start does; by default the process exits with status 1 so
    // that the login agent restarts the receiver. Tests replace it.
    void setFatalHandler(std::function<void()> onFatal) { m_onFatal = std::move(onFatal); }

    // Runs while a port is being bound, after the socket listens and before it counts as ready;
    // tests make binding slow with it.
    void setBindStep(std::function<void()> step) { m_bindStep = std::move(step); }

    // The status text of the reply's status line.
    static std::string_view reason(int status);
    // The whole reply: head and JSON body.
    static std::string replyBytes(int status, const nlohmann::json &body);
    // The peer text of "x-peer": the address without port, IPv4-mapped addresses as IPv4.
    static std::string peerAddress(const asio::ip::tcp::endpoint &peer);
    // What limits per peer count a peer text under: an IPv6 address by its /64 network, since
    // one host is given a whole /64 and may speak from any address in it; anything else as is.
    static std::string peerKey(const std::string &peer);
    // The reply to a request that memory could not be found for.
    static HTTPReply outOfMemory();

    // For tests: connections open right now, and body bytes admitted and not yet done with.
    std::size_t openConnections();
    std::size_t admittedBodyBytes();

    class Connection;

private:
    enum class BindOutcome
    {
        ready,
        inUse,
        failed,
    };

    // One open connection's claim on the connection caps, given back when it goes away.
    class Slot;
    // One admitted body's claim on the body budget.
    class Reservation;
    // A connection's place among those waiting for their head.
    struct Waiting;
    // A thread that serves the connections handed to it, each for its whole life.
    class ConnectionThread;

    BindOutcome bind(std::uint16_t port, double timeout, std::string &failure);
    void applyService();
    void dropAdvertisement();
    void watchAdvertisement();
    void waitForConnections();
    void acceptPending();
    // A claim on the caps; none when the peer or, with `full` set, the whole server is at its cap.
    std::shared_ptr<Slot> claimSlot(const std::string &peer, bool &full);
    using WaitingByPeer = std::map<std::string, std::list<std::shared_ptr<Waiting>>>;
    // Lists a connection that may make room at the cap: a new one (on the listener's thread, in
    // accept order) until it proves itself or its request is handed over, or one lingering after
    // its reply.
    std::shared_ptr<Waiting> enlist(std::weak_ptr<Connection> connection,
                                    std::shared_ptr<Slot> slot, const std::string &peer);
    // Takes a connection off the list; false when eviction took it off first.
    bool unlist(Waiting &waiting);
    void takeOff(Waiting &waiting); // with the waiting mutex held
    // Gives back the claim of a listed connection and has it closed on its own thread; false
    // when there is none.
    bool evictOldestWaiting();
    std::unique_ptr<Reservation> reserveBody(std::size_t bytes, bool proven);
    void listenerFailed(const std::string &text);
    void screen(std::shared_ptr<Connection> connection, HTTPRequest head);
    void runHandler(std::shared_ptr<Connection> connection, HTTPLane lane, HTTPRequest request);
    asio::thread_pool &pool(HTTPLane lane);
    void peerLine(char level, const std::string &text) { m_log(level, text, true); }
    void line(char level, const std::string &text) { m_log(level, text, false); }

    HTTPHandler m_handler;
    HTTPScreen m_screen;
    HTTPLimits m_limits;
    LogSink m_log;
    std::uint16_t m_preferredPort;
    std::mutex m_serviceMutex; // guards the two fields below
    std::string m_serviceName;
    std::map<std::string, std::string> m_txt;
    std::atomic<std::uint16_t> m_port{0};
    std::function<void()> m_onFatal;
    std::function<void()> m_bindStep;

    // The claims of the open connections and admitted bodies. Declared before the io_contexts,
    // whose queued work holds connections that give their claims back here when destroyed.
    std::mutex m_claimsMutex;
    std::size_t m_open = 0;
    std::map<std::string, std::size_t> m_openByPeer;
    std::size_t m_reservedBody = 0;
    std::size_t m_reservedUnproven = 0; // the part of m_reservedBody for unproven heads

    // Connections that may make room at the cap, by peer address, oldest first. Their claims
    // live here too, so they are declared after the claims' counts.
    std::mutex m_waitingMutex;
    WaitingByPeer m_waitingByPeer;
    std::uint64_t m_enlisted = 0;

    // The listener's own io_context: accepting, refusing past the caps, the advertisement. The
    // connections it takes are spread over the connection threads, so that a flood of connections
    // being answered and closed neither delays accepting nor holds up every other connection.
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
    // Declared before the request lanes: queued work holds connections whose sockets need the
    // connection threads' io_contexts, so the lanes go first.
    std::vector<std::unique_ptr<ConnectionThread>> m_connectionThreads;
    std::size_t m_nextThread = 0; // on the listener's thread
    asio::thread_pool m_quick;
    asio::thread_pool m_pairing;
    asio::thread_pool m_upload;
    std::atomic<bool> m_stopped{false};
};

// The TXT record advertised with the service: the current pairing session, the computer's
// display name and the protocol version.
std::map<std::string, std::string> txtRecord(const std::string &sessionID,
                                             const std::string &displayName);

// The Bonjour service name: "health-" and the short host name.
std::string bonjourServiceName(const std::string &shortHostName);

} // namespace cindervale
