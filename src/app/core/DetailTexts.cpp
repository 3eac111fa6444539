/*
 * Builds the detail sheet's texts from a metric's points and buckets: the four stat tiles, notes
 * on excluded days, bucket tooltips, legends, the nap summary, sleep segments and the coverage
 * footnote. Each function reads the metric's chart kind and wear rule from MetricInfo by key,
 * treating an unknown key as a band chart without a wear rule. All wording comes from AppTexts, so
 * each call yields the interface language of that moment.
 */
#include "app/core/DetailTexts.h"

#include "app/core/AppTexts.h"
#include "app/core/ChartPalette.h"

namespace cindervale::DetailTexts
{

namespace
{

using Chart = MetricInfo::Chart;
using SeriesPipeline::DayFlag;

// The separator that joins note parts; each part appended after the coverage text starts with it.
const QString dot = QStringLiteral(" · ");

QString count(std::size_t n)
{
    return AppTexts::groupedNumber(static_cast<std::int64_t>(n));
}

QString number(std::int64_t n)
{
    return QString::number(n);
}

Chart chartOf(std::string_view key)
{
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    return info ? info->chart : Chart::band;
}

bool hasWearRule(std::string_view key)
{
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    return info && info->wear != MetricInfo::Wear::none;
}

bool isBarChart(std::string_view key)
{
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    return info && info->chart == Chart::bar;
}

} // namespace

// One pass finds the sum, highest, lowest and goal days; ties keep the earliest point because the
// comparisons are strict, so values 5, 9, 9 name the first 9's day as the maximum.
std::array<StatTile, 4> statTiles(const std::vector<SeriesPoint> &valid, std::size_t total,
                                  std::string_view key)
{
    const Chart chart = chartOf(key);
    const QString dash = QStringLiteral("—");
    const SeriesPoint *highest = nullptr;
    const SeriesPoint *lowest = nullptr;
    double sum = 0;
    std::size_t goals = 0;
    std::size_t met = 0;
    for (const SeriesPoint &p : valid) {
        sum += p.v;
        if (!highest || p.v > highest->v)
            highest = &p;
        if (!lowest || p.v < lowest->v)
            lowest = &p;
        if (p.goal) {
            ++goals;
            // A day meets its goal when its value reaches it: 10000 against a goal of 10000
            // counts.
            met += p.v >= *p.goal ? 1 : 0;
        }
    }
    const auto dayOf = [](const SeriesPoint *p) {
        return p ? std::optional(QString::fromStdString(p->day)) : std::nullopt;
    };

    std::array<StatTile, 4> tiles;
    // Bar, stacked and sleep charts label the mean a daily average; either way it is the sum over
    // the number of valid points, so 2, 4 and 9 give 5.
    const bool daily = chart == Chart::bar || chart == Chart::stacked || chart == Chart::sleep;
    tiles[0] = {AppTexts::text(daily ? "md.stat.dailyAvg" : "md.stat.avg"),
                valid.empty() ? dash : MetricDetail::fmt(sum / static_cast<double>(valid.size())),
                true, std::nullopt};
    tiles[1] = {AppTexts::text("md.stat.max"), highest ? MetricDetail::fmt(highest->v) : dash, true,
                dayOf(highest)};
    // When any point has a goal, the third tile counts goal days out of the points that have one,
    // in place of the minimum.
    if (goals > 0)
        tiles[2] = {AppTexts::text("md.stat.goalDays"), count(met), false,
                    AppTexts::text("md.stat.goalOf", {number(static_cast<std::int64_t>(goals))})};
    else
        tiles[2] = {AppTexts::text("md.stat.min"), lowest ? MetricDetail::fmt(lowest->v) : dash,
                    true, dayOf(lowest)};
    // Metrics with a wear rule show valid days against the total, such as 280 / 365; others show
    // only the valid count.
    if (hasWearRule(key))
        tiles[3] = {AppTexts::text("md.stat.validDays"),
                    count(valid.size()) + QStringLiteral(" / ") + count(total), false,
                    std::nullopt};
    else
        tiles[3] = {AppTexts::text("md.stat.days"), count(valid.size()), false, std::nullopt};
    return tiles;
}

// The result is empty or starts with the separator, so it can be appended straight to another
// note; without a wear rule, absent days are worded as partial and the partial count is not used.
QString excludedNote(int absent, int partial, std::string_view key)
{
    QString out;
    if (hasWearRule(key)) {
        if (absent >= 1)
            out += dot + AppTexts::text("md.absentNote", {number(absent)});
        if (partial >= 1)
            out += dot + AppTexts::text("md.partialWearNote", {number(partial)});
    } else if (absent >= 1) {
        out += dot + AppTexts::text("md.partialNote", {number(absent)});
    }
    return out;
}

std::optional<QString> flagNote(const SeriesPipeline::Bucket &bucket, SeriesPipeline::Gran gran)
{
    if (const auto &flag = bucket.flag) {
        // Checked in order: a usual-hours figure wins, then a partial day with its hour range (0
        // where missing), then no wear at zero hours, then absent hours; a thin bucket is only
        // noted when it has no flag.
        if (flag->usual)
            return AppTexts::text("md.partialTip", {number(flag->hours), number(*flag->usual)});
        if (flag->tier == DayFlag::Tier::partial)
            return AppTexts::text("md.tip.partial",
                                  {number(flag->hours), number(flag->from.value_or(0)),
                                   number(flag->to.value_or(0))});
        if (flag->hours == 0)
            return AppTexts::text("md.tip.noWear");
        return AppTexts::text("md.tip.absent", {number(flag->hours)});
    }
    if (!bucket.thin)
        return std::nullopt;
    return AppTexts::text(gran == SeriesPipeline::Gran::week ? "md.tip.thinWeek"
                                                             : "md.tip.thinMonth",
                          {number(bucket.days)});
}

std::vector<TipLine> tooltip(const SeriesPipeline::Bucket &bucket, SeriesPipeline::Gran gran,
                             std::string_view key, const QString &unit)
{
    using Style = TipLine::Style;
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    std::vector<TipLine> lines;
    lines.push_back({Style::label, bucket.label, {}});
    lines.push_back({Style::value, MetricDetail::fmt(bucket.v), unit});
    if (info && info->chart == Chart::stacked)
        for (WorkoutCat cat : WorkoutCats::allCases) {
            const double minutes = WorkoutCats::minutes(cat, bucket.parts);
            if (minutes > 0)
                lines.push_back(
                    {Style::detail,
                     WorkoutCats::name(cat) + QLatin1Char(' ') + MetricDetail::fmt(minutes),
                     {}});
        }
    // The spread line needs both bounds with hi above lo, and appears only for band or dots charts
    // or an unknown key.
    if (bucket.lo && bucket.hi && *bucket.hi > *bucket.lo &&
        (!info || info->chart == Chart::band || info->chart == Chart::dots))
        lines.push_back({Style::detail,
                         AppTexts::text("md.band", {MetricDetail::fmt(*bucket.lo),
                                                    MetricDetail::fmt(*bucket.hi)}),
                         {}});
    if (bucket.goal)
        lines.push_back(
            {Style::detail, AppTexts::text("md.goal", {MetricDetail::fmt(*bucket.goal)}), {}});
    // Weekly and monthly buckets state how many days they hold, worded as days for bar charts or
    // unknown keys and as valid days otherwise.
    if (gran != SeriesPipeline::Gran::day)
        lines.push_back(
            {Style::count,
             AppTexts::text(!info || info->chart == Chart::bar ? "md.bucketDays" : "md.bucketValid",
                            {number(bucket.days)}),
             {}});
    if (bucket.isToday)
        lines.push_back({Style::warning, AppTexts::text("md.today"), {}});
    if (auto note = flagNote(bucket, gran))
        lines.push_back({Style::warning, *note, {}});
    return lines;
}

std::vector<LegendEntry> legend(const std::vector<SeriesPipeline::Bucket> &buckets,
                                SeriesPipeline::Gran gran, std::string_view key)
{
    std::vector<LegendEntry> out;
    bool goal = false;
    bool absent = false;
    bool partial = false;
    // Three flags gathered over all buckets decide the extra swatches; a thin bucket counts as
    // partial.
    for (const auto &b : buckets) {
        goal = goal || b.goal.has_value();
        absent = absent || (b.flag && b.flag->tier == DayFlag::Tier::absent);
        partial = partial || (b.flag && b.flag->tier == DayFlag::Tier::partial) || b.thin;
    }
    // Only bar charts with goals, band charts, and smooth charts at day granularity add their own
    // entries; other charts start empty.
    switch (chartOf(key)) {
    case Chart::bar:
        if (goal) {
            out.push_back({Swatch::bar, AppTexts::text("md.legend.daily")});
            out.push_back({Swatch::dash, AppTexts::text("md.legend.goal")});
        }
        break;
    case Chart::band:
        out.push_back({Swatch::line, AppTexts::text("md.legend.mean")});
        out.push_back({Swatch::band, AppTexts::text("md.legend.band")});
        break;
    case Chart::smooth:
        if (gran == SeriesPipeline::Gran::day) {
            out.push_back({Swatch::dot, AppTexts::text("md.legend.daily")});
            out.push_back({Swatch::line, AppTexts::text("md.legend.ma7")});
        }
        break;
    default:
        break;
    }
    const bool bar = isBarChart(key);
    // Bar charts get bar-shaped swatches for absent and partial; without a wear rule, absent
    // buckets are labelled partial.
    if (absent)
        out.push_back(
            {bar ? Swatch::absentBar : Swatch::absentDot,
             AppTexts::text(hasWearRule(key) ? "md.legend.absent" : "md.legend.partial")});
    if (partial)
        out.push_back({bar ? Swatch::partialBar : Swatch::partialDot,
                       AppTexts::text("md.legend.partialWear")});
    return out;
}

// One bar swatch per workout category, in the categories' order, with its colour.
std::vector<LegendEntry> categoryLegend()
{
    std::vector<LegendEntry> out;
    for (WorkoutCat cat : WorkoutCats::allCases)
        out.push_back({Swatch::bar, WorkoutCats::name(cat), WorkoutCats::color(cat)});
    return out;
}

std::optional<QString> napSummary(const MetricSeries &series,
                                  const std::optional<std::string> &from)
{
    if (!series.naps)
        return std::nullopt;
    std::size_t n = 0;
    double sum = 0;
    // Only naps on or after from are counted, comparing day strings as text; no naps in range
    // gives none rather than an average of zero.
    for (const SeriesPoint &nap : *series.naps)
        if (!from || nap.day >= *from) {
            ++n;
            sum += nap.v;
        }
    if (n == 0)
        return std::nullopt;
    return AppTexts::text("md.sleep.napSummary", {number(static_cast<std::int64_t>(n)),
                                                  MetricDetail::fmt(sum / static_cast<double>(n))});
}

std::vector<SleepSegment> sleepSegments(const MetricSeries &series, std::string_view key,
                                        const std::optional<std::string> &from)
{
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    if (!info || info->chart != Chart::sleep || !series.segments)
        return {};
    // With no from, all segments are returned; otherwise each night is compared as text against
    // from.
    if (!from)
        return *series.segments;
    std::vector<SleepSegment> out;
    for (const SleepSegment &s : *series.segments)
        if (s.night >= *from)
            out.push_back(s);
    return out;
}

std::optional<QString> footnote(const MetricSeries &series, int absent, int partial,
                                std::string_view key)
{
    // No footnote while the shown series is cut short or has no points; the covered range is read
    // from the first and last points.
    if (series.since || series.points.empty())
        return std::nullopt;
    return AppTexts::text("md.coverage", {count(series.points.size()),
                                          QString::fromStdString(series.points.front().day),
                                          QString::fromStdString(series.points.back().day)}) +
           dot + AppTexts::text("md.statsNote") + excludedNote(absent, partial, key);
}

} // namespace cindervale::DetailTexts
