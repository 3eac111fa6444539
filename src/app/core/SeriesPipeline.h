#pragma once

#include "app/core/MetricDetail.h"
#include "control/SeriesResults.h"
#include "wire/MetricInfo.h"

#include <QString>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// From a loaded series to what the detail sheet draws: the points of the range, their
// granularity, the flags of unreliable days, the buckets of the chart and the counts of the
// statistics. Dates are seconds since 1970; days and weeks are counted on the calendar.
namespace SeriesPipeline
{

enum class Gran
{
    day,
    week,
    month,
};

// "md.gran.day", and for weeks and months the sum caption when the buckets add their days.
QString granCaption(Gran gran, bool sum);

// Why a day is left out of the statistics or drawn apart.
struct DayFlag
{
    enum class Tier
    {
        absent,
        partial,
    };

    Tier tier = Tier::absent;
    std::int64_t hours = 0;
    std::optional<std::int64_t> from; // first and last hour of wear (wear flags)
    std::optional<std::int64_t> to;
    std::optional<std::int64_t> usual; // the series' usual hour count (hour-count flags)

    bool operator==(const DayFlag &) const = default;
};

using DayFlags = std::map<std::string, DayFlag, std::less<>>;

// Wear rule: at most 3 hours of wear is absent, up to 9 partial (full wear only). Without one,
// bar, band and weekly charts flag a day with under a quarter of the usual (upper median) hours
// when that is 8 or more. Today is never flagged; a later point of the same day wins.
DayFlags dayFlags(const std::vector<SeriesPoint> &points, MetricInfo::Chart kind,
                  MetricInfo::Wear wear, std::string_view today);

// One bar or point of the chart.
struct Bucket
{
    double date = 0; // local midnight of the day, or the start of the week or month
    double v = 0;
    std::optional<double> lo;
    std::optional<double> hi;
    std::optional<double> goal;
    std::map<std::string, double> parts;
    int days = 0;
    QString label;
    bool isToday = false;
    double mid = 0;
    std::optional<DayFlag> flag;
    bool thin = false;
    int seg = 0; // the run of unflagged buckets; -1 when flagged

    bool operator==(const Bucket &) const = default;
};

// The points by day, calendar week (starting on `firstWeekday`, 1 Monday … 7 Sunday) or month, in
// date order. Weeks and months sum their days when `sum`, else average them, and leave flagged
// days out; with `thinCheck` a week under 3 days or a month under 10 that lost a flagged day is
// thin. A point whose day is no day is left out.
std::vector<Bucket> bucket(const std::vector<SeriesPoint> &points, Gran gran, bool sum,
                           const DayFlags &flags, bool thinCheck, std::string_view today,
                           int firstWeekday);

// For each bucket, the mean value of the buckets within the `days` calendar days that end with
// its own; nothing for a window under one day.
std::map<double, double> movingAverage(const std::vector<Bucket> &buckets, int days);

// The points whose day is not before `from` (all of them without one), in order.
std::vector<SeriesPoint> slice(const std::vector<SeriesPoint> &points,
                               const std::optional<std::string> &from);

// Day, week or month, by the chart kind and the calendar days between the first and last point.
Gran granularity(const std::vector<SeriesPoint> &points, std::optional<MetricInfo::Chart> kind);

// The bucket whose middle is nearest to `hover` (the earlier of two as near); none without one.
std::optional<std::size_t> selected(const std::vector<Bucket> &buckets,
                                    std::optional<double> hover);

// Everything the loaded view derives from the series, its range and the metric's catalog entry.
struct SeriesView
{
    MetricInfo::Chart kind = MetricInfo::Chart::band;
    MetricInfo::Wear wear = MetricInfo::Wear::none;
    bool sum = false; // weeks and months add their days (stacked charts)
    std::vector<SeriesPoint> pts;
    Gran gran = Gran::day;
    DayFlags flags;
    std::vector<Bucket> buckets;
    int absent = 0;
    int partial = 0;
    std::vector<SeriesPoint> notToday;
    std::vector<SeriesPoint> valid;
    bool waiting = false;

    static SeriesView of(const MetricSeries &series, std::string_view key, MetricDetail::Span range,
                         double now, int firstWeekday);
};

// The first weekday of the user's locale, 1 Monday … 7 Sunday.
int localeFirstWeekday();

} // namespace SeriesPipeline

} // namespace cindervale
