#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cindervale::test
{

// A shell script standing in for launchctl or systemctl: it records every run as one line (the
// arguments joined by spaces) and answers as a service manager would. Switches are files beside
// it, so a test can change the answers between runs.
class FakeServiceManager
{
public:
    // Writes `dir/name`, creating `dir`, which a test may put first on PATH.
    FakeServiceManager(const std::filesystem::path &dir, const std::string &name);

    std::string path() const { return m_path.string(); }
    std::vector<std::string> calls() const;
    void clearCalls() const;

    // "loaded": the agent is known ("print" succeeds, LoadState is "loaded");
    // "no-manager": every run fails as systemctl does without a user instance;
    // "refuse": "bootstrap", "bootout", "restart" and "disable" fail with status 3.
    void set(const std::string &flag, bool on = true) const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_log;
    std::filesystem::path m_flags;
};

} // namespace cindervale::test
