#include "ProcessLookup.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace cindervale::test
{

pid_t processWithArguments(const std::vector<std::string> &arguments)
{
    std::string wanted;
    for (const std::string &argument : arguments)
        wanted += argument + '\0';
    std::error_code ec;
    // Processes come and go while the folder is read: errors end the walk, never throw.
    for (auto it = std::filesystem::directory_iterator("/proc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        const std::string name = entry.filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find(wanted) != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

char procState(const std::filesystem::path &statFile)
{
    std::ifstream in(statFile);
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // the command name in parentheses may itself hold ')'
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

bool processEnded(pid_t pid)
{
    const char state = procState("/proc/" + std::to_string(pid) + "/stat");
    return state == '\0' || state == 'Z' || state == 'X';
}

} // namespace cindervale::test
