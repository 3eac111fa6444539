#pragma once

#include "summary/HealthSummary.h"
#include "summary/SummaryDataSource.h"
#include "summary/SummaryStrings.h"
#include "wire/BackfillState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cindervale
{

// Builds one member's summary from a data source. Days are local days of the process's time zone
// in the Gregorian calendar; windows of the last N days run from N days before `today` to today,
// both included. No threads or locks of its own: it runs on its caller's thread, one build at a
// time, and throws what the data source throws.
class SummaryEngine
{
public:
    // `today` is the reference moment of every window, in seconds since 1970.
    SummaryEngine(SummaryDataSource &source, double today, SummaryLang lang);

    HealthSummary build(const std::string &personID, const std::string &person,
                        std::optional<double> lastSyncAt,
                        const std::optional<BackfillState> &backfill) const;

    // What the card builders know of the whole build.
    struct Context
    {
        std::set<std::string> presentTypes; // those of checkedTypes() with a record
        bool hasWatch = false;
        bool backfilling = false;
        bool hasData = false;
    };

    // The record types whose presence alone decides a line's state: the engine asks the source
    // about these, never for every type.
    static const std::set<std::string> &checkedTypes();

    // One night of sleep: minutes asleep, bedtime in minutes after 18:00, wake time in minutes
    // after midnight.
    struct Night
    {
        double minutes = 0;
        double bedMinutes = 0;
        double wakeMinutes = 0;
    };

    SummaryCard overviewCard(const SummaryCoverage &coverage) const;
    SummaryCard activityCard(const Context &context) const;
    SummaryCard heartCard(const Context &context) const;
    SummaryCard sleepCard(const Context &context) const;
    SummaryCard workoutCard(const Context &context) const;
    SummaryCard bodyCard(const Context &context) const;
    std::vector<Insight> insights(const Context &context) const;
    std::vector<Night> sleepNights(std::int64_t daysBack) const;

    // The asleep segments ("Asleep" in the value, end after start) summed per night: the local
    // day of the start moved back twelve hours, so a night keeps the day it began on. Each night
    // keeps its first start and last end; nights under two hours asleep are left out.
    struct NightSpan
    {
        double minutes = 0;
        double start = 0;
        double end = 0;
    };
    static std::map<std::string, NightSpan>
    asleepNights(const std::vector<SummaryDataSource::SleepRecord> &segments);

    // present wins, then absentSuspicious, then absentExpected; no lines is backfilling.
    static DataState cardState(const std::vector<Metric> &metrics);
    // Whole days from one "yyyy-MM-dd" to another; 0 when either does not parse.
    static std::int64_t daysBetween(const std::string &from, const std::string &to);
    // The local day of a moment.
    static std::string dayString(double moment);
    // The day `days` days before today.
    std::string daysAgo(std::int64_t days) const;
    // The last `days` days moved back one calendar year (29 February becomes 28 February).
    std::pair<std::string, std::string> lastYearWindow(std::int64_t days) const;
    static std::optional<double> median(std::vector<double> values);
    // Median of the type's values over the last daysBack days, with their number.
    std::optional<std::pair<double, std::int64_t>> medianValue(const std::string &type,
                                                               std::int64_t daysBack) const;
    // Mean of the daily totals over the last daysBack days (or a window), with the day count.
    std::optional<std::pair<double, std::int64_t>> averageDaily(const std::string &type,
                                                                std::int64_t daysBack) const;
    std::optional<std::pair<double, std::int64_t>> averageDailyLastYear(const std::string &type,
                                                                        std::int64_t window) const;
    // "HH:mm" of minutes after 18:00, and of minutes after midnight.
    static std::string clockFromEvening(double minutes);
    static std::string clockFromMidnight(double minutes);

    const SummaryStrings &strings() const { return SummaryStrings::of(m_lang); }

private:
    std::string_view stateText(DataState state, bool needsWatch) const;
    Metric samePeriodMetric(std::string_view label,
                            const std::optional<std::pair<double, std::int64_t>> &value,
                            std::string_view unit, const Context &context) const;
    std::optional<std::pair<double, std::int64_t>>
    averageOf(const std::map<std::string, double> &totals) const;

    SummaryDataSource &m_source;
    double m_today;
    SummaryLang m_lang;
};

} // namespace cindervale
