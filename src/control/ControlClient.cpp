/*
 * Sends one JSON command per line over a Unix-domain stream socket and waits for the answer that
 * carries the same id. connectIfNeeded opens the socket on first use and checks the path's owner
 * and the peer's uid. Only then does it publish the descriptor under m_fdLock. send and readLine
 * move the bytes, and m_lines holds any text read past the current line. A read or write failure
 * calls disconnect, which drops the descriptor and the buffered text, so the next request
 * reconnects from scratch.
 */
#include "control/ControlClient.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace cindervale
{

using nlohmann::json;

namespace
{

// The longest path copied into sun_path; the zero-initialised address keeps the byte after it as
// the terminator.
constexpr std::size_t maxPathBytes = 103;
constexpr std::size_t readChunk = 65536;
constexpr const char *interruptedText = "连接已被中止";

std::string systemError(int error)
{
    return std::strerror(error);
}

} // namespace

ControlClient::ClientError::ClientError(Kind kind, std::string carried,
                                        const std::string &description)
    : ReceiverError(description), m_kind(kind), m_carried(std::move(carried))
{}

ControlClient::ClientError ControlClient::ClientError::notRunning(const std::string &path)
{
    return ClientError(Kind::notRunning, path, "接收服务没有运行(连不上 " + path + ")");
}

ControlClient::ClientError ControlClient::ClientError::io(const std::string &detail)
{
    return ClientError(Kind::io, detail, "控制通道读写失败:" + detail);
}

ControlClient::ClientError ControlClient::ClientError::remote(const std::string &message)
{
    // The server's text is both the carried value and the message, with no prefix added.
    return ClientError(Kind::remote, message, message);
}

ControlClient::ControlClient(std::string path, std::chrono::microseconds timeoutUnit)
    : m_path(std::move(path)), m_timeoutUnit(timeoutUnit)
{}

void ControlClient::connectIfNeeded(int seconds)
{
    // An open connection is reused as is; request then resets its time-outs.
    if (m_fd)
        return;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw ClientError::io(systemError(errno));
    // No SO_NOSIGPIPE here: every write passes MSG_NOSIGNAL instead.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.size() > maxPathBytes)
        throw ClientError::io("socket 路径太长:" + m_path);
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    try {
        // Checked before connecting, so a file that another user placed in the shared folder is
        // refused before this client uses it.
        ControlProtocol::checkSocketPathOwner(m_path);
    } catch (const ReceiverError &e) {
        throw ClientError::io(e.message());
    }
    // A frozen receiver whose backlog is full would keep a blocking connect waiting without end;
    // a Unix socket's connect waits no longer than the send time-out.
    setTimeouts(fd.get(), seconds);
    // A connect interrupted by a signal is retried; any other failure, such as no file or nobody
    // listening, counts as the receiver not running.
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        if (errno != EINTR)
            throw ClientError::notRunning(m_path);
    }

    // Only a receiver of our own user may answer: anyone else could have bound the path first.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        throw ClientError::io(systemError(errno));
    if (peer.uid != ::geteuid())
        throw ClientError::io("服务端属于其他用户(uid " + std::to_string(peer.uid) + ")");

    {
        std::lock_guard lock(m_fdLock);
        // The flag is read under the lock that interrupt() takes, so an interrupt that lands
        // during the connect still makes this call fail and leaves no live connection behind.
        if (m_interrupted)
            throw ClientError::io(interruptedText);
        m_fd = std::move(fd);
    }
}

void ControlClient::setTimeouts(int fd, int seconds) const
{
    // Example: with the default one-second unit and 60 seconds, total is 60,000,000 µs, which
    // gives tv_sec 60 and tv_usec 0. A 10 ms unit with 5 gives 0 and 50,000. Zero gives a zero
    // timeval, which these options treat as no time-out.
    auto total = std::chrono::duration_cast<std::chrono::microseconds>(m_timeoutUnit * seconds);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(total.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(total.count() % 1000000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void ControlClient::setTimeouts(int seconds)
{
    setTimeouts(m_fd.get(), seconds);
}

void ControlClient::disconnect()
{
    std::lock_guard lock(m_fdLock);
    m_fd.reset();
    // Without this, a half line left from the old connection would be joined to the first bytes of
    // the next one.
    m_lines.clear();
}

void ControlClient::interrupt()
{
    std::lock_guard lock(m_fdLock);
    m_interrupted = true;
    // A read blocked on the owner's thread then returns 0 at once, and readLine reports that as
    // the server closing the connection.
    if (m_fd)
        ::shutdown(m_fd.get(), SHUT_RDWR);
}

void ControlClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE rather than a process-ending
        // SIGPIPE; after a partial write the loop sends the rest.
        ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        int error = n < 0 ? errno : EIO;
        if (error == EINTR)
            continue;
        disconnect();
        throw ClientError::io("写失败:" + systemError(error));
    }
}

json ControlClient::readLine()
{
    for (;;) {
        while (auto line = m_lines.next()) {
            if (line->empty())
                continue;
            std::optional<json> object = ControlProtocol::parseLine(*line);
            if (!object)
                throw ClientError::io("收到一行不是 JSON 的东西");
            return std::move(*object);
        }
        char chunk[readChunk];
        // One read may bring several lines or only part of one.
        ssize_t n = ::read(m_fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            m_lines.append(std::string_view(chunk, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            disconnect();
            throw ClientError::io("服务端关闭了连接");
        } else if (errno != EINTR) {
            // errno is saved first because disconnect closes the descriptor, which may overwrite
            // it.
            int error = errno;
            disconnect();
            throw ClientError::io(systemError(error));
        }
    }
}

json ControlClient::request(const std::string &cmd, const json &args)
{
    connectIfNeeded(ControlProtocol::timeout(cmd));
    // This runs on every call because a reused connection still has the previous command's
    // time-out, for example 60 s left over from member.summary before a 5 s ping.
    setTimeouts(ControlProtocol::timeout(cmd));
    // Ids start at 1 and only grow, so they never match the 0 that subscribe sends.
    const std::int64_t id = m_nextID++;
    send(ControlRequest{id, cmd, args}.encode());
    for (;;) {
        // Skips event lines and late answers to earlier requests (say one that timed out).
        auto response = ControlResponse::parse(readLine());
        if (!response || response->id != id)
            continue;
        if (response->ok)
            return std::move(response->result);
        throw ClientError::remote(response->error.value_or("未知错误"));
    }
}

bool ControlClient::isRunning(const std::string &dataRoot)
{
    try {
        // A short-lived client of its own: a missing socket, a refused connect or a failed ping
        // each surface as ReceiverError and read as false.
        ControlClient client(ControlProtocol::socketPath(dataRoot));
        client.request(std::string(ControlProtocol::name(ControlProtocol::Command::ping)));
        return true;
    } catch (const ReceiverError &) {
        return false;
    }
}

void ControlClient::subscribe(const std::function<void(const ControlEvent &)> &handler,
                              const std::function<void()> &subscribed)
{
    // The connect and the wait for the subscription's reply keep the default time-out until
    // setTimeouts(0) below.
    connectIfNeeded(ControlProtocol::defaultTimeoutSeconds);
    send(ControlRequest{0, std::string(ControlProtocol::name(ControlProtocol::Command::events)),
                        json::object()}
             .encode());
    auto reply = ControlResponse::parse(readLine());
    if (!reply || !reply->ok)
        throw ClientError::remote("订阅失败");
    setTimeouts(0); // a subscription may stay idle for any length of time
    if (subscribed)
        subscribed();
    for (;;) {
        // Lines that are not events, such as stray responses, are dropped; the loop ends only when
        // readLine throws.
        if (auto event = ControlEvent::parse(readLine()))
            handler(*event);
    }
}

} // namespace cindervale
