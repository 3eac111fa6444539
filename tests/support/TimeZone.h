#pragma once

#include "ScopedEnv.h"

#include <ctime>

namespace cindervale::test
{

// Runs the rest of the scope in a time zone (TZ), then goes back to the one before.
class TimeZone
{
public:
    explicit TimeZone(const char *tz) : m_env("TZ", std::string(tz)) { ::tzset(); }

private:
    // Destroyed after the variable is restored, so the C library rereads it.
    struct Reread
    {
        ~Reread() { ::tzset(); }
    };
    Reread m_reread;
    ScopedEnv m_env;
};

} // namespace cindervale::test
