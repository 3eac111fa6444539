#pragma once

#include "platform/Clock.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cindervale
{

// Where the facts about this computer come from; tests point these at fakes.
struct HostSources
{
    std::string scutil = "/usr/sbin/scutil";
    std::string hostnamectl = "/usr/bin/hostnamectl";
    std::filesystem::path machineInfo = "/etc/machine-info";
    std::string open = "/usr/bin/open";
    std::string xdgOpen = "/usr/bin/xdg-open";
};

// Facts about this computer that the receiver tells phones and the app. Nothing is cached.
namespace Host
{

// The host name as the system reports it.
std::string hostName();
// The host name up to its first "." (the Bonjour service name is built from it).
std::string shortHostName();
std::string shortHostName(std::string_view hostName);

// The computer's name as people know it: the macOS computer name where scutil exists, else the
// pretty host name (machine-info, then hostnamectl), else the host name.
std::string displayName(const HostSources &sources = {});
// PRETTY_HOSTNAME of a machine-info text, unquoted; none when absent or empty.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

// The IPv4 address of this computer on the local network: the source address of the route to a
// public address, else the first non-loopback IPv4 address of an interface that is up, else
// "127.0.0.1".
std::string lanIP();

struct InterfaceAddress
{
    std::string name;
    bool up = false;
    bool loopback = false;
    std::string ipv4; // dotted decimal
};
// The address lanIP falls back to when there is no route; none when no interface qualifies.
std::optional<std::string> pickInterfaceAddress(const std::vector<InterfaceAddress> &interfaces);

// The account's full name from the password database, else its user name; empty when unknown.
std::string accountFullName();

// What tells this start of the computer from every other: the same text until it starts again;
// none when the system does not say.
std::optional<std::string> bootId();

// Opens a file in the desktop's viewer without waiting: "open" where it exists, else xdg-open.
// False when neither could be started.
bool openFile(const std::string &file, const HostSources &sources = {});

// Runs a program and returns its output trimmed of white space and line ends; none when it
// cannot be started, does not finish within 5 s, or prints something that is not UTF-8.
std::optional<std::string> run(const std::string &path, const std::vector<std::string> &args);

} // namespace Host

// The display name for callers that must not wait for the child process behind it: read once
// when made, then again on a thread of its own whenever a caller finds the last reading older
// than `maxAge` seconds; that caller, and every other until the new reading is in, gets the last
// one at once.
class DisplayNameCache
{
public:
    static constexpr double defaultMaxAge = 30.0;

    explicit DisplayNameCache(std::function<std::string()> read, Clock clock = systemNow,
                              double maxAge = defaultMaxAge);
    // Waits for a reading in progress.
    ~DisplayNameCache();
    DisplayNameCache(const DisplayNameCache &) = delete;
    DisplayNameCache &operator=(const DisplayNameCache &) = delete;

    std::string get();

private:
    void readWhenAsked();

    std::function<std::string()> m_read;
    Clock m_clock;
    double m_maxAge;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_name;
    double m_askedAt; // when the last reading was made or asked for
    bool m_wanted = false;
    bool m_stopping = false;
    // Last: it starts once everything it reads is in place.
    std::thread m_reader;
};

} // namespace cindervale
