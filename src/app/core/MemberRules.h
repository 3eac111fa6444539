#pragma once

#include "app/core/MainWindowState.h"
#include "control/ImportResults.h"
#include "control/MemberOverview.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cindervale
{

// The rules of the family section, the trash row and the delete sheet.
namespace MemberRules
{

// Spaces and tabs (every space separator, no line breaks) removed from both ends.
QString trimmedSpaces(const QString &text);

// What committing an inline rename does.
enum class RenameCommit
{
    stayOpen, // nothing left after trimming: the editor stays, nothing is sent
    close,    // the current name again: the editor closes, nothing is sent
    send,     // the trimmed name goes to the receiver, the editor closes
};
RenameCommit renameCommit(const QString &typed, const QString &currentName);

// Whole days until the receiver purges an entry: ceil((purgeAt − now) / 86400), never below 0;
// none when the date is so far ahead (or so damaged) that the count is no sensible integer.
std::optional<std::int64_t> daysLeft(double purgeAt, double now);
// The entry's detail line: deletion day (MM-dd, local), days left, records and size.
QString trashLine(const TrashEntry &entry, double now);

// The span of the member's data in the delete sheet.
QString rangeText(const std::optional<MemberOverview> &overview);
// Records in the delete sheet: "—" without an overview.
QString recordsText(const std::optional<MemberOverview> &overview);

// The typed name equals the member's (ends trimmed of spaces and tabs, canonically equivalent
// Unicode counts as equal), nothing blocks and no delete runs.
bool deleteEnabled(const QString &typed, const QString &memberName, bool blocked, bool working);

// What the pairing pane says the session is for: a further phone of a member (the target wins),
// a new member, or nothing (no session, the first pairing, anything else).
struct PairingKind
{
    QString text;
    std::string_view symbol;
};
std::optional<PairingKind> pairingKind(bool hasSession, const std::string &intent,
                                       const std::optional<std::string> &targetName);

} // namespace MemberRules

} // namespace cindervale

// Equal keys hash alike: a member id marked present (1) or absent (0), then the tab's raw value.
template <> struct std::hash<cindervale::SidebarKey>
{
    std::size_t operator()(const cindervale::SidebarKey &key) const;
};
