/*
 * Chooses the socket path for detecting a second launch, falling back to a per-user /var/tmp path
 * when too long.
 */
#include "app/core/InstanceSocket.h"

#include <unistd.h>

namespace cindervale
{

std::string instanceSocketPath(const std::string &dataRoot)
{
    constexpr std::size_t maxSocketPathBytes = 103;
    std::string candidate = dataRoot + "/app.sock";
    if (candidate.size() <= maxSocketPathBytes)
        return candidate;
    return "/var/tmp/cindervale-app-" + std::to_string(::getuid()) + ".sock";
}

} // namespace cindervale
