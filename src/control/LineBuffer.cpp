#include "control/LineBuffer.h"

namespace cindervale
{

void LineBuffer::append(std::string_view bytes)
{
    // What was taken goes before the buffer grows, so each pending byte moves once at most.
    if (m_start > 0) {
        m_buf.erase(0, m_start);
        m_start = 0;
    }
    m_buf.append(bytes);
}

std::size_t LineBuffer::lineEnd()
{
    const std::size_t end = m_buf.find('\n', m_start + m_scanned);
    m_scanned = (end == std::string::npos ? m_buf.size() : end) - m_start;
    return end;
}

std::optional<std::string_view> LineBuffer::next()
{
    const std::size_t end = lineEnd();
    if (end == std::string::npos)
        return std::nullopt;
    const std::string_view line = std::string_view(m_buf).substr(m_start, end - m_start);
    m_start = end + 1;
    m_scanned = 0;
    return line;
}

void LineBuffer::clear()
{
    m_buf.clear();
    m_start = m_scanned = 0;
}

} // namespace cindervale
