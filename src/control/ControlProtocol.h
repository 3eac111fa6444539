#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// Vocabulary and line encoding shared by the receiver's control server and its clients: one
// JSON object per line, keys sorted at every depth.
namespace ControlProtocol
{

enum class Command
{
    ping,
    status,
    sessionShow,
    sessionNew,
    memberRename,
    memberDelete,
    memberTrash,
    memberRestore,
    memberPurge,
    memberCoverage,
    memberSummary,
    memberOverview,
    memberSeries,
    memberCards,
    memberWorkouts,
    memberWorkoutHeartRate,
    importInspect,
    importStart,
    importCancel,
    events,
};

// Where the receiver runs a command: on the control server's serial queue, or on a worker, so that
// a command that may wait (for the writer lock of a member's database, for counters being built)
// holds up no other. Answers of worker commands may overtake each other.
enum class Queue
{
    serial,
    worker,
};

struct CommandInfo
{
    Command command;
    std::string_view name;
    int timeoutSeconds;
    Queue queue;
};

// The one table of commands: wire name, socket time-out and where the receiver runs it.
inline constexpr std::array<CommandInfo, 20> commands{{
    {Command::ping, "ping", 5, Queue::serial},
    {Command::status, "status", 5, Queue::serial},
    {Command::sessionShow, "session.show", 5, Queue::serial},
    {Command::sessionNew, "session.new", 5, Queue::serial},
    {Command::memberRename, "member.rename", 5, Queue::serial},
    {Command::memberDelete, "member.delete", 60, Queue::worker},
    {Command::memberTrash, "member.trash", 5, Queue::serial},
    {Command::memberRestore, "member.restore", 60, Queue::worker},
    {Command::memberPurge, "member.purge", 60, Queue::worker},
    {Command::memberCoverage, "member.coverage", 5, Queue::worker},
    {Command::memberSummary, "member.summary", 60, Queue::worker},
    {Command::memberOverview, "member.overview", 60, Queue::worker},
    {Command::memberSeries, "member.series", 60, Queue::worker},
    {Command::memberCards, "member.cards", 60, Queue::worker},
    {Command::memberWorkouts, "member.workouts", 60, Queue::worker},
    {Command::memberWorkoutHeartRate, "member.workout_heart_rate", 60, Queue::worker},
    {Command::importInspect, "import.inspect", 60, Queue::worker},
    {Command::importStart, "import.start", 60, Queue::worker},
    {Command::importCancel, "import.cancel", 5, Queue::serial},
    {Command::events, "events", 5, Queue::serial},
}};

inline constexpr int defaultTimeoutSeconds = 5;

// Events the receiver pushes to subscribed connections.
inline constexpr std::array<std::string_view, 5> eventNames{"paired", "ingested", "session.rotated",
                                                            "member.changed", "import.progress"};

// The line sent in place of an object that has no JSON form (a non-finite number, bad UTF-8).
inline constexpr std::string_view encodeFailedLine = "{\"ok\":false,\"error\":\"encode failed\"}\n";

std::optional<Command> commandFromName(std::string_view name);
std::string_view name(Command command);

// Seconds each single read or write may wait for a command; unknown names get the default.
int timeout(std::string_view command);
// Where the receiver runs the command; unknown names on the serial queue.
Queue queue(std::string_view command);

// Where everything lives unless "--data-root" says otherwise; computed once. macOS: the library
// data root below; elsewhere "Cindervale" in the XDG data folder.
const std::string &defaultDataRoot();

// The home folder joined with "Library/Application Support/Cindervale": the data root on macOS,
// and where the receiver kept its data on Linux before it followed the XDG folders.
std::string libraryDataRoot(const std::string &homeFolder);

// "control.sock" in the data root, or a per-user path under /var/tmp when that would not fit
// into a Unix socket address (103 bytes plus the terminating zero).
std::string socketPath(const std::string &dataRoot);

// Throws ReceiverError when the socket path lies in the shared /var/tmp and something owned by
// another user already sits there: such a file could only be a trap set by that user.
void checkSocketPathOwner(const std::string &path);

// Compact JSON, keys sorted, "/" written as "\/", one LF; never fails (see encodeFailedLine).
std::string line(const nlohmann::json &object);

// The JSON object of one line (without its LF); none for anything else, nesting past the strict
// reader's depth limit included.
std::optional<nlohmann::json> parseLine(std::string_view line);

} // namespace ControlProtocol

struct ControlRequest
{
    std::int64_t id = 0;
    std::string cmd;
    nlohmann::json args = nlohmann::json::object();

    std::string encode() const;
    // Lenient: only "cmd" is required; a bad "id" reads as 0 and bad "args" as empty.
    static std::optional<ControlRequest> parse(std::string_view bytes);

    // A non-empty text argument, else ReceiverError "<cmd> 少了参数 <key>".
    std::string string(const std::string &key) const;
    // A text argument (the empty text included); none when absent or not a text.
    std::optional<std::string> optionalString(const std::string &key) const;
    // An integer argument from 0 to 2^31-1; absent gives the fallback, anything else (null
    // included) fails with "<key> 必须是非负整数".
    std::int64_t nonNegativeInteger(const std::string &key, std::int64_t fallback) const;
};

struct ControlResponse
{
    std::int64_t id = 0;
    bool ok = false;
    nlohmann::json result = nlohmann::json::object();
    std::optional<std::string> error;

    std::string encode() const &;
    // The same line, the result moved into it rather than copied: a large answer is not held twice.
    std::string encode() &&;
    // None unless "ok" is a boolean, which is how an event line is told from a response.
    static std::optional<ControlResponse> parse(const nlohmann::json &object);
};

struct ControlEvent
{
    std::string name;
    nlohmann::json data = nlohmann::json::object();

    std::string encode() const;
    static std::optional<ControlEvent> parse(const nlohmann::json &object);
};

} // namespace cindervale
