/*
 * Lays out the tray menu from a State in a fixed order, with divider and button as shorthands for
 * enabled entries that name no member; memberLine builds each member's title from relativeTime,
 * and actionText prepares a title for a menu action.
 */
#include "app/core/TrayMenu.h"

#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"

namespace cindervale::TrayMenu
{

namespace
{

Entry divider()
{
    return {Entry::Kind::divider, {}, Action::none, true, {}};
}

Entry button(const char *key, Action action)
{
    return {Entry::Kind::button, AppTexts::text(key), action, true, {}};
}

} // namespace

QString memberLine(const Member &member, double now)
{
    const QString when =
        member.lastSyncAt ? AppTexts::text("menu.lastSync", {relativeTime(*member.lastSyncAt, now)})
                          : AppTexts::text("menu.neverSync");
    return QString::fromStdString(member.name) + QStringLiteral(" \u00b7 ") + when;
}

std::vector<Entry> entries(const State &state, double now)
{
    std::vector<Entry> out;
    if (!state.serviceRunning) {
        out.push_back(
            {Entry::Kind::text, AppTexts::text("menu.serviceDown"), Action::none, false, {}});
        out.push_back(button("menu.serviceStart", Action::startReceiver));
        out.push_back(divider());
    }
    if (state.members.empty())
        out.push_back(button("menu.noMembers", Action::openPair));
    for (const Member &member : state.members) {
        // With no import every member is enabled; during one only the selected member is, and none
        // when no member is selected.
        const bool selected = state.selectedID && *state.selectedID == member.id;
        out.push_back({Entry::Kind::button, memberLine(member, now), Action::selectMember,
                       !state.importing || selected, member.id});
    }
    out.push_back(divider());
    out.push_back(button("menu.openData", Action::openData));
    out.push_back(divider());
    out.push_back(button("common.quit", Action::quit));
    return out;
}

QString actionText(const QString &title)
{
    QString text = title;
    // E.g. "A & B" becomes "A && B", which the menu shows as "A & B".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace cindervale::TrayMenu
