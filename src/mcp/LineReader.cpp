/*
 * Splits a descriptor's bytes into lines. next() looks for a line feed in the buffered bytes,
 * beginning past the part already known to hold none. When it finds none, it calls fill() for
 * another 64 KiB piece. A line longer than the limit is dropped while it is read, by clearing the
 * buffer until its line feed arrives.
 */
#include "mcp/LineReader.h"

#include <cerrno>
#include <unistd.h>

namespace cindervale
{

namespace
{

constexpr std::size_t pieceBytes = 65536;

} // namespace

LineReader::Result LineReader::next(std::string &line)
{
    for (;;) {
        const std::size_t end = m_buf.find('\n', m_start + m_scanned);
        if (end != std::string::npos) {
            // A line of exactly `m_limit` bytes passes; with a limit of 4, "abcde\n" gives end -
            // m_start = 5 > 4 and is reported as too long.
            const bool skipped = m_skipping || end - m_start > m_limit;
            m_skipping = false;
            if (!skipped)
                line.assign(m_buf, m_start, end - m_start);
            m_start = end + 1;
            m_scanned = 0;
            return skipped ? Result::tooLong : Result::line;
        }
        // Remembering what was scanned makes the next search start on the new bytes only, so a
        // long line is scanned once rather than once per piece.
        m_scanned = m_buf.size() - m_start;
        if (m_scanned > m_limit)
            m_skipping = true;
        if (m_skipping) { // nothing of it is kept
            m_buf.clear();
            m_start = m_scanned = 0;
        }
        if (!m_ended && fill())
            continue;
        if (m_skipping) {
            m_skipping = false;
            return Result::tooLong;
        }
        if (m_start == m_buf.size())
            return Result::end;
        line.assign(m_buf, m_start);
        m_buf.clear();
        m_start = m_scanned = 0;
        return Result::line;
    }
}

bool LineReader::fill()
{
    // what was handed out goes, so the buffer holds the current line and one piece at most
    m_buf.erase(0, m_start);
    m_start = 0;
    const std::size_t old = m_buf.size();
    m_buf.resize(old + pieceBytes);
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buf.data() + old, pieceBytes);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 (end of file) and any error other than EINTR both end the input for good,
        // because m_ended stops further fills.
        m_buf.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        m_ended = n <= 0;
        return !m_ended;
    }
}

} // namespace cindervale
