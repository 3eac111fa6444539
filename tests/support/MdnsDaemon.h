#pragma once

#include "platform/UniqueFd.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace cindervale::test
{

// An mDNS daemon answers on this machine. Its socket file alone does not say so: a daemon that
// was stopped or killed leaves the file behind.
inline bool mdnsDaemonAnswers()
{
    static constexpr char path[] = "/run/avahi-daemon/socket";
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, sizeof path);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

} // namespace cindervale::test
