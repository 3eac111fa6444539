/*
 * Closes the held descriptor before taking a new one, unless both are equal.
 */
#include "platform/UniqueFd.h"

#include <unistd.h>

namespace cindervale
{

void UniqueFd::reset(int fd) noexcept
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace cindervale
