#pragma once

#include <chrono>
#include <functional>

namespace cindervale
{

// Seconds since 1970 with fraction; injectable wherever a rule depends on the time.
using Clock = std::function<double()>;

inline double systemNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace cindervale
