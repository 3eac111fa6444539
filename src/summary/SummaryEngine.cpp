/*
 * Assembles one member's HealthSummary. build reads coverage, the presence of the checked types
 * and the yearly counts from the data source, and decides the backfilling state. Each card builder
 * and the insights then read their own figures through the window helpers here. These helpers turn
 * today's moment into local day strings and reduce what the source returns to medians and daily
 * averages, each paired with how many values or days fed it. Once the cards are built, each card's
 * state sorts its title into the coverage lists.
 */
#include "summary/SummaryEngine.h"

#include "summary/SummaryCalendar.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace cindervale
{

namespace cal = SummaryCalendar;

namespace
{

// Lowercases ASCII letters only, so "Watch" or "WATCH" anywhere in a device name sets hasWatch.
bool containsWatch(const std::string &name)
{
    std::string lower(name);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find("watch") != std::string::npos;
}

} // namespace

SummaryEngine::SummaryEngine(SummaryDataSource &source, double today, SummaryLang lang)
    : m_source(source), m_today(today), m_lang(lang)
{}

HealthSummary SummaryEngine::build(const std::string &personID, const std::string &person,
                                   std::optional<double> lastSyncAt,
                                   const std::optional<BackfillState> &backfill) const
{
    HealthSummary summary;
    summary.personID = personID;
    summary.person = person;
    summary.generatedAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    // The source fills only the first five fields; the rest are set below from the arguments and
    // from the built cards.
    SummaryCoverage coverage = m_source.coverage();
    coverage.lastSyncAt = lastSyncAt;
    Context context;
    // Only the checked types are asked about, so a source holding many types need not list them
    // all.
    context.presentTypes = m_source.presentAmong(checkedTypes());
    context.hasWatch = std::any_of(coverage.devices.begin(), coverage.devices.end(), containsWatch);
    // Unlike every other source call, a failure here does not end the build.
    try {
        coverage.yearly = m_source.yearlyCounts();
    } catch (const std::exception &) {
        coverage.yearly.clear(); // the summary goes on without the per-year counts
    }

    const std::int64_t records = coverage.records;
    // Without backfill state, a history spanning under 400 days is taken as still filling in. For
    // example, 2024-01-01 to 2024-06-30 is 181 days, so it counts as backfilling when there are
    // records.
    if (!backfill) {
        coverage.backfilling =
            records > 0 && daysBetween(coverage.firstDay, coverage.lastDay) < 400;
    } else {
        coverage.backfilling = records > 0 && !backfill->done;
        // A finished backfill states completeness from the earliest day it reached; an unfinished
        // one uses the recorded completeFrom, empty when unknown.
        if (backfill->done && backfill->earliest)
            coverage.completeFrom = *backfill->earliest;
        else
            coverage.completeFrom = backfill->completeFrom.value_or("");
        coverage.backfillFrontier = backfill->frontier.value_or("");
    }
    context.backfilling = coverage.backfilling;
    context.hasData = records > 0;

    summary.cards.push_back(overviewCard(coverage));
    summary.cards.push_back(activityCard(context));
    summary.cards.push_back(heartCard(context));
    summary.cards.push_back(sleepCard(context));
    summary.cards.push_back(workoutCard(context));
    summary.cards.push_back(bodyCard(context));
    summary.insights = insights(context);

    // The overview card describes coverage itself and is skipped; a backfilling card goes into no
    // list.
    for (const SummaryCard &card : summary.cards) {
        if (card.key == "overview")
            continue;
        switch (card.state) {
        case DataState::present:
            coverage.collected.push_back(card.title);
            break;
        case DataState::absentExpected:
            coverage.absentExpected.push_back(card.title);
            break;
        case DataState::absentSuspicious:
            coverage.suspicious.push_back(card.title);
            break;
        case DataState::backfilling:
            break;
        }
    }
    summary.coverage = std::move(coverage);
    return summary;
}

DataState SummaryEngine::cardState(const std::vector<Metric> &metrics)
{
    if (metrics.empty())
        return DataState::backfilling;
    // Example: lines in absentExpected and absentSuspicious give absentSuspicious. Lines that are
    // all backfilling match none of these and also give backfilling.
    for (DataState state :
         {DataState::present, DataState::absentSuspicious, DataState::absentExpected})
        if (std::any_of(metrics.begin(), metrics.end(),
                        [state](const Metric &m) { return m.state == state; }))
            return state;
    return DataState::backfilling;
}

std::int64_t SummaryEngine::daysBetween(const std::string &from, const std::string &to)
{
    std::optional<cal::Date> a = cal::parseDay(from);
    std::optional<cal::Date> b = cal::parseDay(to);
    if (!a || !b)
        return 0;
    // Negative when `to` precedes `from`. Counting by day numbers makes month and year boundaries
    // plain single days.
    return cal::dayNumber(*b) - cal::dayNumber(*a);
}

std::string SummaryEngine::dayString(double moment)
{
    return cal::text(cal::localDate(moment));
}

std::string SummaryEngine::daysAgo(std::int64_t days) const
{
    // With both ends included, daysAgo(90) and daysAgo(0) bound a 91-day window.
    return cal::text(cal::fromDayNumber(cal::dayNumber(cal::localDate(m_today)) - days));
}

std::pair<std::string, std::string> SummaryEngine::lastYearWindow(std::int64_t days) const
{
    // The end is today a year back and the start is `days` before it, so the window has days + 1
    // days, like the current one.
    cal::Date end = cal::yearBefore(cal::localDate(m_today));
    return {cal::text(cal::fromDayNumber(cal::dayNumber(end) - days)), cal::text(end)};
}

std::optional<double> SummaryEngine::median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    // For four sorted values mid is 2, and the median is the mean of values[1] and values[2]; for
    // five values it is values[2].
    std::size_t mid = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[mid];
    // Halved first, so that two large values cannot overflow; the same as their sum halved.
    return values[mid - 1] / 2 + values[mid] / 2;
}

namespace
{

// A stored figure that is not finite has no JSON form and no meaning as a reading: left out.
std::vector<double> finiteOnly(std::vector<double> values)
{
    std::erase_if(values, [](double v) { return !std::isfinite(v); });
    return values;
}

} // namespace

std::optional<std::pair<double, std::int64_t>>
SummaryEngine::medianValue(const std::string &type, std::int64_t daysBack) const
{
    std::vector<double> values = finiteOnly(m_source.values(type, daysAgo(daysBack), daysAgo(0)));
    std::optional<double> m = median(values);
    if (!m)
        return std::nullopt;
    // The count is of finite values only, the same ones the median was taken from.
    return std::pair(*m, static_cast<std::int64_t>(values.size()));
}

std::optional<std::pair<double, std::int64_t>>
SummaryEngine::averageOf(const std::map<std::string, double> &totals) const
{
    double sum = 0;
    std::int64_t days = 0;
    // Non-finite totals are skipped and do not count as days: totals of 1000, NaN and 3000 give
    // 2000 over 2 days.
    for (const auto &[day, total] : totals) {
        if (!std::isfinite(total))
            continue;
        sum += total;
        ++days;
    }
    // A sum of finite totals can still reach infinity; that case gives no average rather than an
    // infinite one.
    if (days == 0 || !std::isfinite(sum))
        return std::nullopt;
    return std::pair(sum / static_cast<double>(days), days);
}

std::optional<std::pair<double, std::int64_t>>
SummaryEngine::averageDaily(const std::string &type, std::int64_t daysBack) const
{
    return averageOf(m_source.dailyTotals(type, daysAgo(daysBack), daysAgo(0)));
}

std::optional<std::pair<double, std::int64_t>>
SummaryEngine::averageDailyLastYear(const std::string &type, std::int64_t window) const
{
    auto [from, to] = lastYearWindow(window);
    return averageOf(m_source.dailyTotals(type, from, to));
}

} // namespace cindervale
