#pragma once

#include "platform/UniqueFd.h"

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
class Logger
{
public:
    enum class Level : int
    {
        debug = 0,
        info = 1,
        error = 2,
    };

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

private:
    std::mutex m_lock;
    UniqueFd m_handle;
    Level m_minLevel;
    bool m_toStderr;
    Level m_stderrMinLevel;
    int m_stderrFd;
};

} // namespace cindervale
