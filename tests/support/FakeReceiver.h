#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace cindervale::test
{

// The receiver's control socket on a temporary data root, for app tests: it answers each command
// from a script, pushes events to the connections that subscribed, and records every request.
//
// Out of the box it answers as an idle receiver with the members given by setMembers(): "ping",
// "status", "session.show", "session.new", "member.trash", "member.overview", "member.cards" and
// "events"; any other command fails with "fake: nothing scripted for <cmd>". A test replaces any
// answer with reply() (a canned result), fail() (an "ok": false reply) or on() (computed from the
// arguments; a thrown exception becomes the error text). hold() parks the requests of a command
// unanswered until release(), so a test decides the order replies arrive in, or lets a request
// run into its time-out.
class FakeReceiver
{
public:
    struct Request
    {
        std::string cmd;
        nlohmann::json args;
        std::int64_t id = 0;
        int connection = 0; // 0, 1, ... in the order connections were accepted
    };
    using Handler = std::function<nlohmann::json(const nlohmann::json &args)>;

    // Listens on the data root's control socket unless `listen` is false (then call start()).
    explicit FakeReceiver(std::filesystem::path dataRoot, bool listen = true);
    ~FakeReceiver();
    FakeReceiver(const FakeReceiver &) = delete;
    FakeReceiver &operator=(const FakeReceiver &) = delete;

    std::string dataRoot() const { return m_dataRoot.string(); }
    std::string socketPath() const { return m_socketPath; }

    // Scripting answers; each replaces what the command answered before.
    void reply(const std::string &cmd, nlohmann::json result);
    void fail(const std::string &cmd, const std::string &error);
    void on(const std::string &cmd, Handler handler);
    // The built-in answer again.
    void reset(const std::string &cmd);

    // Parks requests of `cmd` (or answers them again, for held = false; parked ones stay parked).
    void hold(const std::string &cmd, bool held = true);
    std::size_t parked(const std::string &cmd) const;
    // Answers one parked request of `cmd`, the oldest or the newest, with the answer scripted at
    // this moment; false when none is parked.
    bool release(const std::string &cmd, bool newest = false);

    // The members that "status" lists and the built-in overview and cards know; see member().
    void setMembers(std::vector<nlohmann::json> members);
    // A member object as "status" lists it.
    static nlohmann::json member(const std::string &id, const std::string &name,
                                 std::int64_t devices = 1);
    // The built-in "status" reply; "busy" as set by setBusy().
    nlohmann::json status() const;
    void setBusy(bool busy);
    // The built-in "session.show" reply.
    nlohmann::json session() const;

    // The member's export import as the built-in overview reports it (the receiver keeps the
    // last job of each member); null for none.
    void setImportJob(const std::string &personID, nlohmann::json job);
    // Sends the event to every subscribed connection; the number of connections it reached.
    int push(const std::string &event, const nlohmann::json &data = nlohmann::json::object());
    int subscribers() const;
    // "events" answered with "ok": false.
    void refuseSubscriptions(bool refuse = true);

    // Every request so far, in arrival order; or those of one command.
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string &cmd) const;
    std::size_t count(const std::string &cmd) const;
    void clearRequests();
    int connections() const;

    // As a receiver that quits: closes every connection and the socket, and removes the socket
    // file. start() listens again (as a restarted receiver).
    void stop();
    void start();
    bool listening() const;

private:
    struct Connection;
    struct Parked
    {
        std::shared_ptr<Connection> connection;
        Request request;
    };

    void serve();
    void readFrom(const std::shared_ptr<Connection> &connection);
    void handle(const std::shared_ptr<Connection> &connection, const std::string &line);
    std::string answer(const Request &request);
    nlohmann::json builtIn(const Request &request);
    std::vector<std::shared_ptr<Connection>> live() const;

    std::filesystem::path m_dataRoot;
    std::string m_socketPath;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;

    mutable std::mutex m_lock;
    std::map<std::string, Handler> m_handlers;
    std::map<std::string, bool> m_held;
    std::deque<Parked> m_parked;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<Request> m_requests;
    std::vector<nlohmann::json> m_members;
    std::map<std::string, nlohmann::json> m_importJobs;
    bool m_busy = false;
    bool m_refuse = false;
    int m_accepted = 0;
};

} // namespace cindervale::test
