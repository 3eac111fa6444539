#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindervale
{

// Items set side by side in rows that wrap at the available width, like words. Under a row limit
// the last item is a "more" element, shown after the longest leading run of the others that
// leaves room for it, and hidden when every other item fits.
struct FlowArrangement
{
    struct Row
    {
        std::vector<int> items; // indices, in order
        double width = 0;       // their widths plus one spacing between each two

        bool operator==(const Row &) const = default;
    };

    struct Size
    {
        double width = 0;
        double height = 0;
    };

    struct Place
    {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        bool hidden = false;
    };

    std::vector<Row> rows;
    std::vector<int> hidden;

    // The greedy row breaking of the given indices: a row breaks only when spacing + its width +
    // the next width is greater than the limit; an item wider than the limit gets a row alone.
    static std::vector<Row> flow(const std::vector<int> &indices, const std::vector<double> &widths,
                                 double spacing, double limit);

    static FlowArrangement arrange(const std::vector<double> &widths, double spacing, double width,
                                   std::optional<int> maxRows);

    // The size a flow needs: a proposed width is kept, an open one gives the widest row; the
    // height counts the shown rows, each as tall as the tallest item (hidden ones included).
    static Size sizeThatFits(const std::vector<double> &widths, const std::vector<double> &heights,
                             double spacing, double lineSpacing, std::optional<int> maxRows,
                             std::optional<double> proposedWidth);

    // Each item's frame in bounds starting at (0, 0) of the given width: rows from the top, items
    // from the left at their own size, centred in the row; hidden items 10000 points past the right
    // edge with a zero size.
    static std::vector<Place> place(const std::vector<double> &widths,
                                    const std::vector<double> &heights, double spacing,
                                    double lineSpacing, std::optional<int> maxRows, double width);
};

// The record types of a sync session in chip order: count descending, then key ascending.
std::vector<std::pair<std::string, std::int64_t>>
sessionItemOrder(const std::map<std::string, std::int64_t> &types);

} // namespace cindervale
