#pragma once

#include "control/MemberOverview.h"
#include "control/SeriesResults.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace cindervale
{

// A member's cards by the age of their value, each part in the receiver's order: today (age 0,
// and below 0 when the computer's clock runs ahead of the phone's), this week (1 to 6) and older.
struct MetricCardSections
{
    std::vector<MetricCard> today;
    std::vector<MetricCard> week;
    std::vector<MetricCard> older;

    static MetricCardSections split(const std::vector<MetricCard> &cards);
};

// The texts of the cards view around its grids.
namespace MetricCardsTexts
{

QString count(std::size_t cards);
QString olderSubtitle(std::size_t cards, bool open);

// The box shown when nothing was measured today: when the newest session ended, or that the
// phone has not synced.
QString emptyToday(const std::vector<SyncSession> &sessions, double now);

// The footer lines: the catalog metrics without any records, the kinds outside the catalog, and
// always the note about activity rings.
std::vector<QString> footer(const MetricCards &cards, const std::vector<ItemStat> &items);

} // namespace MetricCardsTexts

// Whether the cards are asked for when the view appears or a new overview arrives: always while
// none are loaded; otherwise not while the member's upload is live or an import runs, so an
// upload's stream of overviews does not reload them batch by batch.
namespace CardsLoading
{

bool shouldLoad(bool haveCards, bool syncing, bool importing);

// The view's load, keyed by the overview's `generated_at`: it runs once when the view appears and
// once for each overview with another key, never again for the same one.
class Trigger
{
public:
    // Whether to ask for the cards for this overview.
    bool overview(double generatedAt, bool haveCards, bool syncing, bool importing);
    // The view (re)appeared: the next overview runs the load whatever its key.
    void reset() { m_key.reset(); }

private:
    std::optional<double> m_key;
};

} // namespace CardsLoading

// The columns of a card grid in the given width: as many of at least 236 points as fit, 10 apart,
// at least one; each as wide as they share, up to 420.
struct GridColumns
{
    static constexpr double minimumWidth = 236;
    static constexpr double maximumWidth = 420;
    static constexpr double spacing = 10;

    int count = 1;
    double width = 0;

    static GridColumns fit(double available);
    bool operator==(const GridColumns &) const = default;
};

} // namespace cindervale
