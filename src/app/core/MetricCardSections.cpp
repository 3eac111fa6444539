/*
 * Sorts cards into age sections, builds the texts around the card grids, decides when the cards
 * are loaded and fits grid columns into a width. Everything here is a free function or a small
 * value type; only CardsLoading::Trigger keeps state between calls, the key of the last overview
 * it saw.
 */
#include "app/core/MetricCardSections.h"

#include "app/core/AppTexts.h"
#include "app/core/ItemRows.h"
#include "app/core/Stamp.h"
#include "wire/MetricCatalog.h"

#include <algorithm>
#include <cmath>

namespace cindervale
{

MetricCardSections MetricCardSections::split(const std::vector<MetricCard> &cards)
{
    MetricCardSections out;
    for (const MetricCard &card : cards) {
        // Cards of age 7 and more go to the older section, the same cards MetricCardContent dims.
        if (card.age <= 0)
            out.today.push_back(card);
        else if (card.age <= 6)
            out.week.push_back(card);
        else
            out.older.push_back(card);
    }
    return out;
}

namespace MetricCardsTexts
{

QString count(std::size_t cards)
{
    return AppTexts::text("cards.count", {QString::number(cards)});
}

QString olderSubtitle(std::size_t cards, bool open)
{
    return AppTexts::text(open ? "cards.older.subOpen" : "cards.older.sub",
                          {QString::number(cards)});
}

QString emptyToday(const std::vector<SyncSession> &sessions, double now)
{
    // Only the first session is consulted; when its end stamp does not parse, the no-sync text
    // shows as if there were no sessions.
    if (!sessions.empty())
        if (auto end = Stamp::date(sessions.front().end))
            return AppTexts::text("cards.today.empty", {relativeTime(*end, now)});
    return AppTexts::text("cards.today.emptyNoSync");
}

std::vector<QString> footer(const MetricCards &cards, const std::vector<ItemStat> &items)
{
    std::vector<QString> lines;
    const bool chinese = AppTexts::isChinese();
    const QString separator = AppTexts::text("cards.sep");
    const auto counts = ItemRows::index(items);
    QStringList missing;
    for (const MetricCatalog::Item &item : MetricCatalog::all()) {
        auto it = counts.find(item.key);
        // A catalog metric counts as never recorded when it is missing from the item index or its
        // count is zero or below.
        if (it == counts.end() || it->second.count <= 0)
            missing.push_back(QString::fromStdString(chinese ? item.zh : item.en));
    }
    if (!missing.isEmpty())
        lines.push_back(AppTexts::text("cards.never",
                                       {QString::number(missing.size()), missing.join(separator)}));
    if (!cards.extra.empty()) {
        QStringList extra;
        // Keys outside the catalog have no display name, so they are listed as their raw keys.
        for (const std::string &key : cards.extra)
            extra.push_back(QString::fromStdString(key));
        lines.push_back(
            AppTexts::text("cards.extra", {QString::number(extra.size()), extra.join(separator)}));
    }
    lines.push_back(AppTexts::text("cards.ringsNote"));
    return lines;
}

} // namespace MetricCardsTexts

namespace CardsLoading
{

bool shouldLoad(bool haveCards, bool syncing, bool importing)
{
    return !haveCards || (!syncing && !importing);
}

bool Trigger::overview(double generatedAt, bool haveCards, bool syncing, bool importing)
{
    // The key is stored even when the load is refused below, so an overview skipped during a sync
    // is not retried; only a new key or reset asks again.
    if (m_key == generatedAt)
        return false;
    m_key = generatedAt;
    return shouldLoad(haveCards, syncing, importing);
}

} // namespace CardsLoading

GridColumns GridColumns::fit(double available)
{
    // Example: 500 points gives floor(510 / 246) = 2 columns, each (500 − 10) / 2 = 245 wide; a
    // negative width clamps to 0, yields 0 columns, and is raised to 1 column of width 0.
    const double room = std::max(available, 0.0);
    const int count =
        std::max(1, static_cast<int>(std::floor((room + spacing) / (minimumWidth + spacing))));
    const double share = (room - (count - 1) * spacing) / count;
    return {count, std::min(maximumWidth, share)};
}

} // namespace cindervale
