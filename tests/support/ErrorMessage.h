#pragma once

#include "platform/ReceiverError.h"

#include <functional>
#include <string>

namespace cindervale::test
{

// The message of the ReceiverError that `f` throws, or "no failure" when it returns.
inline std::string messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ReceiverError &e) {
        return e.message();
    }
    return "no failure";
}

} // namespace cindervale::test
