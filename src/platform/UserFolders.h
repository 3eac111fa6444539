#pragma once

#include <string>

// The per-user places the programs keep things in. Each place is computed by one function here,
// from the environment at the time of the call.
namespace cindervale::UserFolders
{

// $HOME when set and not empty, else the password database's home folder, else "/".
std::string home();

// The XDG base directories: the variable when it holds an absolute path (the standard says a
// relative one is to be ignored), else the standard's default under the home folder.
std::string dataHome();   // $XDG_DATA_HOME, else ~/.local/share
std::string configHome(); // $XDG_CONFIG_HOME, else ~/.config
std::string stateHome();  // $XDG_STATE_HOME, else ~/.local/state

// The path with a leading home folder written as "~", for texts people read.
std::string abbreviated(const std::string &path);

} // namespace cindervale::UserFolders
