#include "receiver/HTTPServer.h"

#include "platform/Dnssd.h"
#include "platform/Memory.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Text.h"
#include "receiver/IoLoop.h"
#include "wire/NumberText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

namespace cindervale
{

namespace
{

constexpr std::size_t maxChunk = 1048576; // at most 1 MiB per receive
constexpr std::size_t lingerChunk = 65536;
constexpr std::size_t acceptsPerTurn = 64;
// Kernel receive buffers: small while a connection has proved nothing, large for an admitted body.
constexpr int untrustedReceiveBuffer = 65536;
constexpr int admittedReceiveBuffer = 4194304;
constexpr std::size_t quickThreads = 2;
constexpr std::size_t pairingThreads = 2;
// After a request with a body or a reply this large, the memory its passing copies took is given
// back to the system once the reply is out. Not after the phone's usual uploads of a megabyte or
// so: each would ask for the same memory again, at a third more processor time.
constexpr std::size_t largeBody = 4 << 20;
constexpr std::size_t largeReply = 1 << 20;
constexpr std::size_t uploadThreads = 4;

// Threads serving connections: some, so that one busy with a flood of hostile connections does
// not hold up the phone's, but no more than half the processors.
std::size_t connectionThreads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
}

std::string errnoText(int err)
{
    return std::strerror(err);
}

std::chrono::milliseconds seconds(double value)
{
    return std::chrono::milliseconds(static_cast<long long>(value * 1000.0));
}

} // namespace

HTTPLimits HTTPLimits::parse(std::string_view text)
{
    HTTPLimits limits;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t eq = item.find('=');
        const std::string key(item.substr(0, eq));
        const auto number =
            eq == std::string_view::npos ? std::nullopt : readCNumber(item.substr(eq + 1));
        if (!number || !std::isfinite(*number) || *number < 0)
            throw ReceiverError("限额写法不对:" + std::string(item));
        if (key == "head")
            limits.headTimeout = seconds(*number);
        else if (key == "idle")
            limits.bodyIdleTimeout = seconds(*number);
        else if (key == "grace")
            limits.bodyGrace = seconds(*number);
        else if (key == "rate")
            limits.bodyMinRate = *number;
        else if (key == "write")
            limits.writeTimeout = seconds(*number);
        else if (key == "linger")
            limits.lingerTime = seconds(*number);
        else if (key == "conns")
            limits.maxConnections = static_cast<std::size_t>(*number);
        else if (key == "per-peer")
            limits.maxConnectionsPerPeer = static_cast<std::size_t>(*number);
        else if (key == "budget")
            limits.bodyBudget = static_cast<std::size_t>(*number);
        else
            throw ReceiverError("限额写法不对:" + std::string(item));
    }
    return limits;
}

class HTTPServer::Slot
{
public:
    Slot(HTTPServer &server, std::string peer) : m_server(server), m_peer(std::move(peer)) {}
    ~Slot() { release(); }
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;

    // From any thread; the first call gives the claim back, later ones do nothing.
    void release()
    {
        std::lock_guard lock(m_server.m_claimsMutex);
        if (m_released)
            return;
        m_released = true;
        --m_server.m_open;
        auto it = m_server.m_openByPeer.find(m_peer);
        if (it != m_server.m_openByPeer.end() && --it->second == 0)
            m_server.m_openByPeer.erase(it);
    }

private:
    HTTPServer &m_server;
    std::string m_peer;
    bool m_released = false; // guarded by the claims mutex
};

// Shared by the waiting list and the connection: whichever of eviction (on the listener's
// thread) and the connection itself (head complete, closed, gone) comes first takes it off the
// list, and the other sees that. Its fields are guarded by the waiting mutex.
struct HTTPServer::Waiting
{
    std::weak_ptr<Connection> connection;
    std::shared_ptr<Slot> slot;
    std::uint64_t order = 0; // accept order
    WaitingByPeer::iterator peer;
    std::list<std::shared_ptr<Waiting>>::iterator where; // in its peer's list
    bool listed = false;
};

class HTTPServer::ConnectionThread
{
public:
    ConnectionThread() : m_work(asio::make_work_guard(m_io)) {}
    ~ConnectionThread() { stop(); }
    ConnectionThread(const ConnectionThread &) = delete;
    ConnectionThread &operator=(const ConnectionThread &) = delete;

    asio::io_context &io() { return m_io; }

    void start(const std::function<void()> &onLost)
    {
        m_thread = std::thread([this, onLost] { runSurvivingAllocationFailures(m_io, onLost); });
    }

    // Leaves its connections where they are, like the listener.
    void stop()
    {
        m_work.reset();
        m_io.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Where lingering connections drop what still arrives: one for all of them, since nobody
    // reads it, and only this thread's reads write it.
    asio::mutable_buffer scratch(std::size_t most)
    {
        return asio::buffer(m_scratch.data(),
                            std::min(m_scratch.size(), std::max<std::size_t>(most, 1)));
    }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::array<char, lingerChunk> m_scratch{};
    std::thread m_thread;
};

class HTTPServer::Reservation
{
public:
    Reservation(HTTPServer &server, std::size_t bytes, bool proven)
        : m_server(server), m_bytes(bytes), m_proven(proven)
    {}
    ~Reservation()
    {
        std::lock_guard lock(m_server.m_claimsMutex);
        m_server.m_reservedBody -= m_bytes;
        if (!m_proven)
            m_server.m_reservedUnproven -= m_bytes;
    }
    Reservation(const Reservation &) = delete;
    Reservation &operator=(const Reservation &) = delete;

private:
    HTTPServer &m_server;
    std::size_t m_bytes;
    bool m_proven;
};

// One accepted connection. It is made on the listener's thread and from then on touched only on
// its connection thread; the screen and the handler run on workers and hand their answers back
// to that thread.
//
// Nothing is set aside for a connection before its bytes arrive: the head is read as it comes,
// the body only after the screen admitted the head and the body budget took its declared size.
// Then the buffer for the whole request is set aside at once, so that it never grows by copying;
// its pages are only taken as the bytes arrive.
class HTTPServer::Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(HTTPServer &server, ConnectionThread &thread, asio::ip::tcp::socket socket,
               std::string peer, std::string key, std::shared_ptr<Slot> slot)
        : m_server(server), m_thread(thread), m_socket(std::move(socket)), m_peer(std::move(peer)),
          m_key(std::move(key)), m_slot(std::move(slot)), m_deadline(thread.io()),
          m_pace(thread.io()), m_accepted(std::chrono::steady_clock::now())
    {}
    ~Connection()
    {
        // one that went without being closed (its work was dropped) waits no more either
        if (m_waiting)
            m_server.unlist(*m_waiting);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // On the listener's thread, right after the accept, so that the list is in accept order.
    void enlist() { m_waiting = m_server.enlist(weak_from_this(), m_slot, m_key); }

    // The rest runs on the connection's own thread.
    asio::io_context &io() { return m_thread.io(); }

    void start()
    {
        asio::error_code ignored;
        m_socket.non_blocking(true, ignored); // reads take what has come, never wait
        // the head's time counts from the accept, not from when this thread got to it
        armDeadline(m_server.m_limits.headTimeout -
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - m_accepted));
        readNow();
    }

    // Closed to make room for a new connection; its claim was given back already.
    void evict()
    {
        if (m_closed)
            return;
        // one that lingers after its reply is closed without a word
        if (!m_head)
            m_server.peerLine('i', "连接太多,关掉等请求头最久的一个(" + m_peer + ")");
        else if (!m_replying)
            m_server.peerLine('i', "连接太多,关掉一个没凭令牌的请求(" + m_peer + ")");
        close();
    }

    // The screen's answer, back on the io thread.
    void admitted(HTTPAdmission admission)
    {
        if (m_closed)
            return;
        if (!admission.reply && m_head->bodyLength > admission.maxBody) {
            const std::string message = HTTPHead::bodyTooLarge(m_head->bodyLength);
            m_server.peerLine('i', "坏请求(" + m_peer + "):" + message);
            admission.reply = HTTPReply{413, {{"ok", false}, {"error", message}}};
        }
        if (admission.reply) {
            reply(admission.reply->status, admission.reply->body);
            return;
        }
        // a proven sender's request is never given up for a newcomer
        if (admission.proven && !stopWaiting())
            return; // evicted meanwhile; closed next
        m_lane = admission.lane;
        m_reservation = m_server.reserveBody(m_head->bodyLength, admission.proven);
        if (!m_reservation) {
            m_server.line('i', "接收缓冲已满,拒绝(" + m_peer +
                                   "):" + std::to_string(m_head->bodyLength) + " 字节");
            reply(503, {{"ok", false}, {"error", "接收服务忙,稍后再试"}});
            return;
        }
        try {
            m_buf.reserve(m_head->bodyStart + m_head->bodyLength + bodySlack);
        } catch (const std::bad_alloc &) {
            outOfMemory();
            return;
        }
        if (m_head->bodyLength > untrustedReceiveBuffer) {
            // an admitted body may come at full speed
            const int room = admittedReceiveBuffer;
            ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        }
        m_admittedAt = std::chrono::steady_clock::now();
        armDeadline(m_server.m_limits.bodyIdleTimeout);
        armPace();
        continueBody();
    }

    void reply(int status, const nlohmann::json &body)
    {
        if (m_closed)
            return;
        m_replying = true;
        armDeadline(m_server.m_limits.writeTimeout);
        auto bytes = std::make_shared<std::string>(HTTPServer::replyBytes(status, body));
        const bool large =
            bytes->size() >= largeReply || (m_head && m_head->bodyLength >= largeBody);
        asio::async_write(m_socket, asio::buffer(*bytes),
                          [self = shared_from_this(), bytes, large](const asio::error_code &ec,
                                                                    std::size_t) mutable {
                              bytes.reset();
                              if (large)
                                  memory::giveBackFree();
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->linger();
                          });
    }

private:
    void armDeadline(std::chrono::milliseconds after)
    {
        m_deadline.expires_after(after);
        m_deadline.async_wait([self = shared_from_this()](const asio::error_code &ec) {
            if (ec)
                return;
            if (!self->m_replying)
                self->m_server.peerLine('.', "连接超时,关掉(" + self->m_peer + ")");
            self->close();
        });
    }

    // Once the grace is over a body must keep up the minimum rate on average: the time it may
    // have taken is the grace plus what the bytes it has sent are worth at that rate.
    void armPace()
    {
        const double rate = m_server.m_limits.bodyMinRate;
        if (rate <= 0 || m_buf.size() >= m_head->bodyStart + m_head->bodyLength)
            return;
        const double received = static_cast<double>(m_buf.size() - m_head->bodyStart);
        const auto due = m_admittedAt + m_server.m_limits.bodyGrace +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(received / rate));
        if (std::chrono::steady_clock::now() >= due) {
            m_server.peerLine(
                'i', "body 来得太慢(" + m_peer + "):收到 " + std::to_string(m_buf.size()) + "/" +
                         std::to_string(m_head->bodyStart + m_head->bodyLength) + ",关掉");
            close();
            return;
        }
        m_pace.expires_at(due);
        m_pace.async_wait([self = shared_from_this()](const asio::error_code &ec) {
            if (!ec && !self->m_closed && !self->m_handedOver)
                self->armPace(); // judged again with what has come since
        });
    }

    void waitForBytes()
    {
        m_socket.async_wait(asio::socket_base::wait_read,
                            [self = shared_from_this()](const asio::error_code &ec) {
                                if (ec) {
                                    self->failed(ec);
                                    return;
                                }
                                self->readNow();
                            });
    }

    void readNow()
    {
        try {
            readAvailable();
        } catch (const std::bad_alloc &) {
            outOfMemory();
        }
    }

    // Reads what has arrived, at most what the request still needs.
    void readAvailable()
    {
        asio::error_code ec;
        std::size_t want = std::max<std::size_t>(m_socket.available(ec), 1);
        if (m_head) {
            const std::size_t needed = m_head->bodyStart + m_head->bodyLength;
            want = std::min(want, needed - std::min(needed, m_buf.size()));
        } else {
            // a head that does not end within the limit is refused; no need to hold more of it
            want = std::min(want, HTTPHead::maxHeadBytes + HTTPHead::crlfcrlf.size() + 1);
        }
        want = std::clamp<std::size_t>(want, 1, maxChunk);
        const std::size_t old = m_buf.size();
        m_buf.resize(old + want);
        const std::size_t n = m_socket.read_some(asio::buffer(m_buf.data() + old, want), ec);
        m_buf.resize(old + n);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            waitForBytes();
            return;
        }
        if (ec && ec != asio::error::eof) {
            failed(ec);
            return;
        }
        received(ec == asio::error::eof);
    }

    void failed(const asio::error_code &ec)
    {
        if (ec != asio::error::operation_aborted && !m_closed)
            m_server.peerLine('.', "连接出错(" + m_peer + "):" + ec.message());
        close();
    }

    void outOfMemory()
    {
        m_buf = {};
        m_server.line('!', "内存不够,拒绝(" + m_peer + ")");
        const HTTPReply answer = HTTPServer::outOfMemory();
        reply(answer.status, answer.body);
    }

    void received(bool finished)
    {
        if (!m_head) {
            auto outcome = HTTPHead::parse(m_buf, m_headSearched);
            if (outcome.kind == HTTPHead::Outcome::Kind::bad) {
                m_server.peerLine('i', "坏请求(" + m_peer + "):" + logText(outcome.message));
                reply(outcome.status, {{"ok", false}, {"error", outcome.message}});
                return;
            }
            if (outcome.kind == HTTPHead::Outcome::Kind::incomplete) {
                m_headSearched = m_buf.size();
                if (finished)
                    close();
                else
                    waitForBytes();
                return;
            }
            m_head = std::move(outcome.parsed);
            m_finished = finished;
            m_deadline.cancel();
            HTTPRequest head;
            head.method = m_head->method;
            head.path = m_head->path;
            head.headers = m_head->headers;
            head.headers["x-peer"] = m_peer;
            m_server.screen(shared_from_this(), std::move(head));
            return;
        }
        m_finished = finished;
        if (!finished)
            armDeadline(m_server.m_limits.bodyIdleTimeout);
        continueBody();
    }

    void continueBody()
    {
        const std::size_t needed = m_head->bodyStart + m_head->bodyLength;
        if (m_buf.size() < needed) {
            if (m_finished) {
                m_server.peerLine('i', "body 不完整(" + m_peer + "):收到 " +
                                           std::to_string(m_buf.size()) + "/" +
                                           std::to_string(needed));
                close();
            } else {
                waitForBytes();
            }
            return;
        }
        if (!stopWaiting())
            return; // evicted meanwhile; closed next
        m_deadline.cancel();
        m_pace.cancel();
        m_handedOver = true;
        HTTPRequest request;
        request.method = std::move(m_head->method);
        request.path = std::move(m_head->path);
        request.headers = std::move(m_head->headers);
        request.headers["x-peer"] = m_peer;
        // the buffer becomes the body: drop the head in place, then whatever followed the body
        request.body = std::move(m_buf);
        request.body.erase(0, m_head->bodyStart);
        request.body.resize(m_head->bodyLength);
        m_buf = {};
        m_server.runHandler(shared_from_this(), m_lane, std::move(request));
    }

    void linger()
    {
        if (!stopWaiting()) { // a bad head's reply went out while it was evicted
            close();
            return;
        }
        asio::error_code ignored;
        m_socket.shutdown(asio::socket_base::shutdown_send, ignored);
        m_reservation.reset();
        m_buf = {};
        // The reply is out; what is left is a courtesy that a newcomer at the cap may end.
        m_waiting = m_server.enlist(weak_from_this(), m_slot, m_key);
        m_deadline.expires_after(m_server.m_limits.lingerTime);
        m_deadline.async_wait([self = shared_from_this()](const asio::error_code &ec) {
            if (!ec)
                self->close();
        });
        drain();
    }

    void drain()
    {
        m_socket.async_read_some(
            m_thread.scratch(m_server.m_limits.lingerBytes - m_drained),
            [self = shared_from_this()](const asio::error_code &ec, std::size_t n) {
                self->m_drained += n;
                if (ec) {
                    self->close();
                    return;
                }
                // Past the cap nothing more is read: a sender that goes on is held, its window
                // shut, until the linger time is over, rather than let in again at once to be
                // answered again.
                if (self->m_drained < self->m_server.m_limits.lingerBytes)
                    self->drain();
            });
    }

    // False when eviction took the connection off the list first.
    bool stopWaiting()
    {
        if (!m_waiting)
            return true;
        const bool wasListed = m_server.unlist(*m_waiting);
        m_waiting.reset();
        return wasListed;
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        asio::error_code ignored;
        m_deadline.cancel();
        m_pace.cancel();
        m_socket.close(ignored);
        m_buf = {};
        m_reservation.reset();
        stopWaiting();
        m_slot->release(); // a closed connection counts no more, whoever still holds it
    }

    // Texts from the network go into the log with their control characters shown, never obeyed.
    static std::string logText(const std::string &text) { return utf8::escaped(text); }

    HTTPServer &m_server;
    ConnectionThread &m_thread;
    asio::ip::tcp::socket m_socket;
    std::string m_peer;
    std::string m_key; // what the per-peer limits count it under
    std::shared_ptr<Slot> m_slot;
    std::unique_ptr<Reservation> m_reservation;
    std::string m_buf;
    std::size_t m_headSearched = 0; // bytes of m_buf that held no end of the head
    std::optional<HTTPHead::Parsed> m_head;
    HTTPLane m_lane = HTTPLane::quick;
    asio::steady_timer m_deadline;
    asio::steady_timer m_pace;          // the admitted body's average rate
    std::shared_ptr<Waiting> m_waiting; // while it may make room at the cap
    std::chrono::steady_clock::time_point m_accepted;
    std::chrono::steady_clock::time_point m_admittedAt;
    std::size_t m_drained = 0;
    bool m_finished = false;
    bool m_handedOver = false; // the whole request went to its handler
    bool m_replying = false;
    bool m_closed = false;
};

HTTPServer::HTTPServer(HTTPHandler handler, LogSink log, std::uint16_t preferredPort,
                       std::string serviceName, std::map<std::string, std::string> txt)
    : m_handler(std::move(handler)), m_log(std::move(log)), m_preferredPort(preferredPort),
      m_serviceName(std::move(serviceName)), m_txt(std::move(txt)),
      m_work(asio::make_work_guard(m_io)), m_acceptor(m_io), m_acceptRetry(m_io),
      m_quick(quickThreads), m_pairing(pairingThreads), m_upload(uploadThreads)
{
    for (std::size_t i = connectionThreads(); i > 0; --i)
        m_connectionThreads.push_back(std::make_unique<ConnectionThread>());
    if (!m_log)
        m_log = [](char, const std::string &, bool) {};
    m_onFatal = [] {
        std::fflush(nullptr);
        std::_Exit(1);
    };
}

HTTPServer::~HTTPServer()
{
    stop();
    m_quick.join();
    m_pairing.join();
    m_upload.join();
}

std::string_view HTTPServer::reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

std::string HTTPServer::replyBytes(int status, const nlohmann::json &body)
{
    std::string text;
    try {
        text = body.dump();
    } catch (const nlohmann::json::exception &) {
        text = R"({"ok":false,"error":"encode failed"})";
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) +
                      "\r\n"
                      "Content-Type: application/json; charset=utf-8\r\n"
                      "Content-Length: " +
                      std::to_string(text.size()) +
                      "\r\n"
                      "Connection: close\r\n"
                      "\r\n";
    return out + text;
}

std::string HTTPServer::peerAddress(const asio::ip::tcp::endpoint &peer)
{
    const auto address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    if (address.is_v4() || address.is_v6())
        return address.to_string();
    return "?";
}

std::string HTTPServer::peerKey(const std::string &peer)
{
    asio::error_code ec;
    const auto address = asio::ip::make_address_v6(peer, ec);
    if (ec || address.is_v4_mapped())
        return peer;
    auto bytes = address.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

HTTPReply HTTPServer::outOfMemory()
{
    return {503, {{"ok", false}, {"error", "内存不够,稍后再试"}}};
}

std::size_t HTTPServer::openConnections()
{
    std::lock_guard lock(m_claimsMutex);
    return m_open;
}

std::size_t HTTPServer::admittedBodyBytes()
{
    std::lock_guard lock(m_claimsMutex);
    return m_reservedBody;
}

void HTTPServer::startAndWait(double timeout)
{
    std::string message = "没有可用端口";
    for (int attempt = 0; attempt < portsToTry; ++attempt) {
        const unsigned candidate = unsigned{m_preferredPort} + static_cast<unsigned>(attempt);
        if (candidate > 65535)
            break;
        std::string failure;
        switch (bind(static_cast<std::uint16_t>(candidate), timeout, failure)) {
        case BindOutcome::ready:
            if (m_port != m_preferredPort && m_preferredPort != 0)
                line('i', "端口 " + std::to_string(m_preferredPort) + " 被占,改用 " +
                              std::to_string(m_port) + "(二维码里带的是实际端口)");
            return;
        case BindOutcome::inUse:
            message = "端口 " + std::to_string(candidate) + " 被占用";
            break;
        case BindOutcome::failed:
            throw ReceiverError("监听失败:" + failure);
        }
    }
    throw ReceiverError(message);
}

HTTPServer::BindOutcome HTTPServer::bind(std::uint16_t port, double timeout, std::string &failure)
{
    const auto deadline = std::chrono::steady_clock::now() + seconds(timeout);
    // one dual-stack socket for IPv6 and IPv4 peers; IPv4 alone where IPv6 is missing
    bool v6 = true;
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        v6 = false;
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    }
    if (!fd) {
        failure = errnoText(errno);
        return BindOutcome::failed;
    }
    // SO_REUSEADDR only: a port in TIME_WAIT is reusable, one held by a live listener is not
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc;
    if (v6) {
        int off = 0;
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (rc == 0)
        rc = ::listen(fd.get(), SOMAXCONN);
    if (rc != 0) {
        const int err = errno;
        if (err == EADDRINUSE)
            return BindOutcome::inUse;
        failure = errnoText(err);
        return BindOutcome::failed;
    }
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&local), &len);
    const std::uint16_t bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port
                                         : reinterpret_cast<sockaddr_in *>(&local)->sin_port);

    asio::error_code ec;
    m_acceptor.assign(v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd.release(), ec);
    if (ec) {
        failure = ec.message();
        return BindOutcome::failed;
    }
    m_port = bound;
    // Binding itself never waits; what can is the step around it (the advertisement asks the
    // mDNS daemon). A listener not ready in time is given up, like one that never got ready.
    if (m_bindStep)
        m_bindStep();
    applyService();
    if (std::chrono::steady_clock::now() > deadline) {
        dropAdvertisement();
        m_acceptor.close(ec);
        m_port = 0;
        failure = "绑定超时";
        return BindOutcome::failed;
    }
    waitForConnections();
    const auto lost = [this] { line('!', "内存不够,丢下一个连接"); };
    for (auto &thread : m_connectionThreads)
        thread->start(lost);
    m_ioThread = std::thread([this, lost] { runSurvivingAllocationFailures(m_io, lost); });
    m_ioThreadID = m_ioThread.get_id();
    m_running = true;
    line('i', "监听就绪:端口 " + std::to_string(bound));
    return BindOutcome::ready;
}

void HTTPServer::setService(std::string serviceName, std::map<std::string, std::string> txt)
{
    {
        std::lock_guard lock(m_serviceMutex);
        m_serviceName = std::move(serviceName);
        m_txt = std::move(txt);
    }
    if (!m_running || m_stopped)
        return; // applied when the port is bound
    if (m_ioThreadID == std::this_thread::get_id()) {
        applyService();
        return;
    }
    // the advertisement belongs to the io thread; wait for it there, unless the server stops
    auto done = std::make_shared<std::promise<void>>();
    auto applied = done->get_future();
    asio::post(m_io, [this, done] {
        applyService();
        done->set_value();
    });
    while (applied.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (m_stopped)
            return;
    }
}

// Runs on the io_context's thread (or before it starts).
void HTTPServer::applyService()
{
    std::string name;
    std::map<std::string, std::string> txt;
    {
        std::lock_guard lock(m_serviceMutex);
        name = m_serviceName;
        txt = m_txt;
    }
    if (m_advertisement && m_advertisedName == name) {
        try {
            m_advertisement->updateTxt(txt);
            return;
        } catch (const ReceiverError &) {
            // registered anew below
        }
    }
    dropAdvertisement();
    try {
        m_advertisement =
            std::make_unique<dnssd::Advertisement>(name, serviceType, m_port.load(), txt);
        m_advertisedName = name;
        watchAdvertisement();
    } catch (const ReceiverError &e) {
        if (!m_advertiseFailureLogged)
            line('i', "Bonjour 广播不可用(" + e.message() + "),不广播,照常服务");
        m_advertiseFailureLogged = true;
    }
}

void HTTPServer::dropAdvertisement()
{
    if (m_advertisementWatch) {
        m_advertisementWatch->release();
        m_advertisementWatch.reset();
    }
    m_advertisement.reset();
}

void HTTPServer::watchAdvertisement()
{
    if (!m_advertisementWatch) {
        const int fd = m_advertisement->socketFd();
        if (fd < 0)
            return;
        m_advertisementWatch = std::make_unique<asio::posix::stream_descriptor>(m_io, fd);
    }
    m_advertisementWatch->async_wait(
        asio::posix::stream_descriptor::wait_read,
        [this, current = m_advertisement.get()](const asio::error_code &ec) {
            if (ec || current != m_advertisement.get())
                return;
            if (auto failure = m_advertisement->processResult()) {
                line('!', "Bonjour 广播失败:" + *failure);
                dropAdvertisement();
                return;
            }
            watchAdvertisement();
        });
}

void HTTPServer::waitForConnections()
{
    m_acceptor.async_wait(asio::ip::tcp::acceptor::wait_read, [this](const asio::error_code &ec) {
        if (ec == asio::error::operation_aborted)
            return;
        if (ec) {
            listenerFailed(ec.message());
            return;
        }
        acceptPending();
    });
}

void HTTPServer::acceptPending()
{
    // A burst of connections is taken a batch at a time, with the reads that are ready in between,
    // so that a head that has come in is read before a burst behind it could crowd it out.
    for (std::size_t taken = 0;; ++taken) {
        if (taken == acceptsPerTurn) {
            asio::post(m_io, [this] {
                if (m_acceptor.is_open())
                    acceptPending();
            });
            return;
        }
        sockaddr_storage address{};
        socklen_t len = sizeof address;
        const int fd = ::accept4(m_acceptor.native_handle(), reinterpret_cast<sockaddr *>(&address),
                                 &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            m_acceptStalled = false;
            UniqueFd owner(fd);
            // Until its head is admitted, a connection may not make the kernel hold megabytes
            // for it either.
            const int room = untrustedReceiveBuffer;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
            asio::ip::tcp::endpoint peer;
            std::string peerText = "?";
            if (len > 0 && len <= peer.capacity()) {
                std::memcpy(peer.data(), &address, len);
                peer.resize(len);
                peerText = peerAddress(peer);
            }
            std::string key = peerKey(peerText);
            bool full = false;
            auto slot = claimSlot(key, full);
            if (!slot && full && evictOldestWaiting())
                slot = claimSlot(key, full);
            if (!slot) {
                peerLine('i', "连接太多,关掉(" + peerText + ")");
                continue; // closed at once
            }
            ConnectionThread &thread =
                *m_connectionThreads[m_nextThread++ % m_connectionThreads.size()];
            asio::ip::tcp::socket socket(thread.io());
            asio::error_code ec;
            socket.assign(address.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
                          owner.release(), ec);
            if (ec)
                continue;
            auto connection = std::make_shared<Connection>(
                *this, thread, std::move(socket), peerText, std::move(key), std::move(slot));
            connection->enlist();
            asio::post(thread.io(), [connection] { connection->start(); });
            continue;
        }
        const int err = errno;
        switch (err) {
        case EAGAIN:
            waitForConnections();
            return;
        // the connection died before it was taken; the listener is fine
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EPERM:
            continue;
        // out of descriptors or memory: pause instead of spinning, then try again
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            if (!m_acceptStalled)
                line('!', "接受连接失败,稍后再试:" + errnoText(err));
            m_acceptStalled = true;
            m_acceptRetry.expires_after(std::chrono::milliseconds(100));
            m_acceptRetry.async_wait([this](const asio::error_code &ec) {
                if (!ec)
                    waitForConnections();
            });
            return;
        default:
            listenerFailed(errnoText(err));
            return;
        }
    }
}

std::shared_ptr<HTTPServer::Slot> HTTPServer::claimSlot(const std::string &peer, bool &full)
{
    std::lock_guard lock(m_claimsMutex);
    std::size_t &fromPeer = m_openByPeer[peer];
    full = fromPeer < m_limits.maxConnectionsPerPeer && m_open >= m_limits.maxConnections;
    if (m_open >= m_limits.maxConnections || fromPeer >= m_limits.maxConnectionsPerPeer) {
        if (fromPeer == 0)
            m_openByPeer.erase(peer);
        return nullptr;
    }
    ++m_open;
    ++fromPeer;
    return std::make_shared<Slot>(*this, peer);
}

std::shared_ptr<HTTPServer::Waiting> HTTPServer::enlist(std::weak_ptr<Connection> connection,
                                                        std::shared_ptr<Slot> slot,
                                                        const std::string &peer)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->connection = std::move(connection);
    waiting->slot = std::move(slot);
    std::lock_guard lock(m_waitingMutex);
    waiting->order = m_enlisted++;
    waiting->peer = m_waitingByPeer.try_emplace(peer).first;
    auto &list = waiting->peer->second;
    waiting->where = list.insert(list.end(), waiting);
    waiting->listed = true;
    return waiting;
}

void HTTPServer::takeOff(Waiting &waiting)
{
    waiting.listed = false;
    auto peer = waiting.peer;
    peer->second.erase(waiting.where);
    if (peer->second.empty())
        m_waitingByPeer.erase(peer);
}

bool HTTPServer::unlist(Waiting &waiting)
{
    std::lock_guard lock(m_waitingMutex);
    if (!waiting.listed)
        return false;
    takeOff(waiting);
    return true;
}

bool HTTPServer::evictOldestWaiting()
{
    std::shared_ptr<Waiting> oldest;
    {
        std::lock_guard lock(m_waitingMutex);
        // The peer with the most connections here gives up its oldest one (of equals, the one
        // whose connection is older), so a host that floods does not push out a phone's
        // connection whose head is on its way.
        for (auto &entry : m_waitingByPeer) {
            const auto &first = entry.second.front();
            if (!oldest || entry.second.size() > oldest->peer->second.size() ||
                (entry.second.size() == oldest->peer->second.size() &&
                 first->order < oldest->order))
                oldest = first;
        }
        if (!oldest)
            return false;
        takeOff(*oldest);
    }
    // the room is made here and now; the connection itself is closed on its own thread
    oldest->slot->release();
    if (auto connection = oldest->connection.lock())
        asio::post(connection->io(), [connection] { connection->evict(); });
    return true;
}

std::unique_ptr<HTTPServer::Reservation> HTTPServer::reserveBody(std::size_t bytes, bool proven)
{
    std::lock_guard lock(m_claimsMutex);
    const std::size_t budget = m_limits.bodyBudget;
    if (bytes > budget - std::min(m_reservedBody, budget))
        return nullptr;
    if (!proven) {
        // what is left beside one body of the largest size
        const std::size_t open =
            budget - std::min(budget, static_cast<std::size_t>(HTTPHead::maxBodyBytes));
        if (bytes > open - std::min(m_reservedUnproven, open))
            return nullptr;
        m_reservedUnproven += bytes;
    }
    m_reservedBody += bytes;
    return std::make_unique<Reservation>(*this, bytes, proven);
}

void HTTPServer::listenerFailed(const std::string &text)
{
    line('!', "监听失败,退出让 launchd 重启:" + text);
    m_onFatal();
}

asio::thread_pool &HTTPServer::pool(HTTPLane lane)
{
    switch (lane) {
    case HTTPLane::pairing:
        return m_pairing;
    case HTTPLane::upload:
        return m_upload;
    case HTTPLane::quick:
        break;
    }
    return m_quick;
}

void HTTPServer::screen(std::shared_ptr<Connection> connection, HTTPRequest head)
{
    if (!m_screen) {
        connection->admitted({std::nullopt, HTTPLane::quick,
                              static_cast<std::size_t>(HTTPHead::maxBodyBytes), true});
        return;
    }
    asio::post(m_quick, [this, connection, head = std::move(head)]() mutable {
        HTTPAdmission admission;
        try {
            admission = m_screen(head);
        } catch (const std::bad_alloc &) {
            admission.reply = outOfMemory();
        } catch (const std::exception &e) {
            admission.reply = HTTPReply{500, {{"ok", false}, {"error", e.what()}}};
        }
        auto &io = connection->io();
        asio::post(
            io, [connection = std::move(connection), admission = std::move(admission)]() mutable {
                connection->admitted(std::move(admission));
            });
    });
}

void HTTPServer::runHandler(std::shared_ptr<Connection> connection, HTTPLane lane,
                            HTTPRequest request)
{
    asio::post(pool(lane), [this, connection, request = std::move(request)]() mutable {
        HTTPReply answer;
        try {
            // the handler owns the request now: its body is gone before the reply is written
            answer = m_handler(std::move(request));
        } catch (const std::bad_alloc &) {
            answer = outOfMemory();
        } catch (const std::exception &e) {
            answer = {500, {{"ok", false}, {"error", e.what()}}};
        }
        asio::post(connection->io(), [connection, answer = std::move(answer)] {
            connection->reply(answer.status, answer.body);
        });
    });
}

void HTTPServer::stop()
{
    if (m_stopped.exchange(true))
        return;
    if (m_ioThread.joinable()) {
        asio::post(m_io, [this] {
            asio::error_code ignored;
            m_acceptor.close(ignored);
            m_acceptRetry.cancel();
            dropAdvertisement();
            line('i', "监听已停止");
        });
        m_work.reset();
        // let the close run, then leave connections where they are
        asio::post(m_io, [this] { m_io.stop(); });
        m_ioThread.join();
    }
    for (auto &thread : m_connectionThreads)
        thread->stop();
    // queued requests are dropped; one still running (a pairing dialog) is waited for only when
    // the server is destroyed
    m_quick.stop();
    m_pairing.stop();
    m_upload.stop();
}

std::map<std::string, std::string> txtRecord(const std::string &sessionID,
                                             const std::string &displayName)
{
    return {{"sid", sessionID}, {"name", displayName}, {"v", "3"}};
}

std::string bonjourServiceName(const std::string &shortHostName)
{
    return "health-" + shortHostName;
}

} // namespace cindervale
