#pragma once

#include "platform/UniqueFd.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace cindervale::test
{

// True when an mDNS daemon answers on its socket; a socket file left by a daemon that is gone
// does not count.
inline bool mdnsDaemonAnswers()
{
    constexpr char path[] = "/run/avahi-daemon/socket";
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path, sizeof path);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
}

} // namespace cindervale::test
