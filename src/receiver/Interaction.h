#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The programs that can show a dialog on the user's screen; tests point them at fakes.
struct DialogTools
{
    std::string osascript = "/usr/bin/osascript";
    std::string zenity = "/usr/bin/zenity";
    bool display = false; // a graphical session to show zenity in
    std::chrono::seconds giveUp{120};

    // The real programs, with `display` taken from DISPLAY / WAYLAND_DISPLAY.
    static DialogTools system();
};

// The two dialogs through which the computer's user takes part in pairing. Every text reaches the
// dialog program as an argument of its own, never inside script source.
namespace Interaction
{

enum class Outcome
{
    answered,
    cancelled, // cancelled, given up, empty, or the dialog failed to run
    noDialog,  // no way to show a dialog here: pairing treats it as dialogs not allowed
};

struct NameAnswer
{
    Outcome outcome = Outcome::cancelled;
    std::string name;
};

struct ChoiceAnswer
{
    Outcome outcome = Outcome::cancelled;
    std::size_t index = 0; // into the names as given
};

// Asks for the name of a new family member for the device.
NameAnswer askName(const std::string &device, const DialogTools &tools = DialogTools::system());

// Asks which existing member the device belongs to. The answer is an index, so names that clean
// to the same text (or lose a backslash) still pick the right member.
ChoiceAnswer choosePerson(const std::string &device, const std::vector<std::string> &names,
                          const DialogTools &tools = DialogTools::system());

// The text without backslashes and double quotes, cut to its first 60 characters.
std::string cleaned(std::string_view text);

} // namespace Interaction

} // namespace cindervale
