#include "platform/FairMutex.h"

namespace cindervale
{

void FairMutex::lock()
{
    std::unique_lock guard(m_mutex);
    const std::uint64_t ticket = m_next++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
}

bool FairMutex::try_lock()
{
    std::lock_guard guard(m_mutex);
    if (m_next != m_serving)
        return false;
    ++m_next;
    return true;
}

void FairMutex::unlock()
{
    {
        std::lock_guard guard(m_mutex);
        ++m_serving;
    }
    // Every waiter looks whether its ticket is up; there are only ever a few.
    m_turn.notify_all();
}

} // namespace cindervale
