/*
 * Works out the user's home, the XDG base folders and a tilde-shortened path, each from the
 * environment at the time of the call. Home falls back to the password database and then to the
 * root folder.
 */
#include "platform/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace cindervale::UserFolders
{

namespace
{

std::string xdgFolder(const char *variable, const char *fallbackUnderHome)
{
    // Only an absolute value counts: an empty or relative one falls back to the folder under
    // home().
    if (const char *value = std::getenv(variable); value && value[0] == '/')
        return value;
    return (std::filesystem::path(home()) / fallbackUnderHome).string();
}

} // namespace

std::string home()
{
    if (const char *value = std::getenv("HOME"); value && *value)
        return value;
    // A fixed 16 KiB buffer holds the entry's strings; a failed lookup, or one without a home
    // folder, falls through to "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string dataHome()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string stateHome()
{
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

std::string abbreviated(const std::string &path)
{
    std::string folder = home();
    // Trailing slashes are dropped, so a home written as "/home/a/" still matches; a home of "/"
    // shortens nothing.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/" || !path.starts_with(folder))
        return path;
    if (path.size() == folder.size())
        return "~";
    // A prefix that is not a whole folder name stays: with home "/home/a", "/home/ab/x" is
    // unchanged while "/home/a/x" becomes "~/x".
    if (path[folder.size()] != '/')
        return path;
    // Appended in place: `"~" + path.substr(…)` sets off a false -Wrestrict in g++ 12's
    // optimised builds.
    std::string out = "~";
    out.append(path, folder.size());
    return out;
}

} // namespace cindervale::UserFolders
