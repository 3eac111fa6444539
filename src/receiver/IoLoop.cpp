/*
 * Restarts io.run after every std::bad_alloc that escapes, calling onLost each time. Any other
 * exception propagates.
 */
#include "receiver/IoLoop.h"

#include <new>

namespace cindervale
{

void runSurvivingAllocationFailures(asio::io_context &io, const std::function<void()> &onLost)
{
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::bad_alloc &) {
            onLost();
        }
    }
}

} // namespace cindervale
