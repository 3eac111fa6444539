#pragma once

#include "control/ControlProtocol.h"

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace cindervale
{

class Logger;

// The receiver's end of the control socket: newline-framed JSON requests from any number of local
// clients of the same user, one reply line per request, and event lines pushed to the
// connections that asked for them with "events".
//
// All of the server's own state lives on one thread (its io_context); only the handler of a long
// command (time-out over 5 s) runs on a worker pool, so a slow query never delays "ping". Its
// reply goes back through the server's thread and only to a connection that is still open.
//
// Replies and events wait in each connection's own outgoing buffer and are written as its socket
// takes them, so a client that does not read never delays another's reply; it is closed once its
// buffer would pass the pending limit or its socket takes nothing for the stall time.
class ControlServer
{
public:
    // Never throws: refusals come back as a response whose ok is false.
    using Handler = std::function<ControlResponse(const ControlRequest &)>;

    static constexpr std::size_t readChunk = 65536;
    // A connection holding more unconsumed bytes than this, received or still to be sent, is
    // closed without a reply.
    static constexpr std::size_t maxPendingBytes = 1048576;
    static constexpr int backlog = 16;
    // A connection whose socket takes nothing of its pending output for this long is closed
    // (each stall counted on its own).
    static constexpr std::chrono::milliseconds writeStall{2000};
    static constexpr std::size_t maxPathBytes = 103;
    // A connection's turn: at most this many lines, and no more lines once this long has passed,
    // before the other connections and newcomers get theirs, so that a stream of requests on
    // any number of connections keeps a fresh client waiting no more than a moment.
    static constexpr std::size_t linesPerTurn = 8;
    static constexpr std::chrono::microseconds turnTime{1000};
    // Connections held at once. A new one past it closes the one idle the longest (unsubscribed
    // first), or is refused when every one is busy, so that no local client can take the
    // descriptors the phones' connections need.
    static constexpr std::size_t maxConnections = 256;

    // `allowedPeer` is the only user id whose connections are served; tests change it.
    ControlServer(std::string path, std::shared_ptr<Logger> log, Handler handler,
                  uid_t allowedPeer = ::geteuid());
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Creates the socket (mode 0600) and starts serving. Throws ReceiverError; when another
    // receiver answers on the path the message holds "另一份接收服务" and its socket is left alone.
    void start();

    // Closes every connection and removes the socket file this server made. Waits for the
    // server's thread; safe to call more than once.
    void stop();

    // From any thread: the event line goes to every subscribed connection, in call order.
    void broadcast(const ControlEvent &event);

    const std::string &path() const { return m_path; }

    // True when something accepts a connection on the socket at `path`.
    static bool probe(const std::string &path);

private:
    struct Conn;
    using ConnPtr = std::shared_ptr<Conn>;

    void waitForConnections();
    void acceptPending();
    void accepted(int fd);
    // Closes the connection idle the longest; false when every connection is busy.
    bool makeRoom();
    void waitForInput(const ConnPtr &conn);
    void readAvailable(const ConnPtr &conn);
    void handleLines(const ConnPtr &conn);
    void handleLine(const ConnPtr &conn, std::string_view line);
    // Queues bytes on the connection and starts writing them.
    void send(const ConnPtr &conn, std::string bytes);
    void flush(const ConnPtr &conn);
    bool registered(const ConnPtr &conn) const;
    void drop(const ConnPtr &conn);
    void stopOnThread();
    ControlResponse call(const ControlRequest &request) const;

    std::string m_path;
    std::shared_ptr<Logger> m_log;
    Handler m_handler;
    uid_t m_allowedPeer;

    // Declared before the pool: a long command's worker posts its reply here, so the pool is
    // joined first.
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    asio::local::stream_protocol::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    std::map<int, ConnPtr> m_conns;
    bool m_acceptFailureLogged = false;
    // Each said once for each time the connections reach the cap.
    bool m_closingLogged = false;
    bool m_refusingLogged = false;
    // The socket file this server bound, so that stop never removes another receiver's socket.
    bool m_bound = false;
    dev_t m_boundDevice = 0;
    ino_t m_boundInode = 0;
    bool m_stopped = false;
    std::thread m_thread;
    asio::thread_pool m_pool;
};

} // namespace cindervale
