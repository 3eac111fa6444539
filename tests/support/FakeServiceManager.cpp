/*
 * Writes a shell script that stands in for a service manager command. The script logs each call's
 * arguments as one line, then picks its answer from flag files in a directory that set() creates
 * and removes. The script checks the flags on every call, so a test can change behaviour between
 * runs. calls() and clearCalls() read and remove the log.
 */
#include "FakeServiceManager.h"

#include <fstream>
#include <stdexcept>

namespace cindervale::test
{

FakeServiceManager::FakeServiceManager(const std::filesystem::path &dir, const std::string &name)
    : m_path(dir / name), m_log(dir / (name + ".calls")), m_flags(dir / (name + ".flags"))
{
    std::filesystem::create_directories(m_flags);
    const std::string flags = "'" + m_flags.string() + "'";
    std::ofstream out(m_path);
    // Calls are logged before the no-manager check, so failed calls appear too. Arguments are
    // joined by spaces, so an argument that contains a space cannot be told apart in calls().
    out << "#!/bin/sh\n"
        << "echo \"$*\" >> '" << m_log.string() << "'\n"
        << "if [ -e " << flags << "/no-manager ]; then\n"
        << "  echo 'Failed to connect to bus: No medium found' >&2; exit 1\n"
        << "fi\n"
        << "case \" $* \" in\n"
        << "*' bootstrap '*|*' bootout '*|*' restart '*|*' disable '*)\n"
        << "  if [ -e " << flags << "/refuse ]; then echo \"refused: $*\" >&2; exit 3; fi ;;\n"
        << "*' print '*)\n"
        << "  [ -e " << flags << "/loaded ] || { echo 'Could not find service' >&2; exit 113; }"
        << " ;;\n"
        << "*LoadState*)\n"
        << "  if [ -e " << flags << "/loaded ]; then echo loaded; else echo not-found; fi ;;\n"
        << "esac\n"
        << "exit 0\n";
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + m_path.string());
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

std::vector<std::string> FakeServiceManager::calls() const
{
    std::ifstream in(m_log);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

void FakeServiceManager::clearCalls() const
{
    std::filesystem::remove(m_log);
}

void FakeServiceManager::set(const std::string &flag, bool on) const
{
    // An empty file is enough, since the script only tests whether the flag exists.
    if (on)
        std::ofstream(m_flags / flag) << "";
    else
        std::filesystem::remove(m_flags / flag);
}

} // namespace cindervale::test
