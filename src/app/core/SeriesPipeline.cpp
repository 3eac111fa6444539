/*
 * Turns a metric's daily points into what a chart draws. SeriesView::of cuts the points to the
 * chosen range, picks day, week or month granularity from the span and chart kind, flags days with
 * too little wear or too few hours, and groups the points into buckets. Flags are worked out over
 * the whole series but buckets only over the cut points; flagged days are left out of week and
 * month buckets, while day buckets carry their flag and get seg numbers that split the line at
 * each flagged day. movingAverage and selected then work on the finished buckets.
 */
#include "app/core/SeriesPipeline.h"

#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace cindervale::SeriesPipeline
{

namespace
{

using std::chrono::sys_days;
using std::chrono::year_month_day;

// Where a bucket's middle lies after its start.
constexpr double dayMiddle = 43200;
// Half of seven days, 3.5 days in seconds.
constexpr double weekMiddle = 302400;
// Fifteen days in seconds, the same for every month whatever its real length.
constexpr double monthMiddle = 1296000;

// Midnight of the day as a time value, by writing the day as text and parsing it back; empty when
// the parser refuses the text.
std::optional<double> midnightOf(year_month_day day)
{
    return AppleFormat::dayParser().parse(Stamp::dayText(day));
}

// The first day of the bucket that holds the day.
year_month_day bucketStart(year_month_day day, Gran gran, int firstWeekday)
{
    // Example for weeks: with firstWeekday 1 a Thursday (4) goes back (4 - 1 + 7) % 7 = 3 days to
    // its Monday; with firstWeekday 7 a Sunday goes back 0.
    switch (gran) {
    case Gran::day:
        return day;
    case Gran::week: {
        const sys_days d{day};
        const unsigned weekday = std::chrono::weekday{d}.iso_encoding(); // 1 Monday … 7 Sunday
        const int back = (static_cast<int>(weekday) - firstWeekday + 7) % 7;
        return year_month_day{d - std::chrono::days{back}};
    }
    case Gran::month:
        return year_month_day{day.year(), day.month(), std::chrono::day{1}};
    }
    // Reached only for a value outside the three enum cases.
    return day;
}

std::optional<double> meanOf(const std::vector<double> &values)
{
    // No values give no mean rather than a division by zero.
    if (values.empty())
        return std::nullopt;
    double total = 0;
    for (double v : values)
        total += v;
    return total / static_cast<double>(values.size());
}

} // namespace

QString granCaption(Gran gran, bool sum)
{
    switch (gran) {
    case Gran::day:
        return AppTexts::text("md.gran.day");
    case Gran::week:
        return AppTexts::text(sum ? "md.gran.weekSum" : "md.gran.week");
    case Gran::month:
        return AppTexts::text(sum ? "md.gran.monthSum" : "md.gran.month");
    }
    return {};
}

// Two rules. For metrics with a wear rule, a day whose w is at most 3 is absent and, for full wear
// only, 4 to 9 is partial. Otherwise, and only for bar, band and weekly charts, a day whose h is
// under a quarter of the median h is absent. Today and points without w or h are never flagged.
DayFlags dayFlags(const std::vector<SeriesPoint> &points, MetricInfo::Chart kind,
                  MetricInfo::Wear wear, std::string_view today)
{
    DayFlags flags;
    if (wear != MetricInfo::Wear::none) {
        for (const SeriesPoint &p : points) {
            if (p.day == today || !p.w)
                continue;
            DayFlag flag{DayFlag::Tier::absent, *p.w, p.wf, p.wl, std::nullopt};
            if (*p.w <= 3)
                flags.insert_or_assign(p.day, flag);
            else if (wear == MetricInfo::Wear::full && *p.w <= 9) {
                flag.tier = DayFlag::Tier::partial;
                flags.insert_or_assign(p.day, flag);
            }
        }
        return flags;
    }
    if (kind != MetricInfo::Chart::bar && kind != MetricInfo::Chart::band &&
        kind != MetricInfo::Chart::weekly)
        return flags;
    std::vector<std::int64_t> hours;
    for (const SeriesPoint &p : points)
        if (p.h)
            hours.push_back(*p.h);
    if (hours.empty())
        return flags;
    std::sort(hours.begin(), hours.end());
    // The upper median: hours 2, 10, 12, 14 give index 2, so 12; the threshold is then 3 and only
    // the 2-hour day is flagged.
    const std::int64_t usual = hours[hours.size() / 2];
    // A median under 8 hours flags nothing at all.
    if (usual < 8)
        return flags;
    const double threshold = static_cast<double>(usual) * 0.25;
    for (const SeriesPoint &p : points)
        if (p.day != today && p.h && static_cast<double>(*p.h) < threshold)
            flags.insert_or_assign(
                p.day, DayFlag{DayFlag::Tier::absent, *p.h, std::nullopt, std::nullopt, usual});
    return flags;
}

// Points whose day does not parse are skipped. A flagged day still creates its group and is
// counted in excluded, so a week or month can tell flagged days from days with no data when
// judging thin.
std::vector<Bucket> bucket(const std::vector<SeriesPoint> &points, Gran gran, bool sum,
                           const DayFlags &flags, bool thinCheck, std::string_view today,
                           int firstWeekday)
{
    struct Group
    {
        year_month_day start;
        std::vector<const SeriesPoint *> points;
        int excluded = 0;
    };
    std::map<sys_days, Group> groups;
    for (const SeriesPoint &p : points) {
        auto day = Stamp::calendarDay(p.day);
        if (!day || !AppleFormat::dayParser().parse(p.day))
            continue;
        const year_month_day start = bucketStart(*day, gran, firstWeekday);
        // try_emplace keeps the existing group when the start was already seen.
        Group &group = groups.try_emplace(sys_days{start}, Group{start, {}, 0}).first->second;
        if (gran != Gran::day && flags.contains(p.day)) {
            ++group.excluded;
            continue;
        }
        group.points.push_back(&p);
    }

    std::vector<Bucket> out;
    for (auto &[key, group] : groups) {
        if (group.points.empty())
            continue; // every day of it flagged
        auto date = midnightOf(group.start);
        // A group whose start cannot be turned into a time is dropped.
        if (!date)
            continue;
        Bucket b;
        b.date = *date;
        std::vector<double> lo, hi, goal;
        double total = 0;
        for (const SeriesPoint *p : group.points) {
            total += p->v;
            if (p->lo)
                lo.push_back(*p->lo);
            if (p->hi)
                hi.push_back(*p->hi);
            if (p->goal)
                goal.push_back(*p->goal);
            if (p->parts)
                for (const auto &[name, minutes] : *p->parts)
                    b.parts[name] += minutes;
        }
        b.days = static_cast<int>(group.points.size());
        // Example: three days of 4, 5 and 9 give 18 when summed and 6 when averaged.
        b.v = sum ? total : total / b.days;
        b.lo = meanOf(lo);
        b.hi = meanOf(hi);
        b.goal = meanOf(goal);
        const std::string &first = group.points.front()->day;
        switch (gran) {
        case Gran::day:
            b.label = QString::fromStdString(first);
            b.isToday = first == today;
            b.mid = b.date + dayMiddle;
            if (auto it = flags.find(first); it != flags.end())
                b.flag = it->second;
            break;
        case Gran::week:
            b.label =
                AppTexts::text("md.weekOf", {QString::fromStdString(Stamp::dayText(group.start))});
            b.mid = b.date + weekMiddle;
            // Thin only when fewer than 3 days remain and at least one was left out for a flag;
            // for months the limit is 10 days.
            b.thin = thinCheck && b.days < 3 && group.excluded > 0;
            break;
        case Gran::month:
            b.label = QString::fromStdString(Stamp::dayText(group.start).substr(0, 7));
            b.mid = b.date + monthMiddle;
            b.thin = thinCheck && b.days < 10 && group.excluded > 0;
            break;
        }
        out.push_back(std::move(b));
    }
    // Groups are keyed by calendar day, so they are already in date order.
    int run = 0;
    // Example: with the third of five day buckets flagged, seg runs 0, 0, -1, 1, 1. Week and month
    // buckets carry no flag, so all stay in seg 0.
    for (Bucket &b : out) {
        if (b.flag) {
            b.seg = -1;
            ++run;
        } else {
            b.seg = run;
        }
    }
    return out;
}

// A trailing mean over the last days calendar days, keyed by bucket date; days below 1 gives an
// empty map.
std::map<double, double> movingAverage(const std::vector<Bucket> &buckets, int days)
{
    std::map<double, double> out;
    if (days < 1)
        return out;
    // Calendar days of the buckets, so a window keeps its length across daylight-saving changes.
    std::vector<std::int64_t> dayNumbers;
    dayNumbers.reserve(buckets.size());
    for (const Bucket &b : buckets) {
        auto day = Stamp::localDate(b.date);
        // When no local date is found, falls back to whole days since the epoch in UTC.
        dayNumbers.push_back(day ? sys_days{*day}.time_since_epoch().count()
                                 : static_cast<std::int64_t>(std::floor(b.date / 86400)));
    }
    double total = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        total += buckets[i].v;
        // Example with days 7 and buckets on days 0, 3 and 7: at day 7 the bucket of day 0 leaves,
        // since 7 - 0 >= 7, and the mean covers days 3 and 7.
        while (dayNumbers[i] - dayNumbers[start] >= days) {
            total -= buckets[start].v;
            ++start;
        }
        // Divides by the number of buckets in the window, so missing days shrink the count rather
        // than counting as zero.
        out[buckets[i].date] = total / static_cast<double>(i - start + 1);
    }
    return out;
}

std::vector<SeriesPoint> slice(const std::vector<SeriesPoint> &points,
                               const std::optional<std::string> &from)
{
    // Days are compared as text, not as dates.
    if (!from)
        return points;
    std::vector<SeriesPoint> out;
    for (const SeriesPoint &p : points)
        if (p.day >= *from)
            out.push_back(p);
    return out;
}

// Example: a smooth chart spanning 500 days gets weeks, a bar chart of 90 days stays daily, and a
// sleep chart of at most 60 points stays daily whatever its span. The span is taken from the first
// and last points only.
Gran granularity(const std::vector<SeriesPoint> &points, std::optional<MetricInfo::Chart> kind)
{
    using Chart = MetricInfo::Chart;
    if (kind == Chart::sparse || kind == Chart::step)
        return Gran::day;
    if (points.empty())
        return Gran::day;
    auto first = Stamp::calendarDay(points.front().day);
    auto last = Stamp::calendarDay(points.back().day);
    if (!first || !last || !AppleFormat::dayParser().parse(points.front().day) ||
        !AppleFormat::dayParser().parse(points.back().day))
        return Gran::day;
    const auto spanDays = (sys_days{*last} - sys_days{*first}).count();
    if (kind == Chart::weekly)
        return spanDays <= 740 ? Gran::week : Gran::month;
    if (kind == Chart::smooth)
        return spanDays <= 400 ? Gran::day : spanDays <= 740 ? Gran::week : Gran::month;
    if (kind == Chart::sleep && points.size() <= 60)
        return Gran::day;
    return spanDays <= 100 ? Gran::day : spanDays <= 740 ? Gran::week : Gran::month;
}

std::optional<std::size_t> selected(const std::vector<Bucket> &buckets, std::optional<double> hover)
{
    // The nearest bucket middle to the hover position; the comparison is strict, so a tie keeps
    // the earlier bucket.
    if (!hover || buckets.empty())
        return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < buckets.size(); ++i)
        if (std::fabs(buckets[i].mid - *hover) < std::fabs(buckets[best].mid - *hover))
            best = i;
    return best;
}

// For an unknown key, kind falls back to band and wear to none, but chart stays empty so
// granularity uses its general rule, and thin checks run only for known keys with a wear rule.
SeriesView SeriesView::of(const MetricSeries &series, std::string_view key,
                          MetricDetail::Span range, double now, int firstWeekday)
{
    SeriesView view;
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    const std::optional<MetricInfo::Chart> chart = info ? std::optional(info->chart) : std::nullopt;
    view.kind = info ? info->chart : MetricInfo::Chart::band;
    view.wear = info ? info->wear : MetricInfo::Wear::none;
    view.sum = info && info->chart == MetricInfo::Chart::stacked;
    const std::string today = AppleFormat::dayParser().format(now);

    view.pts = slice(series.points, MetricDetail::windowStart(range, now));
    view.gran = granularity(view.pts, chart);
    // Flags come from all points, not the cut ones, so the median hours behind them do not move
    // with the range.
    view.flags = dayFlags(series.points, view.kind, view.wear, today);
    view.buckets = bucket(view.pts, view.gran, view.sum, view.flags,
                          info && info->wear != MetricInfo::Wear::none, today, firstWeekday);
    // absent and partial count flagged days of the range; notToday drops today, and valid also
    // drops every flagged day.
    for (const SeriesPoint &p : view.pts) {
        auto it = view.flags.find(p.day);
        if (it != view.flags.end())
            ++(it->second.tier == DayFlag::Tier::absent ? view.absent : view.partial);
        if (p.day == today)
            continue;
        view.notToday.push_back(p);
        if (it == view.flags.end())
            view.valid.push_back(p);
    }
    // Set when the series reports since and the whole range is shown.
    view.waiting = series.since.has_value() && range == MetricDetail::Span::all;
    return view;
}

int localeFirstWeekday()
{
    // Qt's numbering runs Monday 1 to Sunday 7, the same as the iso_encoding that bucketStart
    // compares it with.
    return static_cast<int>(QLocale::system().firstDayOfWeek()); // Qt::Monday is 1
}

} // namespace cindervale::SeriesPipeline
