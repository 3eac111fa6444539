/*
 * Keeps one member's pinned metric keys as a sorted set that is loaded from and written back to
 * the preferences store, and decides when a pin may change and how its button looks. `load` reads
 * the stored keys, `toggle` flips one and rewrites the whole list, and `cards` filters a member's
 * loaded cards by the set; `togglePin` and `specialUnavailableReason` check those same loaded
 * cards, and the PinButton rules turn the reason into a symbol, help text and enabled state.
 */
#include "app/core/MetricSpecials.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "wire/MetricCardRules.h"
#include "wire/MetricInfo.h"

#include <algorithm>

namespace cindervale
{

MetricSpecials::MetricSpecials(std::string memberID, std::set<std::string, std::less<>> ids,
                               AppPreferences *store)
    : m_memberID(std::move(memberID)), m_ids(std::move(ids)), m_store(store)
{}

MetricSpecials MetricSpecials::load(const std::string &memberID, AppPreferences *store)
{
    std::set<std::string, std::less<>> ids;
    if (store)
        for (const QString &key : store->homeSpecial(QString::fromStdString(memberID)))
            ids.insert(key.toStdString());
    return {memberID, std::move(ids), store};
}

void MetricSpecials::toggle(const std::string &key)
{
    // insert reports false for a key already pinned, and that case unpins it instead.
    if (!m_ids.insert(key).second)
        m_ids.erase(key);
    if (!m_store)
        return;
    QStringList keys;
    for (const std::string &id : m_ids) // the set keeps them ascending
        keys.push_back(QString::fromStdString(id));
    m_store->setHomeSpecial(QString::fromStdString(m_memberID), keys);
}

std::vector<MetricCard> MetricSpecials::cards(const MetricCards &cards) const
{
    std::vector<MetricCard> out;
    // Cards of another person give an empty list, so this member's pins never pick them.
    if (cards.person_id != m_memberID)
        return out;
    std::copy_if(cards.cards.begin(), cards.cards.end(), std::back_inserter(out),
                 [this](const MetricCard &card) { return contains(card.key); });
    return out;
}

std::optional<MetricSpecials> togglePin(AppPreferences *store,
                                        const std::optional<std::string> &selectedMemberID,
                                        const std::string &memberID, const std::string &key,
                                        const MetricCards *loaded)
{
    if (selectedMemberID != memberID)
        return std::nullopt;
    // The pins come from the store afresh, not from a value the caller holds.
    MetricSpecials specials = MetricSpecials::load(memberID, store);
    // Only adding needs a card: a pinned key is unpinned even when the loaded cards lack it or are
    // absent.
    if (!specials.contains(key)) {
        const bool hasCard =
            loaded && loaded->person_id == memberID &&
            std::any_of(loaded->cards.begin(), loaded->cards.end(),
                        [&key](const MetricCard &card) { return card.key == key; });
        if (!hasCard)
            return std::nullopt;
    }
    specials.toggle(key);
    return specials;
}

std::optional<QString> specialUnavailableReason(std::string_view key, const MetricCards *loaded,
                                                std::string_view memberID)
{
    // The checks run in this order, so a metric hidden from cards or outside the catalog reads as
    // unsupported even while cards are loading.
    if (MetricCardRules::hiddenInCards().contains(key) || !MetricInfo::entry(key))
        return AppTexts::text("home.special.unsupported");
    if (!loaded || loaded->person_id != memberID)
        return AppTexts::text("md.loading");
    if (std::none_of(loaded->cards.begin(), loaded->cards.end(),
                     [key](const MetricCard &card) { return card.key == key; }))
        return AppTexts::text("home.special.noCard");
    return std::nullopt;
}

namespace PinButton
{

std::string_view symbol(bool isSpecial)
{
    return isSpecial ? "xmark" : "plus";
}

QString help(bool isSpecial, const std::optional<QString> &unavailableReason)
{
    if (isSpecial)
        return AppTexts::text("home.special.removeHelp");
    // An unpinned metric shows why it cannot be pinned, or the add help when it can.
    return unavailableReason.value_or(AppTexts::text("home.special.addHelp"));
}

bool enabled(bool isSpecial, const std::optional<QString> &unavailableReason)
{
    return isSpecial || !unavailableReason;
}

QString accessibleName(std::string_view key, const QString &help)
{
    return metricName(key) + QStringLiteral(": ") + help;
}

QString identifier(std::string_view key)
{
    return QStringLiteral("metric.special.") +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace PinButton

} // namespace cindervale
