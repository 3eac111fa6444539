/*
 * Lays out metric card widgets in a grid and keeps one card widget per key across updates.
 * GridColumns::fit picks the column count and width from the current width. setCards reuses the
 * view of each key that stays, builds views for new keys and deletes the rest, then requests a new
 * height and places the cards; resizeEvent places them again. heightForWidth and place use the
 * same row height from MetricCardView::cardHeight and the same spacing, so the reported height
 * matches where cards land. All cards share one font set, made from the grid's font at
 * construction.
 */
#include "app/cards/MetricCardGrid.h"

#include "app/cards/MetricCardView.h"
#include "app/core/MetricCardSections.h"

#include <cmath>
#include <map>

namespace cindervale
{

MetricCardGrid::MetricCardGrid(Action open, Action toggleSpecial, QWidget *parent)
    : QWidget(parent), m_open(std::move(open)), m_toggle(std::move(toggleSpecial)),
      m_fonts(std::make_shared<const CardFonts>(CardFonts::from(font())))
{
    // Height-for-width lets the parent layout ask heightForWidth, because the number of rows
    // depends on how many columns fit.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MetricCardGrid::setCards(const std::vector<MetricCard> &cards, const std::string &today,
                              const std::set<std::string, std::less<>> &specialIDs,
                              DisplayUnits::System units)
{
    // Existing views are indexed by key so that a card whose key stays keeps its widget; whatever
    // is left in the map after the loop gets deleted.
    std::map<std::string, MetricCardView *, std::less<>> old;
    for (MetricCardView *view : m_views)
        old.emplace(view->card().key, view);
    std::vector<MetricCardView *> views;
    views.reserve(cards.size());
    for (const MetricCard &card : cards) {
        const bool pinned = specialIDs.contains(card.key);
        auto it = old.find(card.key);
        if (it != old.end()) {
            it->second->setCard(card, today, units, pinned);
            views.push_back(it->second);
            // Erasing the entry means a duplicate key in `cards` builds a new view instead of
            // reusing one widget twice.
            old.erase(it);
            continue;
        }
        // The key is copied so the toggle closure holds its own string, not a reference into
        // `cards`.
        const std::string key = card.key;
        auto *view = new MetricCardView(
            card, today, units, pinned, m_open,
            [this, key] {
                if (m_toggle)
                    m_toggle(key);
            },
            m_fonts, this);
        // A child created under an already shown widget stays hidden until it is shown explicitly.
        view->show();
        views.push_back(view);
    }
    for (auto &[key, view] : old)
        delete view;
    m_views = std::move(views);
    updateGeometry();
    place();
}

MetricCardView *MetricCardGrid::cardView(std::string_view key) const
{
    for (MetricCardView *view : m_views)
        if (view->card().key == key)
            return view;
    return nullptr;
}

int MetricCardGrid::columns() const
{
    return GridColumns::fit(width()).count;
}

int MetricCardGrid::heightForWidth(int width) const
{
    if (m_views.empty())
        return 0;
    const int columns = GridColumns::fit(width).count;
    // Ceiling division: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, and spacing is counted
    // only between rows.
    const int rows = static_cast<int>((m_views.size() + columns - 1) / columns);
    const int cardHeight = MetricCardView::cardHeight(*m_fonts);
    return rows * cardHeight + (rows - 1) * static_cast<int>(GridColumns::spacing);
}

QSize MetricCardGrid::sizeHint() const
{
    // The preferred width holds three columns at their minimum width, with two gaps between them.
    const int width = static_cast<int>(GridColumns::minimumWidth * 3 + GridColumns::spacing * 2);
    return {width, heightForWidth(width)};
}

QSize MetricCardGrid::minimumSizeHint() const
{
    return {static_cast<int>(GridColumns::minimumWidth), 0};
}

void MetricCardGrid::place()
{
    const GridColumns grid = GridColumns::fit(width());
    const int cardHeight = MetricCardView::cardHeight(*m_fonts);
    // Edges are rounded from exact multiples of the fractional step, and each width is right minus
    // left, so rounding errors never add up across columns. With a width of 240.5 and spacing 10,
    // column 0 spans 0 to 241 and column 1 spans round(250.5) = 251 to round(491) = 491, which
    // keeps a gap of 10.
    const double step = grid.width + GridColumns::spacing;
    for (std::size_t i = 0; i < m_views.size(); ++i) {
        const auto column = static_cast<int>(i % static_cast<std::size_t>(grid.count));
        const auto row = static_cast<int>(i / static_cast<std::size_t>(grid.count));
        const int left = static_cast<int>(std::round(column * step));
        const int right = static_cast<int>(std::round(column * step + grid.width));
        m_views[i]->setGeometry(left, row * (cardHeight + static_cast<int>(GridColumns::spacing)),
                                right - left, cardHeight);
    }
}

void MetricCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cards are placed again for the new width; the grid's own height follows through
    // heightForWidth.
    place();
}

} // namespace cindervale
