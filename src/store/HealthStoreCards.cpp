/*
 * Builds the member's home cards: one card per catalog metric that has records and an info entry
 * and is not hidden, plus a sorted list of keys with records but no catalog item. For each metric
 * it takes the last stamp from itemStats, turns it into a local day and an age in days, builds the
 * metric's day series with buildSeries and fills the card according to the metric's chart kind.
 * Bar and stacked cards compare today with earlier days up to the same clock time
 * (sameTimeCompare), and the smoothed kinds compare the last point with the mean of the 30 days
 * before it (meanCompare). Band cards may show the newest raw reading of today (latestReading).
 * Every card has its non-finite numbers removed before it is added.
 */
#include "platform/Utf8Text.h"
#include "store/HealthStore.h"
#include "store/StoreText.h"
#include "wire/AppleFormat.h"
#include "wire/MetricCardRules.h"
#include "wire/MetricCatalog.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <sqlite3.h>
#include <unordered_map>

namespace cindervale
{

namespace
{

using MetricInfo::Chart;

std::string dayOf(double instant)
{
    return AppleFormat::dayParser().format(instant);
}

// "HH:mm" of an instant in local time, as the stored stamps write their clock time.
std::string clockTime(double instant)
{
    // Flooring keeps a fractional instant in the second it falls in; the eight-byte buffer holds
    // "HH:MM" and its terminating null.
    auto seconds = static_cast<std::time_t>(std::floor(instant));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &parts);
    return text;
}

// A card value that is not finite has no JSON form; the card goes out without it.
void dropNonFinite(MetricCard &card)
{
    // Each optional number that holds a non-finite value is emptied; the comparison goes whole if
    // either of its two figures is not finite.
    for (std::optional<double> *value : {&card.v, &card.lo, &card.hi, &card.mean})
        if (*value && !std::isfinite(**value))
            value->reset();
    if (card.cmp && !(std::isfinite(card.cmp->cur) && std::isfinite(card.cmp->base)))
        card.cmp.reset();
}

} // namespace

std::optional<std::string> HealthStore::localDay(std::string_view stamp)
{
    // The Apple stamp is tried on its first 27 characters, then on its first 25, and only when the
    // stamp has that many characters (counted as UTF-8 characters, not bytes). Then ISO 8601 time
    // is tried, but only when the text holds a 'T'. Last, the first ten characters are taken as
    // the day without being checked. An empty or shorter stamp gives nothing.
    std::size_t counted = 0;
    for (std::size_t length : {27, 25})
        if (std::string_view head = utf8::firstCharacters(stamp, length, &counted);
            counted == length)
            if (auto instant = AppleFormat::stampParser().parse(head))
                return dayOf(*instant);
    if (stamp.find('T') != std::string_view::npos)
        if (std::optional<double> instant = parseIsoTime(stamp))
            return dayOf(*instant);
    if (std::string_view day = utf8::firstCharacters(stamp, 10, &counted); counted == 10)
        return std::string(day);
    return std::nullopt;
}

std::optional<double> HealthStore::latestReading(const std::string &type, const std::string &on)
{
    // The newest record of that day by start stamp that has a number; the value is returned
    // unscaled.
    auto stmt = prepare("SELECT value_num FROM records WHERE type=? AND start_day=? AND value_num "
                        "IS NOT NULL\nORDER BY start_date DESC LIMIT 1");
    stmt.bind(1, type);
    stmt.bind(2, on);
    if (stmt.stepRaw() != SQLITE_ROW)
        return std::nullopt;
    return stmt.real(0);
}

std::optional<HealthStore::SameTime> HealthStore::sameTimeCompare(const std::string &key,
                                                                  const MetricInfo::Entry &info,
                                                                  const std::string &today,
                                                                  const std::string &from,
                                                                  const std::string &hhmm)
{
    // Only summed, stood and counted metrics have a figure that can be cut off at a clock time;
    // any other aggregation gives no comparison.
    std::string figure, condition;
    switch (info.agg) {
    case MetricInfo::Agg::sum:
        figure = "SUM(value_num)";
        condition = "AND value_num IS NOT NULL";
        break;
    case MetricInfo::Agg::stood:
        figure = "COUNT(*)";
        condition = "AND value LIKE '%Stood'";
        break;
    case MetricInfo::Agg::count:
        figure = "COUNT(*)";
        break;
    default:
        return std::nullopt;
    }
    // substr(start_date, 12, 5) is the "HH:MM" of the stored stamp, compared as text, so records
    // up to and including the minute `hhmm` count. Figures are grouped per day and source.
    auto stmt = prepare("SELECT start_day, source_name, " + figure +
                        " FROM records\nWHERE type=?1 AND start_day >= ?2 AND substr(start_date, "
                        "12, 5) <= ?3 " +
                        condition + "\nGROUP BY 1, 2");
    stmt.bind(1, key);
    stmt.bind(2, from);
    stmt.bind(3, hhmm);
    std::map<std::string, double> byDay;
    // Per day the largest source's figure is kept, not the sum over sources. For example, a day
    // with 5000 from one device and 4200 from another gives 5000. Rows without a day are skipped.
    while (stmt.stepRaw() == SQLITE_ROW) {
        if (stmt.isNull(0))
            continue;
        auto [it, added] =
            byDay.try_emplace(std::string(stmt.text(0)), -std::numeric_limits<double>::infinity());
        it->second = std::max(it->second, stmt.real(2));
    }
    // Without a figure for today there is nothing to compare. The base is every day ordered before
    // today in the map, which orders day texts by time. Days with no records before `hhmm` are
    // absent and so are not in the base.
    auto current = byDay.find(today);
    if (current == byDay.end())
        return std::nullopt;
    SameTime result{current->second, {}};
    for (auto it = byDay.begin(); it != current; ++it)
        result.base.push_back(it->second);
    return result;
}

CardCompare HealthStore::meanCompare(double cur, const std::vector<SeriesPoint> &points,
                                     const std::string &before)
{
    // When `before` does not parse, days and base stay 0. Otherwise the window runs from 30 days
    // (2592000 s) before the start of `before` up to, but not including, `before` itself.
    CardCompare cmp{"mean", cur, 0, 0};
    std::optional<double> beforeStart = AppleFormat::dayParser().parse(before);
    if (!beforeStart)
        return cmp;
    const std::string start = dayOf(*beforeStart - 2592000);
    double sum = 0;
    for (const SeriesPoint &p : points) {
        if (p.day >= start && p.day < before) {
            sum += p.v;
            cmp.days += 1;
        }
    }
    if (cmp.days > 0)
        cmp.base = sum / static_cast<double>(cmp.days);
    return cmp;
}

MetricCards HealthStore::metricCards(double now)
{
    MetricCards result;
    result.at = now;
    result.today = dayOf(now);
    const std::string &today = result.today;

    // Keys with records that no catalog item names go in `extra`, sorted.
    std::vector<ItemStat> items = itemStats();
    std::set<std::string, std::less<>> catalogKeys;
    for (const MetricCatalog::Item &item : MetricCatalog::all())
        catalogKeys.insert(item.key);
    for (const ItemStat &item : items)
        if (item.count > 0 && !catalogKeys.contains(item.key))
            result.extra.push_back(item.key);
    std::sort(result.extra.begin(), result.extra.end());

    std::unordered_map<std::string, const ItemStat *> byKey;
    // try_emplace keeps the first stat when a key appears twice.
    for (const ItemStat &item : items)
        byKey.try_emplace(item.key, &item);

    // 518400 s is 6 days, so the sparkline covers today and the six days before it. 3456000 s is
    // 40 days, the span of the series. 2592000 s is the 30-day baseline.
    const std::string sparkStart = dayOf(now - 518400);
    const std::string seriesStart = dayOf(now - 3456000);
    const std::string baselineStart = dayOf(now - 2592000);
    const std::string hhmm = clockTime(now);
    const auto &days = AppleFormat::dayParser();

    for (const MetricCatalog::Item &item : MetricCatalog::all()) {
        auto stat = byKey.find(item.key);
        if (stat == byKey.end() || stat->second->count < 1 || !stat->second->last ||
            stat->second->last->empty())
            continue;
        const std::string &last = *stat->second->last;
        const MetricInfo::Entry *info = MetricInfo::entry(item.key);
        if (info == nullptr || MetricCardRules::hiddenInCards().contains(item.key))
            continue;
        std::optional<std::string> lastDay = localDay(last);
        if (!lastDay)
            continue;
        std::optional<double> lastStart = days.parse(*lastDay);
        std::optional<double> todayStart = days.parse(today);
        if (!lastStart || !todayStart)
            continue;
        // The age is rounded to whole days, so a 23- or 25-hour day still counts as one. It is
        // clamped at 0 when the last day lies after today.
        auto age = static_cast<std::int64_t>(std::round((*todayStart - *lastStart) / 86400));
        age = std::max<std::int64_t>(age, 0);

        // The workouts' card shows their last seven days and their last day: the days before
        // are not read.
        std::string workoutsFrom;
        // The workouts are read from the earlier of the spark start and the newest workout's day,
        // so that the last day is read even when it is older than the spark week.
        if (info->agg == MetricInfo::Agg::workouts) {
            auto newest = prepare("SELECT MAX(start_day) FROM workouts");
            if (newest.step() && !newest.isNull(0))
                workoutsFrom = std::min(sparkStart, std::string(newest.text(0)));
        }
        // No card shows wear hours: their series leave them out.
        MetricSeries series = buildSeries(
            item.key, age <= 35 ? std::optional(seriesStart) : std::nullopt, false, workoutsFrom);
        // The series above is bounded to 40 days only when the last record is at most 35 days old.
        // An older metric reads its whole history so that its last point is still found.
        MetricCard card;
        card.key = item.key;
        card.last = last;
        card.age = age;
        for (const SeriesPoint &p : series.points)
            if (p.day >= sparkStart)
                card.spark.push_back({p.day, p.v, p.lo, p.hi});
        // First point per day, for looking up today and the shown day.
        std::unordered_map<std::string, const SeriesPoint *> dayIndex;
        for (const SeriesPoint &p : series.points)
            dayIndex.try_emplace(p.day, &p);
        const bool compared = MetricCardRules::compare().contains(item.key);
        const SeriesPoint *lastPoint = series.points.empty() ? nullptr : &series.points.back();

        switch (info->chart) {
        case Chart::bar:
        case Chart::stacked: {
            // The comparison's current figure and its base (the mean of the earlier days' figures)
            // are both multiplied by the metric's scale. With no earlier days, the base is 0 and
            // the count is 0.
            if (auto todayPoint = dayIndex.find(today); todayPoint != dayIndex.end()) {
                card.label = "today";
                card.day = today;
                card.v = todayPoint->second->v;
                if (compared) {
                    if (std::optional<SameTime> same =
                            sameTimeCompare(item.key, *info, today, baselineStart, hhmm)) {
                        double base = 0;
                        for (double value : same->base)
                            base += value;
                        if (!same->base.empty())
                            base /= static_cast<double>(same->base.size());
                        card.cmp =
                            CardCompare{"sameTime", info->scale * same->cur, info->scale * base,
                                        static_cast<std::int64_t>(same->base.size())};
                    }
                }
            } else if (lastPoint == nullptr) {
                // With neither a point for today nor any point at all, the metric gets no card.
                continue;
            } else {
                card.label = "lastDay";
                card.day = lastPoint->day;
                card.v = lastPoint->v;
            }
            // On a stacked card the note names the part with the largest value on the shown day;
            // on a tie, max_element keeps the first such part.
            if (info->chart == Chart::stacked) {
                auto shown = dayIndex.find(card.day);
                if (shown != dayIndex.end() && shown->second->parts &&
                    !shown->second->parts->empty()) {
                    const auto &parts = *shown->second->parts;
                    card.note = std::max_element(parts.begin(), parts.end(),
                                                 [](const auto &a, const auto &b) {
                                                     return a.second < b.second;
                                                 })
                                    ->first;
                }
            }
            break;
        }
        case Chart::band: {
            if (lastPoint == nullptr)
                continue;
            card.day = lastPoint->day;
            card.lo = lastPoint->lo;
            card.hi = lastPoint->hi;
            card.mean = lastPoint->v;
            std::optional<double> reading;
            // Only when the last point is today is the newest raw reading scaled and shown as
            // "latest". Otherwise the day's average from the series is shown.
            if (lastPoint->day == today)
                reading = latestReading(item.key, today);
            if (reading && std::isfinite(info->scale * *reading)) {
                card.label = "latest";
                card.v = info->scale * *reading;
            } else {
                card.label = "avg";
                card.v = lastPoint->v;
            }
            break;
        }
        case Chart::smooth:
        case Chart::weekly:
        case Chart::dots:
        case Chart::sparse:
        case Chart::step:
        case Chart::sleep:
            if (lastPoint == nullptr)
                continue;
            // The sleep chart labels its value "night". Compared metrics measure the last point
            // against the mean of the 30 days before its day.
            card.label = info->chart == Chart::sleep ? "night" : "latest";
            card.day = lastPoint->day;
            card.v = lastPoint->v;
            if (compared)
                card.cmp = meanCompare(lastPoint->v, series.points, lastPoint->day);
            break;
        case Chart::list: {
            // The card shows the first event in the series' list, with its day taken from the
            // event's time. Its sparkline is cleared, so a list card carries none.
            if (!series.events || series.events->empty())
                continue;
            const SeriesEvent &newest = series.events->front();
            card.label = "event";
            card.day = text::dayOf(newest.at);
            card.v = newest.v;
            card.note = newest.note;
            card.spark.clear();
            break;
        }
        }
        // A card whose value was not finite still goes out, only without that value.
        dropNonFinite(card);
        result.cards.push_back(std::move(card));
    }
    return result;
}

} // namespace cindervale
