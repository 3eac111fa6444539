/*
 * Moves the main window's tab and pairing flag in response to its appearance, router requests and
 * changes in the member count.
 */
#include "app/core/MainWindowState.h"

namespace cindervale
{

std::optional<SidebarKey>
MainWindowState::selection(const std::optional<std::string> &selectedMember) const
{
    // The pair pane highlights the data row.
    const MainTab shown = tab == MainTab::pair ? MainTab::data : tab;
    if (MainTabs::isMemberTab(shown)) {
        if (!selectedMember)
            return std::nullopt;
        return SidebarKey{selectedMember, shown};
    }
    return SidebarKey{std::nullopt, shown};
}

void MainWindowState::appeared(bool hasMembers)
{
    if (!hasMembers)
        tab = MainTab::pair;
}

void MainWindowState::requested(MainTab requestedTab, bool hasMembers)
{
    // Without members pair becomes the tab itself, the pair pane.
    if (requestedTab == MainTab::pair && hasMembers)
        pairing = true;
    else
        tab = requestedTab;
}

void MainWindowState::memberCountChanged(std::size_t before, std::size_t after)
{
    // Going from 0 to 1 member shows data and closes pairing; 2 to 1 changes nothing.
    if (before == 0 && after > 0)
        tab = MainTab::data;
    if (after > before)
        pairing = false;
}

} // namespace cindervale
