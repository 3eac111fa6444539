/*
 * Allows only one start at a time: begin refuses while busy and clears the last failure; finish
 * stores the outcome.
 */
#include "app/core/ServiceBanner.h"

namespace cindervale
{

bool ServiceBanner::begin()
{
    if (m_busy)
        return false;
    m_busy = true;
    m_failure.reset();
    return true;
}

void ServiceBanner::finish(const std::optional<QString> &failure)
{
    m_busy = false;
    m_failure = failure;
}

} // namespace cindervale
