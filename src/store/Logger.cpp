/*
 * Formats each message as one time-stamped line and writes it, under one mutex, to standard error
 * and to a size-limited log file. write and fromPeer both end in emitLocked. emitLocked escapes
 * control characters, echoes the line to standard error by level, and appends it to the file,
 * calling rotateLocked first when the line would pass the limit. fromPeer also counts lines per
 * time window and drops those beyond the limit. noteLeftOutLocked reports the dropped count once
 * that window has ended, before the next line goes out.
 */
#include "store/Logger.h"

#include "platform/Fs.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace cindervale
{

namespace
{

// Local wall-clock time, 24-hour, every field zero-padded.
std::string stamp()
{
    // tzset runs once, under C++'s guarded static initialisation, because localtime_r is not
    // required to read the TZ setting itself.
    static const bool zoneLoaded = [] {
        ::tzset();
        return true;
    }();
    (void)zoneLoaded;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // The stamp is 19 characters, well inside the buffer, and strftime returns the length written.
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

// The message with its control characters (C0, DEL and, in UTF-8, C1) written as "\u{..}", so a
// line stays one line and a terminal obeys nothing in it. Everything else is kept as it is.
void appendShown(std::string &line, std::string_view message)
{
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto byte = static_cast<unsigned char>(message[i]);
        // 0x100 is above every byte value, so it means "keep this byte as it is".
        unsigned shown = 0x100;
        if (byte < 0x20 || byte == 0x7f)
            shown = byte;
        else if (byte == 0xc2 && i + 1 < message.size() &&
                 static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(message[i + 1]) <= 0x9f)
            shown = static_cast<unsigned char>(message[++i]);
        if (shown == 0x100) {
            line += message[i];
            continue;
        }
        char text[16];
        std::snprintf(text, sizeof text, "\\u{%x}", shown);
        line += text;
    }
}

} // namespace

std::optional<Logger::Level> Logger::levelFromInt(int value)
{
    // Accepts exactly the enum's values 0, 1 and 2.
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
    // Reached only through a Level cast from a value outside the enum.
    return '?';
}

Logger::Logger(const std::optional<std::filesystem::path> &path, Level minLevel, bool toStderr,
               int stderrFd)
    : m_path(path), m_minLevel(minLevel), m_toStderr(toStderr),
      m_stderrMinLevel(::isatty(stderrFd) ? Level::debug : Level::error), m_stderrFd(stderrFd)
{
    if (!path)
        return;
    std::error_code ignored;
    // Directory errors are ignored; if the open below then fails, the handle tests false and
    // emitLocked skips the file.
    if (path->has_parent_path())
        std::filesystem::create_directories(path->parent_path(), ignored);
    // O_APPEND keeps every line at the end even when another process appends as well.
    m_handle.reset(::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    struct stat st
    {};
    // Starting from the existing size makes content already in the file count toward the limit at
    // once.
    if (m_handle && ::fstat(m_handle.get(), &st) == 0)
        m_fileBytes = static_cast<std::uint64_t>(st.st_size);
}

void Logger::setMaxFileBytes(std::uint64_t bytes)
{
    std::lock_guard guard(m_lock);
    m_maxFileBytes = bytes;
}

void Logger::setPeerLimit(std::size_t lines, double windowSeconds, Clock clock)
{
    std::lock_guard guard(m_lock);
    m_peerLimit = lines;
    m_peerWindow = windowSeconds;
    m_clock = std::move(clock);
    m_peerWindowStart = 0;
    m_peerLines = 0;
    m_peerLeftOut = 0;
}

void Logger::write(Level level, std::string_view message)
{
    // m_minLevel is set only by the constructor, so it is read before taking the lock.
    if (level < m_minLevel)
        return;
    std::lock_guard guard(m_lock);
    // A pending count of dropped peer lines is reported ahead of this line once its window is
    // over.
    if (m_peerLeftOut > 0)
        noteLeftOutLocked(m_clock());
    emitLocked(level, message);
}

void Logger::fromPeer(Level level, std::string_view message)
{
    if (level < m_minLevel)
        return;
    std::lock_guard guard(m_lock);
    const double now = m_clock();
    // This must run before the window reset below, because it compares against the old window
    // start.
    noteLeftOutLocked(now);
    // Example with a limit of 30 and a window of 60: the 31st line at t=10 is dropped. A call at
    // t=61 first reports "1" dropped, then starts a new window at 61.
    if (now - m_peerWindowStart >= m_peerWindow) {
        m_peerWindowStart = now;
        m_peerLines = 0;
    }
    if (m_peerLines >= m_peerLimit) {
        ++m_peerLeftOut;
        return;
    }
    ++m_peerLines;
    emitLocked(level, message);
}

// Once the window that left lines out is over, one line says how many.
void Logger::noteLeftOutLocked(double now)
{
    if (m_peerLeftOut == 0 || now - m_peerWindowStart < m_peerWindow)
        return;
    const std::size_t count = m_peerLeftOut;
    m_peerLeftOut = 0;
    emitLocked(Level::info, "网络上来的请求太多,省略了 " + std::to_string(count) + " 行日志");
}

void Logger::emitLocked(Level level, std::string_view message)
{
    const std::string time = stamp();
    std::string line;
    line.reserve(time.size() + message.size() + 8);
    line.append("[").append(time).append("] ");
    line += mark(level);
    line.append(" ");
    appendShown(line, message);
    line.append("\n");

    if (m_toStderr && level >= m_stderrMinLevel)
        fs::writeAll(m_stderrFd, line); // best effort: a lost line never stops the process
    if (!m_handle)
        return;
    // The file must be non-empty, so a single line longer than the limit goes into a fresh file
    // instead of forcing a rotation on every write. A limit of 0 turns rotation off. For example,
    // with a limit of 100, a 90-byte file and a 20-byte line, the file rotates first.
    if (m_maxFileBytes > 0 && m_fileBytes > 0 && m_fileBytes + line.size() > m_maxFileBytes)
        rotateLocked();
    fs::writeAll(m_handle.get(), line);
    m_fileBytes += line.size();
}

void Logger::rotateLocked()
{
    const std::filesystem::path older = m_path->string() + ".1";
    if (::rename(m_path->c_str(), older.c_str()) != 0)
        return; // kept appending: a log that cannot be moved still beats none
    m_handle.reset(::open(m_path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    struct stat st
    {};
    // Another process may already have written to the new file. If the reopen fails, later lines
    // skip the file.
    m_fileBytes =
        m_handle && ::fstat(m_handle.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

} // namespace cindervale
