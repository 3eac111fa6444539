#pragma once

#include "app/core/MainTab.h"

#include <optional>
#include <string>

namespace cindervale
{

// A row of the main window's sidebar: a member's tab row, or (no member) a machine row.
struct SidebarKey
{
    std::optional<std::string> member;
    MainTab tab = MainTab::data;

    bool operator==(const SidebarKey &) const = default;
};

// The main window's tab and pairing sheet, and the rules that move them.
struct MainWindowState
{
    MainTab tab = MainTab::data;
    bool pairing = false;

    // The highlighted row: the selected member's row of the tab (pair counts as data), a machine
    // row without a member, none for a member tab without a selected member.
    std::optional<SidebarKey> selection(const std::optional<std::string> &selectedMember) const;

    // The window came on screen.
    void appeared(bool hasMembers);
    // A request of the router: pair opens the sheet while members exist, anything else is shown.
    void requested(MainTab requestedTab, bool hasMembers);
    // The member list grew or shrank.
    void memberCountChanged(std::size_t before, std::size_t after);
    // A phone was paired.
    void paired() { pairing = false; }
    // A row was clicked and (for a member row) the selection took it.
    void rowChosen(const SidebarKey &key) { tab = key.tab; }
};

} // namespace cindervale
