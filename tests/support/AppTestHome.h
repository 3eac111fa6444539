#pragma once

#include "app/core/DesktopEntry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace cindervale::test
{

// An entry for the app in the applications menu of that data home (its content does not matter).
inline void markInApplicationsMenu(const std::filesystem::path &dataHome)
{
    const std::filesystem::path entry = DesktopEntry::path(dataHome.string());
    std::error_code ignored;
    std::filesystem::create_directories(entry.parent_path(), ignored);
    std::ofstream(entry) << "[Desktop Entry]\n";
}

// Gives an app test binary a home of its own under the build folder, before anything reads a
// place from the environment: the app log, the data root and the settings land there, never in
// the user's own folders; the display is Qt's offscreen one.
inline void useAppTestHome()
{
    const std::filesystem::path home = std::filesystem::path(CV_BINARY_DIR) / "apphome";
    const std::filesystem::path runtime = home / "run";
    std::error_code ignored;
    std::filesystem::create_directories(runtime, ignored);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The applications menu has the app already, so a launch does not stop to offer it.
    markInApplicationsMenu(home / ".local/share");
}

} // namespace cindervale::test
