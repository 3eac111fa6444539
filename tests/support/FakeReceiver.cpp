/*
 * Serves the control protocol on a Unix socket from one background thread, for tests. serve()
 * polls a wake pipe, the listening socket and each live connection. readFrom() splits input into
 * lines and passes them to handle(). handle() records each request and then either parks it,
 * answers it through answer(), or treats it as an "events" subscription. The test thread shares
 * scripts, members, held commands, parked requests and the request log with that thread under
 * m_lock; each connection also has its own write lock, so replies from release() and push() never
 * interleave with the server thread's replies.
 */
#include "FakeReceiver.h"

#include "control/ControlProtocol.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace cindervale::test
{

using nlohmann::json;

// Shared ownership lets parked requests and a serve() snapshot keep a connection usable after it
// has been dropped from m_connections.
struct FakeReceiver::Connection
{
    // Taken from m_accepted when the connection is accepted, and copied into each Request as its
    // connection.
    int number = 0;
    UniqueFd fd;
    std::mutex writeLock; // replies come from the server thread and from release()/push()
    std::string buffer;   // server thread only
    // Read and written under the receiver's m_lock, not writeLock.
    bool subscribed = false;
    // Guarded by writeLock; once set, write() does nothing.
    bool closed = false;

    // send may write only part of the bytes, so it loops until all are sent. EINTR is retried. An
    // error or zero drops the rest quietly; with SO_SNDTIMEO that happens after about 2 s of a
    // stalled client. MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
    void write(std::string_view bytes)
    {
        std::lock_guard lock(writeLock);
        while (!closed && !bytes.empty()) {
            ssize_t n = ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Safe to call more than once. Shutdown ends both directions for the peer before the
    // descriptor is closed.
    void close()
    {
        std::lock_guard lock(writeLock);
        if (closed)
            return;
        closed = true;
        ::shutdown(fd.get(), SHUT_RDWR);
        fd.reset();
    }
};

// The directories are created first so that bind() can create the socket file inside the data
// root.
FakeReceiver::FakeReceiver(std::filesystem::path dataRoot, bool listen)
    : m_dataRoot(std::move(dataRoot)), m_socketPath(ControlProtocol::socketPath(m_dataRoot))
{
    std::filesystem::create_directories(m_dataRoot);
    if (listen)
        start();
}

// The server thread uses this object, so it must be joined before the members go away.
FakeReceiver::~FakeReceiver()
{
    stop();
}

// A socket file left by an earlier run would make bind() fail, so it is unlinked first.
void FakeReceiver::start()
{
    if (m_thread.joinable())
        return;
    ::unlink(m_socketPath.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address needs one byte for the terminating NUL, so the path must be shorter than
    // sun_path.
    if (m_socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + m_socketPath);
    std::memcpy(address.sun_path, m_socketPath.data(), m_socketPath.size());
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 16) != 0)
        throw std::runtime_error("cannot listen on " + m_socketPath + ": " + std::strerror(errno));
    // Closing the pipe's write end later is what wakes and ends serve(); the listening descriptor
    // is stored only once every step has succeeded.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    m_listen = fd.release();
    m_thread = std::thread([this] { serve(); });
}

// The thread is joined before the read end and the listening socket are closed, so it never polls
// a closed descriptor. Connections are closed outside m_lock because close() waits on a write lock
// that a stalled send can hold for up to 2 s. Parked requests are dropped unanswered.
void FakeReceiver::stop()
{
    if (!m_thread.joinable())
        return;
    ::close(m_wake[1]);
    m_thread.join();
    ::close(m_wake[0]);
    m_wake[0] = m_wake[1] = -1;
    ::close(m_listen);
    m_listen = -1;
    ::unlink(m_socketPath.c_str());
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_lock);
        connections.swap(m_connections);
        m_parked.clear();
    }
    for (auto &connection : connections)
        connection->close();
}

bool FakeReceiver::listening() const
{
    return m_thread.joinable();
}

// Each round polls a snapshot: slot 0 is the wake pipe, slot 1 the listening socket, and slot i+2
// the snapshot's connection i. A connection accepted in this round is polled from the next round
// on.
void FakeReceiver::serve()
{
    for (;;) {
        std::vector<std::shared_ptr<Connection>> connections = live();
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto &connection : connections)
            fds.push_back({connection->fd.get(), POLLIN, 0});
        // Any poll error other than EINTR ends the thread silently.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe, including the hang-up after stop() closes its write end,
        // ends the loop.
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            UniqueFd accepted(::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC));
            if (accepted) {
                // A client that stops reading must not wedge the test.
                timeval limit{2, 0};
                ::setsockopt(accepted.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                auto connection = std::make_shared<Connection>();
                connection->fd = std::move(accepted);
                std::lock_guard lock(m_lock);
                // Numbers are taken under the lock so they follow accept order: the first client
                // gets 0, the next 1.
                connection->number = m_accepted++;
                m_connections.push_back(std::move(connection));
            }
        }
        // POLLHUP or POLLERR also lead to a read, and its zero or error result then drops the
        // connection.
        for (std::size_t i = 0; i < connections.size(); ++i)
            if (fds[i + 2].revents)
                readFrom(connections[i]);
    }
}

// One read per wake-up. End of file or an error closes the connection, removes it from the live
// list and discards its parked requests, so release() can no longer reach it. Complete lines are
// handled in order and a partial tail stays buffered: "a\nb" handles "a" and keeps "b".
void FakeReceiver::readFrom(const std::shared_ptr<Connection> &connection)
{
    char chunk[65536];
    ssize_t n = ::read(connection->fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        connection->close();
        std::lock_guard lock(m_lock);
        std::erase(m_connections, connection);
        std::erase_if(m_parked, [&](const Parked &p) { return p.connection == connection; });
        return;
    }
    connection->buffer.append(chunk, static_cast<std::size_t>(n));
    for (auto end = connection->buffer.find('\n'); end != std::string::npos;
         end = connection->buffer.find('\n')) {
        std::string line = connection->buffer.substr(0, end);
        connection->buffer.erase(0, end + 1);
        if (!line.empty())
            handle(connection, line);
    }
}

// A line that does not parse gets "bad request" with id 0 and is not recorded. Every parsed
// request is logged before the park decision, so requests() includes parked ones as well. "events"
// is never parked or scripted. m_lock is released before writing, so a slow client never blocks
// the test thread.
void FakeReceiver::handle(const std::shared_ptr<Connection> &connection, const std::string &line)
{
    auto parsed = ControlRequest::parse(line);
    if (!parsed) {
        connection->write(ControlResponse{0, false, json::object(), "bad request"}.encode());
        return;
    }
    Request request{parsed->cmd, parsed->args, parsed->id, connection->number};
    bool accept = false;
    {
        std::lock_guard lock(m_lock);
        m_requests.push_back(request);
        if (request.cmd == "events") {
            accept = !m_refuse;
        } else if (m_held[request.cmd]) {
            m_parked.push_back({connection, std::move(request)});
            return;
        }
    }
    if (request.cmd != "events") {
        connection->write(answer(request));
        return;
    }
    connection->write(ControlResponse{request.id, accept, json::object(),
                                      accept ? std::nullopt : std::optional<std::string>("refused")}
                          .encode());
    // Subscribed only once the reply is out, as the receiver's one thread does it: an event
    // pushed earlier would reach the client ahead of the reply and break its subscription.
    if (accept) {
        std::lock_guard lock(m_lock);
        connection->subscribed = true;
    }
}

// The handler is copied under the lock and called outside it, so a handler may call back into this
// object without deadlocking on the non-recursive mutex. Any std::exception becomes an "ok": false
// reply carrying what().
std::string FakeReceiver::answer(const Request &request)
{
    Handler handler;
    {
        std::lock_guard lock(m_lock);
        if (auto it = m_handlers.find(request.cmd); it != m_handlers.end())
            handler = it->second;
    }
    try {
        json result = handler ? handler(request.args) : builtIn(request);
        return ControlResponse{request.id, true, std::move(result), {}}.encode();
    } catch (const std::exception &e) {
        return ControlResponse{request.id, false, json::object(), std::string(e.what())}.encode();
    }
}

// A missing "id" argument searches for "". If members share an id, the last one wins because the
// loop keeps overwriting. An unknown id throws, and answer() turns that into an error reply. Cards
// come back empty with a fixed today.
json FakeReceiver::builtIn(const Request &request)
{
    const std::string &cmd = request.cmd;
    if (cmd == "ping")
        return json::object();
    if (cmd == "status")
        return status();
    if (cmd == "session.show" || cmd == "session.new")
        return session();
    if (cmd == "member.trash")
        return json{{"entries", json::array()}};
    if (cmd == "member.overview" || cmd == "member.cards") {
        const std::string id = request.args.value("id", "");
        json found;
        {
            std::lock_guard lock(m_lock);
            for (const json &m : m_members)
                if (m.value("id", "") == id)
                    found = m;
        }
        if (found.is_null())
            throw std::runtime_error("没有这个成员:" + id);
        if (cmd == "member.cards") {
            MetricCards cards;
            cards.person_id = id;
            cards.today = "2024-05-01";
            return cards;
        }
        MemberOverview overview;
        overview.person_id = id;
        overview.person = found.value("name", "");
        // As the receiver does: counted now.
        overview.generated_at =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        json reply = overview;
        // The lock is taken again here because it was released after the member lookup.
        std::lock_guard lock(m_lock);
        if (auto job = m_importJobs.find(id); job != m_importJobs.end())
            reply["import_job"] = job->second;
        return reply;
    }
    throw std::runtime_error("fake: nothing scripted for " + cmd);
}

void FakeReceiver::reply(const std::string &cmd, json result)
{
    // The result is captured once and every later request gets a copy of it.
    on(cmd, [result = std::move(result)](const json &) { return result; });
}

void FakeReceiver::fail(const std::string &cmd, const std::string &error)
{
    on(cmd, [error](const json &) -> json { throw std::runtime_error(error); });
}

void FakeReceiver::on(const std::string &cmd, Handler handler)
{
    std::lock_guard lock(m_lock);
    m_handlers[cmd] = std::move(handler);
}

// With no handler left, answer() falls back to builtIn().
void FakeReceiver::reset(const std::string &cmd)
{
    std::lock_guard lock(m_lock);
    m_handlers.erase(cmd);
}

// Setting held to false does not answer requests already parked; release() does that.
void FakeReceiver::hold(const std::string &cmd, bool held)
{
    std::lock_guard lock(m_lock);
    m_held[cmd] = held;
}

std::size_t FakeReceiver::parked(const std::string &cmd) const
{
    std::lock_guard lock(m_lock);
    return static_cast<std::size_t>(std::count_if(
        m_parked.begin(), m_parked.end(), [&](const Parked &p) { return p.request.cmd == cmd; }));
}

// Parked requests are kept in arrival order. Without `newest`, only the first match is kept; with
// it, every match overwrites, so the last one wins. For parked [status A, ping, status B], newest
// selects B. The answer is computed outside the lock, and a connection closed in the meantime
// ignores the write.
bool FakeReceiver::release(const std::string &cmd, bool newest)
{
    Parked chosen;
    {
        std::lock_guard lock(m_lock);
        std::optional<std::size_t> at;
        for (std::size_t i = 0; i < m_parked.size(); ++i)
            if (m_parked[i].request.cmd == cmd && (!at || newest))
                at = i;
        if (!at)
            return false;
        chosen = std::move(m_parked[*at]);
        m_parked.erase(m_parked.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    chosen.connection->write(answer(chosen.request));
    return true;
}

void FakeReceiver::setMembers(std::vector<json> members)
{
    std::lock_guard lock(m_lock);
    m_members = std::move(members);
}

json FakeReceiver::member(const std::string &id, const std::string &name, std::int64_t devices)
{
    return {{"id", id},
            {"name", name},
            {"db_path", "/data/" + id + "/health.db"},
            {"db_bytes", 4096},
            {"created_at", 1714500000.0},
            {"devices", devices}};
}

json FakeReceiver::status() const
{
    std::lock_guard lock(m_lock);
    return {{"v", 1},
            {"port", 8787},
            {"host", "192.168.1.20"},
            {"mac_name", "Test Computer"},
            {"service", "Cindervale-Test"},
            {"data_root", m_dataRoot.string()},
            {"data_root_ok", true},
            {"members", m_members},
            {"busy", m_busy}};
}

void FakeReceiver::setBusy(bool busy)
{
    std::lock_guard lock(m_lock);
    m_busy = busy;
}

json FakeReceiver::session() const
{
    return {{"sid", "K7Q2ZP"},
            {"key", "a2V5"},
            {"code", "482913"},
            {"intent", "first"},
            {"url", "https://cindervale.app/p#v=3&sid=K7Q2ZP"},
            {"host", "192.168.1.20"},
            {"port", 8787},
            {"mac_name", "Test Computer"}};
}

// A null job removes the entry. Otherwise "person_id" is stripped before storing, so the
// overview's "import_job" never contains it.
void FakeReceiver::setImportJob(const std::string &personID, json job)
{
    std::lock_guard lock(m_lock);
    if (job.is_null()) {
        m_importJobs.erase(personID);
        return;
    }
    job.erase("person_id");
    m_importJobs[personID] = std::move(job);
}

// The snapshot and a per-connection flag read keep m_lock out of the sends. The count includes
// each subscribed connection written to, even when its send drops the bytes.
int FakeReceiver::push(const std::string &event, const json &data)
{

    const std::string line = ControlEvent{event, data}.encode();
    int reached = 0;
    for (const auto &connection : live()) {
        bool subscribed;
        {
            std::lock_guard lock(m_lock);
            subscribed = connection->subscribed;
        }
        if (subscribed) {
            connection->write(line);
            ++reached;
        }
    }
    return reached;
}

// Only live connections count; readFrom() and stop() remove closed ones.
int FakeReceiver::subscribers() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(),
                                          [](const auto &c) { return c->subscribed; }));
}

void FakeReceiver::refuseSubscriptions(bool refuse)
{
    std::lock_guard lock(m_lock);
    m_refuse = refuse;
}

std::vector<FakeReceiver::Request> FakeReceiver::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

// Filters a copy of the log, so it never holds the lock while filtering.
std::vector<FakeReceiver::Request> FakeReceiver::requests(const std::string &cmd) const
{
    std::vector<Request> out;
    for (auto &r : requests())
        if (r.cmd == cmd)
            out.push_back(std::move(r));
    return out;
}

std::size_t FakeReceiver::count(const std::string &cmd) const
{
    return requests(cmd).size();
}

// Parked requests are not affected.
void FakeReceiver::clearRequests()
{
    std::lock_guard lock(m_lock);
    m_requests.clear();
}

// Counts every accept ever made, including closed connections and those from before a stop(); it
// is never reset.
int FakeReceiver::connections() const
{
    std::lock_guard lock(m_lock);
    return m_accepted;
}

// A copy, so callers can iterate without holding the lock.
std::vector<std::shared_ptr<FakeReceiver::Connection>> FakeReceiver::live() const
{
    std::lock_guard lock(m_lock);
    return m_connections;
}

} // namespace cindervale::test
