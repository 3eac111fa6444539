/*
 * Turns the overview's item counts into display rows. index keys the items, with the first entry
 * of a repeated key winning. catalogRows makes a row per catalog metric, with 0 for those without
 * records, and unknownKinds collects keys the catalog lacks. byCount orders rows by descending
 * count, and byGroup and allByCount combine these steps for the grouped and flat lists.
 */
#include "app/core/ItemRows.h"

#include "app/core/DisplayUnits.h"

#include <algorithm>

namespace cindervale::ItemRows
{

std::map<std::string, ItemStat, std::less<>> index(const std::vector<ItemStat> &items)
{
    std::map<std::string, ItemStat, std::less<>> out;
    // try_emplace leaves an existing key untouched, so the first entry of a repeated key is kept.
    for (const ItemStat &item : items)
        out.try_emplace(item.key, item);
    return out;
}

std::vector<ItemStat> unknownKinds(const std::vector<ItemStat> &items)
{
    std::vector<ItemStat> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                 [](const ItemStat &item) { return catalogItem(item.key) == nullptr; });
    return out;
}

std::vector<ItemStat> catalogRows(const std::vector<MetricCatalog::Item> &items,
                                  const std::map<std::string, ItemStat, std::less<>> &index)
{
    std::vector<ItemStat> out;
    out.reserve(items.size());
    for (const MetricCatalog::Item &item : items) {
        auto it = index.find(item.key);
        out.push_back(it == index.end() ? ItemStat{item.key, 0, std::nullopt} : it->second);
    }
    return out;
}

std::vector<ItemStat> byCount(std::vector<ItemStat> rows)
{
    // stable_sort with a strict > keeps the incoming order among equal counts, which here is
    // catalog order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ItemStat &a, const ItemStat &b) { return a.count > b.count; });
    return rows;
}

std::vector<GroupRows> byGroup(const std::vector<ItemStat> &items)
{
    const auto found = index(items);
    std::vector<GroupRows> out;
    for (const MetricCatalog::Group &group : MetricCatalog::groups()) {
        GroupRows section{&group, byCount(catalogRows(group.items, found)), 0};
        for (const ItemStat &row : section.rows)
            section.total += row.count;
        out.push_back(std::move(section));
    }
    return out;
}

std::vector<ItemStat> allByCount(const std::vector<ItemStat> &items)
{
    std::vector<ItemStat> rows = catalogRows(MetricCatalog::all(), index(items));
    const std::vector<ItemStat> unknown = unknownKinds(items);
    // Unknown kinds are appended after the catalog rows before sorting, so among equal counts they
    // come last.
    rows.insert(rows.end(), unknown.begin(), unknown.end());
    return byCount(std::move(rows));
}

} // namespace cindervale::ItemRows
