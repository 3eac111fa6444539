#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

namespace cindervale::MetricCardRules
{

// Metrics whose home card compares the current value with a baseline, with the threshold in
// percent below which the app shows a relative change as no change. The receiver only uses
// the keys. Built once on first use.
const std::map<std::string, double, std::less<>> &compare();

// Catalog metrics that never get a home card.
const std::set<std::string, std::less<>> &hiddenInCards();

} // namespace cindervale::MetricCardRules
