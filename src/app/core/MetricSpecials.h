#pragma once

#include "control/SeriesResults.h"

#include <QString>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

class AppPreferences;

// One member's pinned metric keys, shown in a panel of their own on the home pane, and the store
// that keeps them ("home.special." + member id, the keys in ascending order).
class MetricSpecials
{
public:
    // `store` may be null: the pins then live only as long as the value.
    MetricSpecials(std::string memberID, std::set<std::string, std::less<>> ids,
                   AppPreferences *store);
    // The member's stored pins; none stored is none pinned.
    static MetricSpecials load(const std::string &memberID, AppPreferences *store);

    const std::string &memberID() const { return m_memberID; }
    const std::set<std::string, std::less<>> &ids() const { return m_ids; }
    bool contains(std::string_view key) const { return m_ids.contains(key); }

    // Pins the key, or unpins it when pinned; then stores the whole set, also when it is empty.
    void toggle(const std::string &key);

    // The pinned ones among the member's cards, in card order; nothing for another member's cards.
    std::vector<MetricCard> cards(const MetricCards &cards) const;

private:
    std::string m_memberID;
    std::set<std::string, std::less<>> m_ids;
    AppPreferences *m_store;
};

// A pin or unpin asked for on the home pane, for `memberID` while `selectedMemberID` is selected:
// it reads the stored pins afresh; unpinning always goes through, pinning only when the member's
// loaded cards hold a card of the key. The new pins, or none when nothing changed (another member,
// no cards, no such card).
std::optional<MetricSpecials> togglePin(AppPreferences *store,
                                        const std::optional<std::string> &selectedMemberID,
                                        const std::string &memberID, const std::string &key,
                                        const MetricCards *loaded);

// Why the metric cannot be pinned now: it never gets a card, the member's cards are not loaded
// yet, or they hold none for it; none when it can be pinned.
std::optional<QString> specialUnavailableReason(std::string_view key, const MetricCards *loaded,
                                                std::string_view memberID);

// The rules of the small pin button of a card or a row.
namespace PinButton
{

// "xmark" for a pinned metric, else "plus".
std::string_view symbol(bool isSpecial);
QString help(bool isSpecial, const std::optional<QString> &unavailableReason);
// A pinned metric can always be unpinned.
bool enabled(bool isSpecial, const std::optional<QString> &unavailableReason);
// The metric's name (or its key), ": " and the help.
QString accessibleName(std::string_view key, const QString &help);
// "metric.special." + key.
QString identifier(std::string_view key);

} // namespace PinButton

} // namespace cindervale
