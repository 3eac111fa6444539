/*
 * Holds the argument rules and text helpers shared by the tool functions: the metric lookup,
 * turning optional from/to days into a concrete range, the member header line, compact number text
 * and the closing coverage block. A missing or unknown required argument surfaces as an MCPError
 * with invalidParams. A malformed optional day quietly falls back to its default.
 */
#include "mcp/HealthMetric.h"
#include "mcp/MCPError.h"
#include "mcp/Tools.h"
#include "store/HealthStore.h"
#include "store/Roster.h"
#include "summary/SummaryCalendar.h"
#include "summary/SummaryEngine.h"
#include "summary/SummaryText.h"
#include "wire/AppleFormat.h"
#include "wire/NumberText.h"

#include <cmath>

namespace cindervale::Tools
{

namespace
{

std::string dayBefore(double now, int days)
{
    namespace cal = SummaryCalendar;
    // Works through day numbers, so subtracting days crosses month and year ends; days 0 gives
    // today's local date and days 90 the date ninety days earlier.
    return cal::text(cal::fromDayNumber(cal::dayNumber(cal::localDate(now)) - days));
}

} // namespace

const HealthMetric &metricArg(const Json &arguments, SummaryLang lang)
{
    const bool zh = lang == SummaryLang::zh;
    auto value = arguments.find("metric");
    // Both a missing or non-text metric and an unknown key answer invalidParams with the catalog
    // appended, so the caller sees the valid keys.
    if (value == arguments.end() || !value->is_string())
        throw MCPError(MCPCode::invalidParams,
                       (zh ? "metric 必填。可用:" : "metric is required. One of: ") +
                           HealthMetric::catalog());
    const std::string &key = value->get_ref<const std::string &>();
    if (const HealthMetric *metric = HealthMetric::fromRawValue(key))
        return *metric;
    throw MCPError(MCPCode::invalidParams,
                   zh ? "不认识的 metric「" + key + "」。可用:" + HealthMetric::catalog()
                      : "Unknown metric \"" + key + "\". One of: " + HealthMetric::catalog());
}

bool isDay(const Json &value)
{
    // The shared day parser is strict: four, two and two digits that name a real local day, so
    // a text such as "2024-3-5" is no day and never reaches a query.
    return value.is_string() &&
           AppleFormat::dayParser().parse(value.get_ref<const std::string &>()).has_value();
}

std::pair<std::string, std::string> range(const Json &arguments, double now)
{
    auto day = [&](const char *key, const std::string &fallback) {
        auto value = arguments.find(key);
        // An absent key or a text that is not a valid day takes the fallback, so an omitted to
        // means today and an omitted from means 90 days before today.
        return value != arguments.end() && isDay(*value) ? value->get<std::string>() : fallback;
    };
    std::string to = day("to", dayBefore(now, 0));
    std::string from = day("from", dayBefore(now, 90));
    return {std::move(from), std::move(to)};
}

std::int64_t daysBetween(const std::string &a, const std::string &b)
{
    return SummaryEngine::daysBetween(a, b);
}

std::string header(const Member &member, SummaryLang lang)
{
    return lang == SummaryLang::zh ? "成员:" + member.name + "(person=" + member.id + ")"
                                   : "Member: " + member.name + " (person=" + member.id + ")";
}

std::string fmt(double x)
{
    if (std::fabs(x) >= 1000)
        return groupedRounded(x);
    const double magnitude = std::fabs(x);
    // Fewer places are kept as the magnitude grows, then trailing zeros and a bare point are cut:
    // 12.5 as 12.50 becomes 12.5, 150.04 as 150.0 becomes 150, and -0.0004 as -0.000 becomes -0
    // and then 0.
    std::string text = fixed(x, magnitude >= 100 ? 1 : magnitude >= 1 ? 2 : 3);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

std::string coverageOf(HealthStore &store, SummaryLang lang)
{
    SummaryCoverage coverage = store.coverageCounts(); // the block names no source
    coverage.backfilling =
        coverage.records > 0 && daysBetween(coverage.firstDay, coverage.lastDay) < 400;
    return SummaryText::coverageBlock(coverage, lang);
}

} // namespace cindervale::Tools
