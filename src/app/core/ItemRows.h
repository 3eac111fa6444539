#pragma once

#include "control/MemberOverview.h"
#include "wire/MetricCatalog.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cindervale
{

// The rows of a member's record kinds: one per catalog metric (with or without records) and one
// per kind the catalog does not know.
namespace ItemRows
{

// The overview's items by key; of a key listed twice the first entry is kept whole.
std::map<std::string, ItemStat, std::less<>> index(const std::vector<ItemStat> &items);

// The entries whose key is no catalog item's, in the overview's order, repeats kept.
std::vector<ItemStat> unknownKinds(const std::vector<ItemStat> &items);

// A row per item: its entry in the index, else the key with count 0 and no newest record.
std::vector<ItemStat> catalogRows(const std::vector<MetricCatalog::Item> &items,
                                  const std::map<std::string, ItemStat, std::less<>> &index);

// Larger counts first; equal counts keep the order they had (no further tie-break).
std::vector<ItemStat> byCount(std::vector<ItemStat> rows);

struct GroupRows
{
    const MetricCatalog::Group *group = nullptr;
    std::vector<ItemStat> rows; // by count, equal counts in catalog order
    std::int64_t total = 0;     // the sum of the rows' counts
};

// Every catalog group in catalog order with its rows.
std::vector<GroupRows> byGroup(const std::vector<ItemStat> &items);

// Every catalog row and then the unknown kinds, the whole list by count.
std::vector<ItemStat> allByCount(const std::vector<ItemStat> &items);

} // namespace ItemRows

} // namespace cindervale
