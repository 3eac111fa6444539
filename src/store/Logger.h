#pragma once

#include "platform/Clock.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace cindervale
{

// One text line per message: "[yyyy-MM-dd HH:mm:ss] <mark> <message>", appended to a log file
// and, by level, echoed to standard error. Shared by every part of a process (hold it in a
// std::shared_ptr); safe to call from any thread.
//
// A message never spans lines and never carries a control character to a terminal: those are
// written as "\u{..}". The file is moved aside to "<file>.1" (replacing an older one) once it
// passes its size limit, so a busy network cannot fill the disk.
class Logger
{
public:
    enum class Level : int
    {
        debug = 0,
        info = 1,
        error = 2,
    };

    static constexpr std::uint64_t defaultMaxFileBytes = 10'000'000;
    // Lines from peers that proved nothing (fromPeer): at most this many per window.
    static constexpr std::size_t defaultPeerLines = 30;
    static constexpr double defaultPeerWindow = 60.0;

    static std::optional<Level> levelFromInt(int value);
    static char mark(Level level);

    // Never fails: a file that cannot be opened just means no file output. Standard error gets
    // every passing message when it is a terminal at construction, only errors otherwise.
    // `stderrFd` stands in for descriptor 2 in tests.
    Logger(const std::optional<std::filesystem::path> &path, Level minLevel, bool toStderr,
           int stderrFd = STDERR_FILENO);

    void write(Level level, std::string_view message);
    void debug(std::string_view message) { write(Level::debug, message); }
    void info(std::string_view message) { write(Level::info, message); }
    void error(std::string_view message) { write(Level::error, message); }

    // A line that a request without a valid token or key caused. Beyond the window's share such
    // lines are left out; the next line after the window says how many were.
    void fromPeer(Level level, std::string_view message);

    // For tests.
    void setMaxFileBytes(std::uint64_t bytes);
    void setPeerLimit(std::size_t lines, double windowSeconds, Clock clock);

private:
    void emitLocked(Level level, std::string_view message);
    void noteLeftOutLocked(double now);
    void rotateLocked();

    std::mutex m_lock;
    std::optional<std::filesystem::path> m_path;
    UniqueFd m_handle;
    std::uint64_t m_fileBytes = 0;
    std::uint64_t m_maxFileBytes = defaultMaxFileBytes;
    Level m_minLevel;
    bool m_toStderr;
    Level m_stderrMinLevel;
    int m_stderrFd;

    Clock m_clock = systemNow;
    std::size_t m_peerLimit = defaultPeerLines;
    double m_peerWindow = defaultPeerWindow;
    double m_peerWindowStart = 0;
    std::size_t m_peerLines = 0;
    std::size_t m_peerLeftOut = 0;
};

} // namespace cindervale
