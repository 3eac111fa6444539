#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// The tray menu as a list of entries, decided from the link's state; the view only turns each
// into an action.
namespace TrayMenu
{

struct Member
{
    std::string id;
    std::string name;
    std::optional<double> lastSyncAt;
};

struct State
{
    bool serviceRunning = false;
    std::vector<Member> members;
    bool importing = false;
    std::optional<std::string> selectedID;
};

enum class Action
{
    none,          // a line of text
    startReceiver, // start the receiver once, without its service
    openPair,      // the main window on the pairing pane
    selectMember,  // select `memberID`, then the main window on the data pane
    openData,      // the main window on the data pane
    quit,
};

struct Entry
{
    enum class Kind
    {
        text,
        button,
        divider,
    };
    Kind kind = Kind::button;
    QString title; // as shown; an action's text escapes "&" (see actionText)
    Action action = Action::none;
    bool enabled = true;
    std::string memberID;

    bool operator==(const Entry &) const = default;
};

// Top to bottom: the service lines while it does not answer, the members (or the pairing entry),
// the data pane and Quit. A member's entry is disabled during an import unless it is the
// selected member.
std::vector<Entry> entries(const State &state, double now);

// "Name · last sync": the relative time of the member's last sync, or that it never synced.
QString memberLine(const Member &member, double now);

// A title as a menu action's text: "&" would mark a mnemonic, so it is doubled.
QString actionText(const QString &title);

} // namespace TrayMenu

} // namespace cindervale
