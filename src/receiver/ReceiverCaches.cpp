// Placeholder until the store's queries land.

#include "receiver/ReceiverService.h"
#include "store/Logger.h"

namespace cindervale
{

void ReceiverService::warmCards(const std::string &memberID)
{
    m_cardsQueue.post([this, memberID] {
        auto member = m_roster->member(memberID);
        (void)member;
    });
}

void ReceiverService::waitForBackgroundWork()
{
    m_cardsQueue.waitIdle();
}

} // namespace cindervale
