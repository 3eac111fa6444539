#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// Bytes of a stream cut into lines at line feeds, as they come in pieces of any size. Each byte is
// searched for the line feed once, however its line was cut, and the lines taken are let go of
// only when more bytes come: a long line that trickles in and many short lines that come at once
// both cost what their bytes do.
class LineBuffer
{
public:
    void append(std::string_view bytes);

    // The next whole line without its line feed, valid until the next append or clear; none while
    // what is left holds no line feed.
    std::optional<std::string_view> next();

    // Whether a whole line waits.
    bool hasLine() { return lineEnd() != std::string::npos; }

    // Bytes received and not yet taken as lines.
    std::size_t pending() const { return m_buf.size() - m_start; }

    void clear();

private:
    // Where the next line's line feed stands; npos while there is none yet.
    std::size_t lineEnd();

    std::string m_buf;
    std::size_t m_start = 0;   // where the next line begins
    std::size_t m_scanned = 0; // bytes from m_start known to hold no line feed
};

} // namespace cindervale
