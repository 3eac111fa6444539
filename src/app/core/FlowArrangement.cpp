/*
 * Lays out items of given widths in left-to-right rows that wrap like words, optionally capped at
 * a row count with the last item acting as a "more" element. flow does the greedy breaking, and
 * arrange runs it, under a cap trying shorter and shorter leading runs followed by the more
 * element until the rows fit. sizeThatFits and place both call arrange with the same inputs and
 * turn its rows into a total size or into per-item frames. Widths and heights are indexed by item,
 * so both vectors must be equally long. It also orders a sync session's record types for chips.
 */
#include "app/core/FlowArrangement.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace cindervale
{

namespace
{

double rowHeight(const std::vector<double> &heights)
{
    // Each row is as tall as the tallest item of all, hidden ones included; no items gives 0.
    return heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end());
}

} // namespace

std::vector<FlowArrangement::Row> FlowArrangement::flow(const std::vector<int> &indices,
                                                        const std::vector<double> &widths,
                                                        double spacing, double limit)
{
    std::vector<Row> rows;
    Row current;
    for (int index : indices) {
        const double w = widths[static_cast<std::size_t>(index)];
        // The first item always enters its row, so an item wider than the limit still gets a row
        // of its own.
        if (current.items.empty()) {
            current.items.push_back(index);
            current.width = w;
        } else if (current.width + spacing + w > limit) {
            rows.push_back(std::move(current));
            current = Row{{index}, w};
        } else {
            current.items.push_back(index);
            current.width += spacing + w;
        }
    }
    if (!current.items.empty())
        rows.push_back(std::move(current));
    return rows;
}

FlowArrangement FlowArrangement::arrange(const std::vector<double> &widths, double spacing,
                                         double width, std::optional<int> maxRows)
{
    const int count = static_cast<int>(widths.size());
    std::vector<int> all(static_cast<std::size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    // Without a cap, every item flows, the last one included, and nothing is hidden.
    if (!maxRows)
        return {flow(all, widths, spacing, width), {}};
    if (count == 0)
        return {};

    const int more = count - 1;
    const std::size_t limit = static_cast<std::size_t>(std::max(*maxRows, 0));
    std::vector<int> items(all.begin(), all.end() - 1);
    // All other items are tried first; if they fit, only the more element is hidden. With a single
    // item, that item is the more element and nothing shows.
    if (auto rows = flow(items, widths, spacing, width); rows.size() <= limit)
        return {std::move(rows), {more}};
    // Trailing items are dropped one at a time with the more element appended, e.g. for 5 items
    // the tries are 0–3, then 0–2 with 4, then 0–1 with 4, then 0 with 4.
    for (int k = more - 1; k >= 1; --k) {
        std::vector<int> shown(items.begin(), items.begin() + k);
        shown.push_back(more);
        if (auto rows = flow(shown, widths, spacing, width); rows.size() <= limit)
            return {std::move(rows), std::vector<int>(items.begin() + k, items.end())};
    }
    // The last resort shows the more element alone and hides every other item, even if this one
    // row exceeds a cap of 0.
    return {flow({more}, widths, spacing, width), items};
}

FlowArrangement::Size FlowArrangement::sizeThatFits(const std::vector<double> &widths,
                                                    const std::vector<double> &heights,
                                                    double spacing, double lineSpacing,
                                                    std::optional<int> maxRows,
                                                    std::optional<double> proposedWidth)
{
    // With no proposed width the limit is infinite, so no row ever breaks.
    const double available = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    const auto arrangement = arrange(widths, spacing, available, maxRows);
    std::size_t shown = arrangement.rows.size();
    // Rows past the cap are not counted; only the last-resort row under a cap of 0 can exceed it.
    if (maxRows)
        shown = std::min(shown, static_cast<std::size_t>(std::max(*maxRows, 0)));
    const double h = rowHeight(heights);
    Size size;
    // E.g. 3 rows with the tallest item 20 and lineSpacing 4 give 3×20 + 2×4 = 68.
    size.height =
        shown == 0 ? 0
                   : static_cast<double>(shown) * h + static_cast<double>(shown - 1) * lineSpacing;
    if (proposedWidth) {
        size.width = *proposedWidth;
    } else {
        for (const Row &row : arrangement.rows)
            size.width = std::max(size.width, row.width);
    }
    return size;
}

std::vector<FlowArrangement::Place> FlowArrangement::place(const std::vector<double> &widths,
                                                           const std::vector<double> &heights,
                                                           double spacing, double lineSpacing,
                                                           std::optional<int> maxRows, double width)
{
    const auto arrangement = arrange(widths, spacing, width, maxRows);
    const double h = rowHeight(heights);
    std::vector<Place> places(widths.size());
    double y = 0;
    for (const Row &row : arrangement.rows) {
        double x = 0;
        for (int index : row.items) {
            const auto i = static_cast<std::size_t>(index);
            // Each item keeps its own size and is centred vertically in the shared row height.
            places[i] = {x, y + (h - heights[i]) / 2, widths[i], heights[i], false};
            x += widths[i] + spacing;
        }
        y += h + lineSpacing;
    }
    for (int index : arrangement.hidden)
        places[static_cast<std::size_t>(index)] = {width + 10000, 0, 0, 0, true};
    return places;
}

std::vector<std::pair<std::string, std::int64_t>>
sessionItemOrder(const std::map<std::string, std::int64_t> &types)
{
    std::vector<std::pair<std::string, std::int64_t>> out(types.begin(), types.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return out; // the map gave key order, which the stable sort keeps among equal counts
}

} // namespace cindervale
