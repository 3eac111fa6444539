#include "receiver/ControlServer.h"

#include "control/LineBuffer.h"
#include "platform/Memory.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"
#include "receiver/IoLoop.h"
#include "store/Logger.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace cindervale
{

namespace
{

// After a reply this large is written, the memory its making took is given back to the system.
constexpr std::size_t largeReply = 1 << 20;

std::string errnoText(int err)
{
    return std::strerror(err);
}

// Zero-filled, the path's bytes and a terminating zero; false when the path does not fit.
bool socketAddress(const std::string &path, sockaddr_un &address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() > ControlServer::maxPathBytes)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool fileExists(const std::string &path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

struct ControlServer::Conn
{
    Conn(asio::io_context &io, int descriptor) : fd(descriptor), socket(io), stall(io) {}

    int fd;
    asio::local::stream_protocol::socket socket;
    LineBuffer lines;
    bool subscribed = false;
    // Replies and events the socket has not taken yet: `sending` is being written (from
    // `sent` on) and never touched meanwhile; `queued` collects what comes after it.
    std::string sending;
    std::size_t sent = 0;
    std::string queued;
    bool writing = false;
    asio::steady_timer stall;
    std::chrono::steady_clock::time_point lastInput = std::chrono::steady_clock::now();
    int running = 0; // long commands whose reply is still to come

    std::size_t pending() const { return sending.size() - sent + queued.size(); }
    bool idle() const { return running == 0 && pending() == 0; }
};

ControlServer::ControlServer(std::string path, std::shared_ptr<Logger> log, Handler handler,
                             uid_t allowedPeer)
    : m_path(std::move(path)), m_log(std::move(log)), m_handler(std::move(handler)),
      m_allowedPeer(allowedPeer), m_work(asio::make_work_guard(m_io)), m_acceptor(m_io),
      m_acceptRetry(m_io)
{}

ControlServer::~ControlServer()
{
    stop();
    // Long commands still running finish; their replies find no connection and are dropped.
    m_pool.join();
    m_work.reset();
    if (m_thread.joinable()) {
        asio::post(m_io, [this] { m_io.stop(); });
        m_thread.join();
    }
}

void ControlServer::start()
{
    ControlProtocol::checkSocketPathOwner(m_path);
    if (fileExists(m_path)) {
        if (probe(m_path))
            throw ReceiverError("另一份接收服务正在运行(" + m_path + " 有人应答)");
        ::unlink(m_path.c_str()); // left behind by a receiver that crashed
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw ReceiverError("socket() 失败:" + errnoText(errno));
    sockaddr_un address;
    if (!socketAddress(m_path, address))
        throw ReceiverError("socket 路径太长:" + m_path);

    // Nobody else may connect, not even in the moment between bind and chmod.
    const mode_t previous = ::umask(077);
    const int bound =
        ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0)
        throw ReceiverError("bind(" + m_path + ") 失败:" + errnoText(bindError));
    ::chmod(m_path.c_str(), 0600);
    struct stat st
    {};
    if (::lstat(m_path.c_str(), &st) == 0) {
        m_boundDevice = st.st_dev;
        m_boundInode = st.st_ino;
    }
    m_bound = true;

    if (::listen(fd.get(), backlog) != 0) {
        const int err = errno;
        fd.reset();
        ::unlink(m_path.c_str());
        m_bound = false;
        throw ReceiverError("listen 失败:" + errnoText(err));
    }
    asio::error_code ec;
    m_acceptor.assign(asio::local::stream_protocol(), fd.get(), ec);
    if (!ec)
        m_acceptor.non_blocking(true, ec);
    if (ec) {
        fd.reset();
        ::unlink(m_path.c_str());
        m_bound = false;
        throw ReceiverError("listen 失败:" + ec.message());
    }
    fd.release();

    waitForConnections();
    m_thread = std::thread([this] {
        runSurvivingAllocationFailures(m_io, [this] {
            if (m_log)
                m_log->error("控制通道内存不够,丢下一个请求");
        });
    });
    if (m_log)
        m_log->info("控制通道就绪:" + m_path);
}

void ControlServer::stop()
{
    if (m_thread.joinable() && !m_io.get_executor().running_in_this_thread()) {
        std::promise<void> done;
        asio::post(m_io, [this, &done] {
            stopOnThread();
            done.set_value();
        });
        done.get_future().wait();
    } else {
        stopOnThread();
    }
}

void ControlServer::stopOnThread()
{
    if (m_stopped)
        return;
    m_stopped = true;
    asio::error_code ignored;
    m_acceptor.close(ignored);
    m_acceptRetry.cancel();
    for (auto &[fd, conn] : m_conns)
        conn->socket.close(ignored);
    m_conns.clear();
    // Only our own socket file: a second receiver that was refused must not take the first
    // one's socket away, nor may a socket that replaced ours since.
    if (m_bound) {
        struct stat st
        {};
        if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_boundDevice &&
            st.st_ino == m_boundInode)
            ::unlink(m_path.c_str());
        m_bound = false;
    }
}

void ControlServer::broadcast(const ControlEvent &event)
{
    asio::post(m_io, [this, line = event.encode()] {
        // Copies the list: a failed write drops the connection from the map.
        std::vector<ConnPtr> subscribers;
        for (const auto &[fd, conn] : m_conns)
            if (conn->subscribed)
                subscribers.push_back(conn);
        for (const auto &conn : subscribers)
            if (registered(conn))
                send(conn, line);
    });
}

bool ControlServer::probe(const std::string &path)
{
    // Non-blocking, so that a receiver that hangs with a full backlog cannot hang us too; that
    // one still counts as answering.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address;
    if (!fd || !socketAddress(path, address))
        return false;
    return ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
           errno == EAGAIN;
}

void ControlServer::waitForConnections()
{
    m_acceptor.async_wait(asio::socket_base::wait_read, [this](const asio::error_code &ec) {
        if (!ec && !m_stopped)
            acceptPending();
    });
}

void ControlServer::acceptPending()
{
    for (;;) {
        const int fd =
            ::accept4(m_acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            m_acceptFailureLogged = false;
            accepted(fd);
            continue;
        }
        const int err = errno;
        if (err == EINTR || err == ECONNABORTED)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            waitForConnections();
            return;
        }
        // Out of descriptors, say: the pending connection would wake us at once again, so pause.
        if (m_log && !m_acceptFailureLogged)
            m_log->error("accept 失败:" + errnoText(err));
        m_acceptFailureLogged = true;
        m_acceptRetry.expires_after(std::chrono::milliseconds(100));
        m_acceptRetry.async_wait([this](const asio::error_code &ec) {
            if (!ec && !m_stopped)
                waitForConnections();
        });
        return;
    }
}

void ControlServer::accepted(int fd)
{
    UniqueFd owner(fd);
    // The socket file's mode already keeps other users out; this holds where it cannot (a socket
    // under /var/tmp, a file system that ignores modes).
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != m_allowedPeer) {
        if (m_log)
            m_log->error("控制通道拒绝了其他用户的连接(uid " + std::to_string(peer.uid) + ")");
        return;
    }
    if (m_conns.size() < maxConnections) {
        m_closingLogged = m_refusingLogged = false;
    } else if (!makeRoom()) {
        const std::string refusal = ControlResponse{0, false, {}, "控制连接太多,稍后再试"}.encode();
        (void)::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (m_log && !m_refusingLogged)
            m_log->error("控制连接已满(" + std::to_string(maxConnections) +
                         " 个)且都在忙,新连接被拒绝");
        m_refusingLogged = true;
        return;
    }
    auto conn = std::make_shared<Conn>(m_io, fd);
    asio::error_code ec;
    conn->socket.assign(asio::local::stream_protocol(), owner.release(), ec);
    if (ec)
        return;
    m_conns[fd] = conn;
    // A client usually writes its request right after connecting: read it now rather than after
    // another turn of every busy connection.
    readAvailable(conn);
}

bool ControlServer::makeRoom()
{
    ConnPtr oldest;
    for (const auto &[fd, conn] : m_conns) {
        if (!conn->idle())
            continue;
        if (!oldest || std::pair(conn->subscribed, conn->lastInput) <
                           std::pair(oldest->subscribed, oldest->lastInput))
            oldest = conn;
    }
    if (!oldest)
        return false;
    if (m_log && !m_closingLogged)
        m_log->error("控制连接已满(" + std::to_string(maxConnections) +
                     " 个),关掉闲得最久的,给新连接让位");
    m_closingLogged = true;
    drop(oldest);
    return true;
}

void ControlServer::waitForInput(const ConnPtr &conn)
{
    conn->socket.async_wait(asio::socket_base::wait_read,
                            [this, weak = std::weak_ptr<Conn>(conn)](const asio::error_code &ec) {
                                auto alive = weak.lock();
                                if (!ec && alive && registered(alive))
                                    readAvailable(alive);
                            });
}

void ControlServer::readAvailable(const ConnPtr &conn)
{
    char scratch[readChunk];
    for (;;) {
        const ssize_t n = ::read(conn->fd, scratch, sizeof scratch);
        if (n > 0) {
            conn->lastInput = std::chrono::steady_clock::now();
            conn->lines.append(std::string_view(scratch, static_cast<std::size_t>(n)));
            if (conn->lines.pending() > maxPendingBytes) {
                drop(conn);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        drop(conn); // the peer closed or the read failed: lines still pending go unanswered
        return;
    }

    handleLines(conn);
}

void ControlServer::handleLines(const ConnPtr &conn)
{
    const auto turnEnds = std::chrono::steady_clock::now() + turnTime;
    std::size_t handled = 0;
    while (auto line = conn->lines.next()) {
        if (line->empty())
            continue;
        ++handled;
        handleLine(conn, *line);
        if (!registered(conn))
            return;
        if (conn->lines.hasLine() &&
            (handled == linesPerTurn || std::chrono::steady_clock::now() >= turnEnds)) {
            // The rest after the other connections' turn, so that a client sending line upon
            // line never holds up another's reply. Its socket is not read meanwhile.
            asio::post(m_io, [this, weak = std::weak_ptr<Conn>(conn)] {
                auto alive = weak.lock();
                if (alive && registered(alive))
                    handleLines(alive);
            });
            return;
        }
    }
    waitForInput(conn);
}

void ControlServer::handleLine(const ConnPtr &conn, std::string_view line)
{
    auto request = ControlRequest::parse(line);
    if (!request) {
        send(conn, ControlResponse{0, false, {}, "不是合法的请求行"}.encode());
        return;
    }
    if (request->cmd == ControlProtocol::name(ControlProtocol::Command::events)) {
        conn->subscribed = true;
        send(conn,
             ControlResponse{request->id, true, {{"subscribed", true}}, std::nullopt}.encode());
        return;
    }
    if (ControlProtocol::queue(request->cmd) == ControlProtocol::Queue::worker) {
        ++conn->running;
        asio::post(m_pool, [this, conn, request = std::move(*request)]() mutable {
            // Encoded here, so that the answer's objects are gone before its line waits.
            std::string encoded = call(request).encode();
            // The connection's last reference is let go on the server's thread.
            asio::post(m_io,
                       [this, conn = std::move(conn), encoded = std::move(encoded)]() mutable {
                           --conn->running;
                           if (registered(conn))
                               send(conn, std::move(encoded));
                       });
        });
        return;
    }
    send(conn, call(*request).encode());
}

ControlResponse ControlServer::call(const ControlRequest &request) const
{
    try {
        return m_handler(request);
    } catch (const std::exception &e) {
        return ControlResponse{request.id, false, {}, e.what()};
    }
}

void ControlServer::send(const ConnPtr &conn, std::string bytes)
{
    // One reply of any size goes out; more while the client has not taken what waits means it
    // is not reading.
    const std::size_t pending = conn->pending();
    if (pending > 0 && pending + bytes.size() > maxPendingBytes) {
        drop(conn);
        return;
    }
    if (conn->queued.empty())
        conn->queued = std::move(bytes);
    else
        conn->queued.append(bytes);
    flush(conn);
}

void ControlServer::flush(const ConnPtr &conn)
{
    if (conn->writing)
        return;
    if (conn->sent == conn->sending.size()) {
        // The written buffer goes rather than stay with the connection as its next queue.
        const std::size_t written = std::exchange(conn->sending, std::move(conn->queued)).size();
        conn->queued = std::string();
        conn->sent = 0;
        if (written >= largeReply)
            memory::giveBackFree(); // what the answer's making freed, on whichever thread
    }
    if (conn->sending.empty())
        return;
    conn->writing = true;
    conn->stall.expires_after(writeStall);
    conn->stall.async_wait([this, weak = std::weak_ptr<Conn>(conn)](const asio::error_code &ec) {
        auto alive = weak.lock();
        if (!ec && alive && registered(alive))
            drop(alive); // the socket took nothing for the whole stall time
    });
    // The connection is held until the write ends, since the write reads its buffer.
    conn->socket.async_write_some(
        asio::buffer(conn->sending.data() + conn->sent, conn->sending.size() - conn->sent),
        [this, conn](const asio::error_code &ec, std::size_t n) {
            conn->writing = false;
            if (!registered(conn))
                return;
            conn->stall.cancel();
            if (ec) {
                drop(conn);
                return;
            }
            conn->sent += n;
            flush(conn);
        });
}

bool ControlServer::registered(const ConnPtr &conn) const
{
    auto it = m_conns.find(conn->fd);
    return it != m_conns.end() && it->second == conn;
}

void ControlServer::drop(const ConnPtr &conn)
{
    if (!registered(conn))
        return;
    m_conns.erase(conn->fd);
    asio::error_code ignored;
    conn->stall.cancel();
    conn->socket.close(ignored);
    conn->queued.clear();
}

} // namespace cindervale
