#pragma once

#include <asio.hpp>
#include <functional>

namespace cindervale
{

// Runs the io_context until it stops. A failed allocation inside a completion handler must not
// end the process: that handler's work is lost (`onLost` is told), the others go on.
void runSurvivingAllocationFailures(asio::io_context &io, const std::function<void()> &onLost);

} // namespace cindervale
