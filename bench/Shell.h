#pragma once

// Running a shell command from a bench and reading what it prints.

#include <cstdio>
#include <string>

namespace cindervale::bench
{

// Everything the command writes to its standard output.
inline std::string capture(const std::string &command)
{
    std::string out;
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// A path as one shell word (paths here hold no single quote).
inline std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

} // namespace cindervale::bench
