#include "store/Logger.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <system_error>

namespace cindervale
{

namespace
{

// Local wall-clock time, 24-hour, every field zero-padded.
std::string stamp()
{
    static const bool zoneLoaded = [] {
        ::tzset();
        return true;
    }();
    (void)zoneLoaded;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

// Best effort: a lost line must never stop the process.
void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

} // namespace

std::optional<Logger::Level> Logger::levelFromInt(int value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<Level>(value);
}

char Logger::mark(Level level)
{
    switch (level) {
    case Level::debug:
        return '.';
    case Level::info:
        return 'i';
    case Level::error:
        return '!';
    }
    return '?';
}

Logger::Logger(const std::optional<std::filesystem::path> &path, Level minLevel, bool toStderr,
               int stderrFd)
    : m_minLevel(minLevel), m_toStderr(toStderr),
      m_stderrMinLevel(::isatty(stderrFd) ? Level::debug : Level::error), m_stderrFd(stderrFd)
{
    if (!path)
        return;
    std::error_code ignored;
    if (path->has_parent_path())
        std::filesystem::create_directories(path->parent_path(), ignored);
    // O_APPEND keeps every line at the end even when another process appends as well.
    m_handle.reset(::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
}

void Logger::write(Level level, std::string_view message)
{
    if (level < m_minLevel)
        return;
    const std::string time = stamp();
    std::string line;
    line.reserve(time.size() + message.size() + 8);
    line.append("[").append(time).append("] ");
    line += mark(level);
    line.append(" ").append(message).append("\n");

    std::lock_guard guard(m_lock);
    if (m_toStderr && level >= m_stderrMinLevel)
        writeAll(m_stderrFd, line);
    if (m_handle)
        writeAll(m_handle.get(), line);
}

} // namespace cindervale
