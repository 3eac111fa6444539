#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cindervale::test
{

// An executable shell script standing in for a system program: it records the arguments of its
// last run, then runs the given shell body (which prints the program's answer).
class FakeProgram
{
public:
    FakeProgram(const std::filesystem::path &dir, const std::string &name, const std::string &body);

    std::string path() const { return m_path.string(); }
    // The arguments of the last run; empty when it never ran.
    std::vector<std::string> args() const;
    bool ran() const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_record;
};

} // namespace cindervale::test
