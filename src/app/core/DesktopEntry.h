#pragma once

#include <map>
#include <string>
#include <string_view>

namespace cindervale::DesktopEntry
{

// The app's name on a Linux desktop: its desktop entry's file name without ".desktop", its icon's
// name in the icon theme, and the name the app gives its windows.
inline constexpr std::string_view id = "com.orvanta.cindervale";
// The icon sizes installed into the user's hicolor theme.
inline constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The user's desktop entry: <dataHome>/applications/<id>.desktop.
std::string path(const std::string &dataHome);
// Whether the applications menu already offers the app: the user's entry exists.
bool installed(const std::string &dataHome);

// One program path as an Exec value: quoted where it holds a character the desktop entry
// format reserves, with "%" doubled, then written as the format's string value.
std::string execValue(const std::string &program);
// The entry that starts `program`, with its name and comment in English and Chinese.
std::string text(const std::string &program, const std::string &commentEn,
                 const std::string &commentZh);

// Adds the app to the user's applications menu: the icons (PNG bytes by size) into
// <dataHome>/icons/hicolor/<n>x<n>/apps/<id>.png, then the entry, each file written whole into
// place. Throws ReceiverError naming what failed.
void install(const std::string &dataHome, const std::string &entryText,
             const std::map<int, std::string> &iconsBySize);

} // namespace cindervale::DesktopEntry
