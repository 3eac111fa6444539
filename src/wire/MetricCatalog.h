#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace cindervale::MetricCatalog
{

// One metric the system knows by name. `key` is the stored record type (shortened form) or one
// of the kinds kept in tables of their own; keys are case-sensitive ASCII.
struct Item
{
    std::string key;
    std::string zh;
    std::string en;
    std::string unitZh; // counting word for the metric's entries ("条", "段", "次", "份", "天")
    std::string unitEn; // empty for every shipped item

    bool operator==(const Item &) const = default;
};

struct Group
{
    std::string zh;
    std::string en;
    std::vector<Item> items; // display order
};

// The eight groups in display order. Built once on first use; never changes.
const std::vector<Group> &groups();

// All 49 items, group by group, each group's items in order.
const std::vector<Item> &all();

// The kinds whose entries are not rows of the records table: "workouts", "ecg",
// "activity_summary", "routes".
const std::set<std::string, std::less<>> &separateKeys();

} // namespace cindervale::MetricCatalog

template <> struct std::hash<cindervale::MetricCatalog::Item>
{
    std::size_t operator()(const cindervale::MetricCatalog::Item &item) const noexcept;
};
