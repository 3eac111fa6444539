#pragma once

#include <cstddef>
#include <string>

namespace cindervale
{

// Lines from a descriptor, read in pieces, each at most `limit` bytes. A longer line is read on
// to its end and dropped as it goes, so it never sits in memory whole: what is held at any time
// is at most the limit and one piece.
class LineReader
{
public:
    enum class Result
    {
        line,    // `line` holds the next line, without its line feed
        tooLong, // a line longer than the limit went by
        end,     // the input ended (or could not be read any more)
    };

    LineReader(int fd, std::size_t limit) : m_fd(fd), m_limit(limit) {}

    // A last line without a line feed counts as a line.
    Result next(std::string &line);

private:
    // Reads one more piece; false at the end of the input.
    bool fill();

    int m_fd;
    std::size_t m_limit;
    std::string m_buf;
    std::size_t m_start = 0;   // where the next line begins in m_buf
    std::size_t m_scanned = 0; // bytes from m_start known to hold no line feed
    bool m_skipping = false;   // inside a line that is too long
    bool m_ended = false;
};

} // namespace cindervale
