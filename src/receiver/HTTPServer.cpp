#include "receiver/HTTPServer.h"

#include "platform/Dnssd.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <cerrno>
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

constexpr std::size_t firstChunk = 65536;
constexpr std::size_t maxChunk = 1048576;    // at most 1 MiB per receive
constexpr std::size_t maxReserve = 33554432; // room set aside for a body before it arrives
// After the reply, what the peer still sends is read and dropped for a while before closing, so
// that unread bytes do not turn the close into a reset that could swallow the reply.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr std::size_t workerThreads = 8;

std::string errnoText(int err)
{
    return std::strerror(err);
}

} // namespace

// One accepted connection. Its socket is only touched on the io_context's one thread; the
// handler runs on a worker and hands its reply back to that thread.
class HTTPServer::Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(HTTPServer &server, asio::ip::tcp::socket socket, std::string peer)
        : m_server(server), m_socket(std::move(socket)), m_peer(std::move(peer)),
          m_linger(m_socket.get_executor())
    {}

    void receive()
    {
        std::size_t chunk = firstChunk;
        if (m_head) {
            const std::size_t needed = m_head->bodyStart + m_head->bodyLength;
            chunk = std::clamp(needed - std::min(needed, m_buf.size()), firstChunk, maxChunk);
        }
        const std::size_t old = m_buf.size();
        m_buf.resize(old + chunk);
        m_socket.async_read_some(
            asio::buffer(m_buf.data() + old, chunk),
            [self = shared_from_this(), old](const asio::error_code &ec, std::size_t n) {
                self->m_buf.resize(old + n);
                self->received(ec);
            });
    }

    void reply(int status, const nlohmann::json &body)
    {
        auto bytes = std::make_shared<std::string>(HTTPServer::replyBytes(status, body));
        asio::async_write(
            m_socket, asio::buffer(*bytes),
            [self = shared_from_this(), bytes](const asio::error_code &ec, std::size_t) {
                if (ec) {
                    self->close();
                    return;
                }
                self->linger();
            });
    }

private:
    void received(const asio::error_code &ec)
    {
        const bool finished = ec == asio::error::eof;
        if (ec && !finished) {
            if (ec != asio::error::operation_aborted)
                m_server.m_log('.', "连接出错(" + m_peer + "):" + ec.message());
            close();
            return;
        }
        if (!m_head) {
            auto outcome = HTTPHead::parse(m_buf);
            if (outcome.kind == HTTPHead::Outcome::Kind::bad) {
                m_server.m_log('i', "坏请求(" + m_peer + "):" + outcome.message);
                reply(outcome.status, {{"ok", false}, {"error", outcome.message}});
                return;
            }
            if (outcome.kind == HTTPHead::Outcome::Kind::incomplete) {
                if (finished)
                    close();
                else
                    receive();
                return;
            }
            m_head = std::move(outcome.parsed);
            // grow once rather than on every receive, but only by so much ahead of the bytes
            m_buf.reserve(std::min(m_head->bodyStart + m_head->bodyLength, maxReserve));
        }
        const std::size_t needed = m_head->bodyStart + m_head->bodyLength;
        if (m_buf.size() < needed) {
            if (finished) {
                m_server.m_log('i', "body 不完整(" + m_peer + "):收到 " +
                                        std::to_string(m_buf.size()) + "/" +
                                        std::to_string(needed));
                close();
            } else {
                receive();
            }
            return;
        }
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
        m_server.runHandler(shared_from_this(), std::move(request));
    }

    void linger()
    {
        asio::error_code ignored;
        m_socket.shutdown(asio::socket_base::shutdown_send, ignored);
        m_linger.expires_after(lingerTime);
        m_linger.async_wait([self = shared_from_this()](const asio::error_code &ec) {
            if (!ec)
                self->close();
        });
        drain();
    }

    void drain()
    {
        m_buf.resize(4096);
        m_socket.async_read_some(asio::buffer(m_buf), [self = shared_from_this()](
                                                          const asio::error_code &ec, std::size_t) {
            if (ec) {
                self->close();
                return;
            }
            self->drain();
        });
    }

    void close()
    {
        asio::error_code ignored;
        m_linger.cancel();
        m_socket.close(ignored);
    }

    HTTPServer &m_server;
    asio::ip::tcp::socket m_socket;
    std::string m_peer;
    std::string m_buf;
    std::optional<HTTPHead::Parsed> m_head;
    asio::steady_timer m_linger;

    friend class HTTPServer;
};

HTTPServer::HTTPServer(HTTPHandler handler, LogSink log, std::uint16_t preferredPort,
                       std::string serviceName, std::map<std::string, std::string> txt)
    : m_handler(std::move(handler)), m_log(std::move(log)), m_preferredPort(preferredPort),
      m_serviceName(std::move(serviceName)), m_txt(std::move(txt)),
      m_work(asio::make_work_guard(m_io)), m_acceptor(m_io), m_acceptRetry(m_io),
      m_workers(workerThreads)
{
    if (!m_log)
        m_log = [](char, const std::string &) {};
    m_onFatal = [] {
        std::fflush(nullptr);
        std::_Exit(1);
    };
}

HTTPServer::~HTTPServer()
{
    stop();
    m_workers.join();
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

void HTTPServer::startAndWait(double)
{
    std::string message = "没有可用端口";
    for (int attempt = 0; attempt < portsToTry; ++attempt) {
        const unsigned candidate = unsigned{m_preferredPort} + static_cast<unsigned>(attempt);
        if (candidate > 65535)
            break;
        std::string failure;
        switch (bind(static_cast<std::uint16_t>(candidate), failure)) {
        case BindOutcome::ready:
            if (m_port != m_preferredPort && m_preferredPort != 0)
                m_log('i', "端口 " + std::to_string(m_preferredPort) + " 被占,改用 " +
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

HTTPServer::BindOutcome HTTPServer::bind(std::uint16_t port, std::string &failure)
{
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
    applyService();
    waitForConnections();
    m_ioThread = std::thread([this] { m_io.run(); });
    m_ioThreadID = m_ioThread.get_id();
    m_running = true;
    m_log('i', "监听就绪:端口 " + std::to_string(bound));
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
            m_log('i', "Bonjour 广播不可用(" + e.message() + "),不广播,照常服务");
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
                m_log('!', "Bonjour 广播失败:" + *failure);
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
    for (;;) {
        sockaddr_storage address{};
        socklen_t len = sizeof address;
        const int fd = ::accept4(m_acceptor.native_handle(), reinterpret_cast<sockaddr *>(&address),
                                 &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            m_acceptStalled = false;
            UniqueFd owner(fd);
            asio::ip::tcp::endpoint peer;
            std::string peerText = "?";
            if (len > 0 && len <= peer.capacity()) {
                std::memcpy(peer.data(), &address, len);
                peer.resize(len);
                peerText = peerAddress(peer);
            }
            asio::ip::tcp::socket socket(m_io);
            asio::error_code ec;
            socket.assign(address.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
                          owner.release(), ec);
            if (!ec)
                std::make_shared<Connection>(*this, std::move(socket), peerText)->receive();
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
                m_log('!', "接受连接失败,稍后再试:" + errnoText(err));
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

void HTTPServer::listenerFailed(const std::string &text)
{
    m_log('!', "监听失败,退出让 launchd 重启:" + text);
    m_onFatal();
}

void HTTPServer::runHandler(std::shared_ptr<Connection> connection, HTTPRequest request)
{
    asio::post(m_workers, [this, connection, request = std::move(request)] {
        HTTPReply answer;
        try {
            answer = m_handler(request);
        } catch (const std::exception &e) {
            answer = {500, {{"ok", false}, {"error", e.what()}}};
        }
        asio::post(m_io, [connection, answer = std::move(answer)] {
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
            m_log('i', "监听已停止");
        });
        m_work.reset();
        // let the close run, then leave connections where they are
        asio::post(m_io, [this] { m_io.stop(); });
        m_ioThread.join();
    }
    // queued requests are dropped; one still running (a pairing dialog) is waited for only when
    // the server is destroyed
    m_workers.stop();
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
