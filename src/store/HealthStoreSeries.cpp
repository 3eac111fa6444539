/*
 * Builds the per-day series of one health metric from the SQLite store. buildSeries looks the key
 * up in MetricInfo and sends it to one reader chosen by its aggregation kind. It then scales the
 * values, attaches ring goals and wear hours, drops values without a JSON form and, for list
 * charts, builds the event list. The streaming readers (perSourceMax, meanSeries and the wear
 * pass) need rows ordered by day, because a change of day closes the group built so far. HourSet
 * and WearCollector are the per-day accumulators those passes share, while sleep records are
 * grouped into per-source sessions and then filed under a night or a nap day.
 */
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"
#include "store/StoreText.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <set>
#include <sqlite3.h>

namespace cindervale
{

namespace
{

using MetricInfo::Agg;

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size check comes first so that the start index given to substr never wraps below zero.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool row(sqlite::Stmt &stmt)
{
    // Only SQLITE_ROW continues a read loop; any other result ends it.
    return stmt.stepRaw() == SQLITE_ROW;
}

// Takes the map by value so its points can be moved out; the map's key order makes the result
// ascend by day text.
std::vector<SeriesPoint> sortedByDay(std::map<std::string, SeriesPoint> byDay)
{
    std::vector<SeriesPoint> points;
    points.reserve(byDay.size());
    for (auto &[day, point] : byDay)
        points.push_back(std::move(point));
    return points;
}

// The stage of a sleep-analysis value, or empty for a value that is no stage.
std::string_view sleepStage(std::string_view value)
{
    // The specific stages are checked before the plain find, since each of them also contains
    // "Asleep": a value ending in AsleepREM gives "rem", while any other value containing Asleep
    // gives "asleep". The returned views point at string literals, so they outlive the row they
    // came from.
    if (endsWith(value, "AsleepCore"))
        return "core";
    if (endsWith(value, "AsleepDeep"))
        return "deep";
    if (endsWith(value, "AsleepREM"))
        return "rem";
    if (value.find("Asleep") != std::string_view::npos)
        return "asleep";
    if (endsWith(value, "Awake"))
        return "awake";
    if (endsWith(value, "InBed"))
        return "inbed";
    return {};
}

int localHour(double instant)
{
    // Fractional seconds are floored first, e.g. 3600.7 becomes 3600; the hour is taken in the
    // process's local time zone, as localtime_r reads it.
    auto seconds = static_cast<std::time_t>(std::floor(instant));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts.tm_hour;
}

std::string localDayOf(double instant)
{
    // Every local day in this file, for routes, naps and nights, is formatted here, so they all
    // share one format.
    return AppleFormat::dayParser().format(instant);
}

std::int64_t hourValue(std::string_view text)
{
    // The whole text must be a decimal integer: "07" gives 7, while "7:" or a text with no digits
    // gives 0, the same as a real hour 00.
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

// What SQL's substr(stamp, 12, 2) gives, so that hours read here match those SQL reads.
std::string_view sqlHour(std::string_view stamp)
{
    // Offset 11 here is SQL's 1-based position 12.
    return text::sqlSubstr(stamp, 11, 2);
}

// The distinct hour texts of one group, with their smallest and greatest in byte order. Hours of
// two digits, nearly all of them, are kept as bits; anything else in a sorted set.
class HourSet
{
public:
    // A two-digit hour sets bit tens*10+ones, so "07" sets bit 7 and "23" sets bit 23; adding the
    // same hour twice sets the same bit, which keeps count() a count of distinct texts.
    void add(std::string_view hour)
    {
        if (hour.size() == 2 && digit(hour[0]) && digit(hour[1])) {
            m_digits.set(static_cast<std::size_t>((hour[0] - '0') * 10 + (hour[1] - '0')));
            return;
        }
        // The transparent comparator lets the view be looked up without building a string; only a
        // new text is copied into the set.
        if (m_other.find(hour) == m_other.end())
            m_other.emplace(hour);
    }
    bool empty() const { return m_digits.none() && m_other.empty(); }
    std::int64_t count() const
    {
        // Each text lands in exactly one of the two stores, so their sizes add up to the distinct
        // count.
        return static_cast<std::int64_t>(m_digits.count() + m_other.size());
    }
    // Both only for a set that is not empty.
    std::string min() const { return extreme(true); }
    std::string max() const { return extreme(false); }
    void clear()
    {
        m_digits.reset();
        m_other.clear();
    }

private:
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Scans the bits from the low or high end and stops at the first set one, written back as two
    // digits. Two-digit texts sort by bytes as they do by number, so only the set's own extreme
    // needs comparing with it: the lowest of "07" and "5" is "07", since '0' comes before '5'.
    std::string extreme(bool lowest) const
    {
        std::optional<std::string> best;
        for (std::size_t k = 0; k < m_digits.size(); ++k) {
            std::size_t i = lowest ? k : m_digits.size() - 1 - k;
            if (m_digits.test(i)) {
                best =
                    std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
                break;
            }
        }
        if (!m_other.empty()) {
            const std::string &other = lowest ? *m_other.begin() : *m_other.rbegin();
            if (!best || (lowest ? other < *best : other > *best))
                best = other;
        }
        return *best;
    }

    // One bit for each text from "00" to "99".
    std::bitset<100> m_digits;
    // Every hour text that is not two digits, ordered by bytes so its extremes are begin and
    // rbegin.
    std::set<std::string, std::less<>> m_other;
};

// Heart-rate hours per day, from rows that arrive in day order.
class WearCollector
{
public:
    // Rows must come grouped by day: a new day flushes the one before, and the first row of each
    // group names the day.
    void add(std::string_view day, std::string_view stamp)
    {
        if (!m_hours.empty() && day != m_day)
            flush();
        if (m_hours.empty())
            m_day = day;
        m_hours.add(sqlHour(stamp));
    }

    // Flushes the last open day. Without any day of at least 10 distinct hours there is no table
    // at all; the table is moved out, so this is called once, after the last add.
    std::optional<HealthStore::WearTable> finish()
    {
        flush();
        if (!m_started)
            return std::nullopt;
        return std::move(m_table);
    }

private:
    void flush()
    {
        if (m_hours.empty())
            return;
        // first and last are the smallest and greatest hour texts read as numbers: hours 07, 08
        // and 22 give hours 3, first 7 and last 22.
        HealthStore::WearDay wear{m_hours.count(), hourValue(m_hours.min()),
                                  hourValue(m_hours.max())};
        // The first day reaching 10 distinct hours fixes startDay; days before it are still
        // stored, and buildSeries gives them no wear.
        if (!m_started && wear.hours >= 10) {
            m_started = true;
            m_table.startDay = m_day;
        }
        // The end hint suits days arriving in ascending order; a day seen again replaces its
        // earlier entry.
        m_table.days.insert_or_assign(m_table.days.end(), m_day, wear);
        m_hours.clear();
    }

    std::string m_day;
    HourSet m_hours;
    bool m_started = false;
    HealthStore::WearTable m_table;
};

// The night of a sleep record: the local day of its start moved back 12 hours, so that a night
// belongs to the evening on which it began.
std::string nightOf(double start)
{
    // 43200 seconds is 12 hours: a start at 02:00 on the 5th reads as 14:00 on the 4th and so is
    // filed under the 4th, as is a start at 20:00 on the 4th.
    return localDayOf(start - 43200);
}

// One sleep record while nights are formed; `stage` points into the static stage texts.
struct Piece
{
    double start;
    double end;
    std::string_view stage;
};

// Index ranges [first, last) of the sessions of segments sorted by start: a segment starting more
// than `gap` seconds after the latest end before it opens a new one.
template <class Segment>
std::vector<std::pair<std::size_t, std::size_t>> sessionRanges(const std::vector<Segment> &sorted,
                                                               double gap)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    double latestEnd = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // The gap is measured from the latest end of the whole session, not from the previous
        // segment's end: with gap 3600, segments [0,10000], [2000,3000] and [12000,13000] form one
        // session, since 12000 - 10000 = 2000.
        if (i == 0 || sorted[i].start - latestEnd > gap) {
            // Closing a range sets its end to i; each new range first runs to the end of the
            // vector, so the last one needs no closing, and an empty input gives no ranges.
            if (i > 0)
                ranges.back().second = i;
            ranges.emplace_back(i, sorted.size());
            latestEnd = sorted[i].end;
        } else {
            latestEnd = std::max(latestEnd, sorted[i].end);
        }
    }
    return ranges;
}

// One source's tally for one night or nap day.
struct Acc
{
    double asleep = 0;
    double inBed = 0;
    std::int64_t n = 0;
    std::vector<Piece> segs;

    // Asleep minutes when there are any, else in-bed minutes: 0 asleep with 480 in bed scores 480.
    double score() const { return asleep > 0 ? asleep : inBed; }
};

using AccTable = std::map<std::string, std::map<std::string, Acc>>; // key -> source -> tally

void add(Acc &acc, const Piece &piece)
{
    // Seconds become minutes; an awake piece counts in n and segs but adds to neither total, and
    // every other stage adds to asleep.
    double minutes = (piece.end - piece.start) / 60;
    if (piece.stage == "inbed")
        acc.inBed += minutes;
    else if (piece.stage != "awake")
        acc.asleep += minutes;
    acc.n += 1;
    acc.segs.push_back(piece);
}

// The source with the highest score; a later source wins only with a strictly higher one.
const Acc &best(const std::map<std::string, Acc> &sources)
{
    // Map order means a later source is one with a greater name. Every entry here was made by
    // adding at least one piece, so chosen is never left null.
    const Acc *chosen = nullptr;
    for (const auto &[source, acc] : sources)
        if (chosen == nullptr || acc.score() > chosen->score())
            chosen = &acc;
    return *chosen;
}

bool finite(const std::optional<double> &value)
{
    // An absent value counts as finite, so an empty optional is left alone.
    return !value || std::isfinite(*value);
}

template <class T> void dropNonFinite(std::optional<T> &value)
{
    if (!finite(value))
        value.reset();
}

// A value that is not finite has no JSON form; dropping it keeps the rest of the answer.
void dropNonFinite(std::vector<SeriesPoint> &points)
{
    // A point whose own value is not finite is removed entirely; lo, hi and goal are only cleared,
    // and only the parts that are not finite are removed.
    std::erase_if(points, [](const SeriesPoint &p) { return !std::isfinite(p.v); });
    for (SeriesPoint &p : points) {
        dropNonFinite(p.lo);
        dropNonFinite(p.hi);
        dropNonFinite(p.goal);
        if (p.parts)
            std::erase_if(*p.parts, [](const auto &part) { return !std::isfinite(part.second); });
    }
}

// The mean of the samples, given their sum in arrival order. Finite samples can sum past the
// largest number where their mean does not: each is then divided by the count first.
double meanOf(const std::vector<double> &samples, double sum)
{
    // Called only with samples present, so count is never zero here. Two samples of 1e308 sum to
    // infinity, while 1e308/2 + 1e308/2 gives the mean 1e308.
    const auto count = static_cast<double>(samples.size());
    if (std::isfinite(sum))
        return sum / count;
    double mean = 0;
    for (double sample : samples)
        mean += sample / count;
    return mean;
}

// quantile() of the sorted samples, found without sorting them all: only the two ranks it
// reads are put in place. The samples are reordered.
double selectQuantile(std::vector<double> &samples, double q)
{
    // p is the fractional rank: for 5 samples and q 0.9, p is 3.6, so the result lies 0.6 of the
    // way from the fourth smallest sample to the fifth.
    double p = q * static_cast<double>(samples.size() - 1);
    auto i = static_cast<std::size_t>(p);
    auto at = samples.begin() + static_cast<std::ptrdiff_t>(i);
    std::nth_element(samples.begin(), at, samples.end());
    // q of 1, or a single sample, lands on the last rank with no neighbour to interpolate toward.
    if (i + 1 >= samples.size())
        return *at;
    // After nth_element every element past at is no smaller, so the next rank is the least of
    // them.
    double next = *std::min_element(at + 1, samples.end());
    return *at + (p - static_cast<double>(i)) * (next - *at);
}

} // namespace

double HealthStore::quantile(const std::vector<double> &sorted, double q)
{
    // The same linear interpolation as selectQuantile, on samples already sorted, which must not
    // be empty: for {10, 20, 30, 40} and q 0.5, p is 1.5 and the result is 20 + 0.5 * 10 = 25.
    double p = q * static_cast<double>(sorted.size() - 1);
    auto i = static_cast<std::size_t>(p);
    if (i + 1 >= sorted.size())
        return sorted[i];
    return sorted[i] + (p - static_cast<double>(i)) * (sorted[i + 1] - sorted[i]);
}

const std::map<std::string, std::string, std::less<>> &HealthStore::ringGoalColumn()
{
    // Built once, on first call. Maps a metric key to the activity_summary column holding its
    // daily goal; ActiveEnergyBurned and activity_summary share one column. ringGoals pastes these
    // column names into its SQL.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"ActiveEnergyBurned", "active_energy_goal"},
        {"activity_summary", "active_energy_goal"},
        {"AppleExerciseTime", "exercise_time_goal"},
        {"AppleStandHour", "stand_hours_goal"},
    };
    return table;
}

MetricSeries HealthStore::metricSeries(const std::string &key,
                                       const std::optional<std::string> &from)
{
    // The full series with wear hours attached.
    return buildSeries(key, from, true);
}

MetricSeries HealthStore::buildSeries(const std::string &key,
                                      const std::optional<std::string> &from, bool withWear,
                                      const std::string &workoutsFrom)
{
    // An unknown key ends the request with a ReceiverError before any query runs.
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    if (info == nullptr)
        throw ReceiverError("不认识的项:" + key);

    MetricSeries series;
    series.key = key;
    series.agg = std::string(MetricInfo::text(info->agg));
    // These kinds are read per day from records with a start_day filter; sleep, workouts, routes,
    // rings and ecg read other tables or use other bounds.
    const bool perDay = info->agg == Agg::sum || info->agg == Agg::stood ||
                        info->agg == Agg::count || info->agg == Agg::duration ||
                        info->agg == Agg::mean || info->agg == Agg::energyDB;
    // A list-chart metric is read unbounded even when from is given, and only a bounded series
    // reports since.
    const bool bounded = perDay && info->chart != MetricInfo::Chart::list;
    const std::string bound = bounded ? from.value_or("") : "";
    if (bounded)
        series.since = from;

    // Filled either by the heart-rate mean pass or by wearByDay further down; wearRead keeps the
    // second query from running after the first.
    std::optional<WearTable> wear;
    bool wearRead = false;
    switch (info->agg) {
    case Agg::sum:
        // Sums value_num per source and day, keeping each source's distinct hours as well.
        series.points =
            perSourceMax("SELECT start_day, source_name, value_num, start_date FROM records\n"
                         "WHERE type=?1 AND start_day >= ?2 AND value_num IS NOT NULL\n"
                         "ORDER BY start_day",
                         key, bound, true);
        break;
    case Agg::stood:
        // Each matching row adds the literal 1, so a day's value is the row count of its top
        // source.
        series.points = perSourceMax("SELECT start_day, source_name, 1 FROM records\n"
                                     "WHERE type=?1 AND start_day >= ?2 AND value LIKE '%Stood'\n"
                                     "ORDER BY start_day",
                                     key, bound, false);
        break;
    case Agg::count:
        // As for stood, but every row of the type counts.
        series.points = perSourceMax("SELECT start_day, source_name, 1 FROM records\n"
                                     "WHERE type=?1 AND start_day >= ?2\n"
                                     "ORDER BY start_day",
                                     key, bound, false);
        break;
    case Agg::duration:
        series.points = durationSeries(key, bound);
        break;
    case Agg::mean:
        // Heart rate is also what wear counts: read its rows once for both.
        if (withWear && info->wear != MetricInfo::Wear::none && key == "HeartRate") {
            series.points = meanSeries(key, false, bound, &wear);
            wearRead = true;
        } else {
            series.points = meanSeries(key, false, bound);
        }
        break;
    case Agg::energyDB:
        series.points = meanSeries(key, true, bound);
        break;
    case Agg::sleep: {
        // Sleep reads every record of its type, ignoring the bound, and also fills the segment and
        // nap lists.
        SleepResult sleep = sleepSeries();
        series.points = std::move(sleep.points);
        series.segments = std::move(sleep.segments);
        series.naps = std::move(sleep.naps);
        break;
    }
    case Agg::workouts:
        // Workouts use their own lower day, workoutsFrom, rather than from.
        series.points = workoutSeries(workoutsFrom);
        break;
    case Agg::routes:
        series.points = routeSeries();
        break;
    case Agg::rings:
        // inlineSeries reads columns 0, 1 and 4: a rings day has its active energy as value and an
        // n of 1; an ecg day has its recording count as both.
        series.points =
            inlineSeries("SELECT date, active_energy, NULL, NULL, 1 FROM activity_summary\n"
                         "WHERE active_energy IS NOT NULL ORDER BY 1");
        break;
    case Agg::ecg:
        series.points = inlineSeries(
            "SELECT substr(recorded_at, 1, 10), COUNT(*), NULL, NULL, COUNT(*) FROM ecg\n"
            "WHERE recorded_at IS NOT NULL GROUP BY 1 ORDER BY 1");
        break;
    }

    // Scaling touches v, lo and hi only; goals are attached afterwards and keep their column's
    // units, and workout parts stay unscaled.
    if (info->scale != 1) {
        for (SeriesPoint &p : series.points) {
            p.v *= info->scale;
            if (p.lo)
                *p.lo *= info->scale;
            if (p.hi)
                *p.hi *= info->scale;
        }
    }

    if (auto column = ringGoalColumn().find(key); column != ringGoalColumn().end()) {
        // Only days whose goal is above 0 get one; goals are matched to points by exact day text.
        std::map<std::string, double> goals = ringGoals(column->second);
        for (SeriesPoint &p : series.points)
            if (auto goal = goals.find(p.day); goal != goals.end())
                p.goal = goal->second;
    }

    if (withWear && info->wear != MetricInfo::Wear::none) {
        if (!wearRead)
            wear = wearByDay(bound);
        if (wear) {
            for (SeriesPoint &p : series.points) {
                // Days before the first day with 10 wear hours get no wear fields at all; later
                // days missing from the table get w = 0 only. Day texts are compared as strings.
                if (p.day < wear->startDay)
                    continue;
                auto day = wear->days.find(p.day);
                if (day == wear->days.end()) {
                    p.w = 0;
                    continue;
                }
                p.w = day->second.hours;
                p.wf = day->second.first;
                p.wl = day->second.last;
            }
        }
    }

    // Done after scaling, so a value that scaling pushed past the largest double is dropped as
    // well.
    dropNonFinite(series.points);
    if (series.naps)
        dropNonFinite(*series.naps);
    if (series.segments)
        std::erase_if(*series.segments, [](const SleepSegment &s) {
            return !std::isfinite(s.start) || !std::isfinite(s.end);
        });

    if (info->chart == MetricInfo::Chart::list) {
        // Events come either from the cleaned points or from their own queries, whose values are
        // cleaned again below.
        series.events = events(key, *info, series.points);
        for (SeriesEvent &event : *series.events)
            dropNonFinite(event.v);
    }
    return series;
}

std::vector<SeriesPoint> HealthStore::perSourceMax(std::string_view sql, const std::string &key,
                                                   const std::string &bound, bool withHours)
{
    // One source's tally of the current day; a NULL source is a group of its own.
    struct Tally
    {
        // Slots are reused across days, so every field is reset when a slot is taken below.
        bool null = false;
        std::string source;
        double sum = 0;
        std::int64_t count = 0;
        HourSet hours;
    };
    auto stmt = prepare(sql);
    stmt.bind(1, key);
    stmt.bind(2, bound);
    std::vector<SeriesPoint> points;
    std::string day;
    std::vector<Tally> tallies;
    std::size_t used = 0; // tallies of the current day, kept to reuse their memory
    // Where the current day's tally of each source is.
    text::Map<std::size_t> tallyOf;
    // The NULL source's tally is tracked outside tallyOf, so NULL and a source whose name is the
    // empty text stay two groups.
    std::optional<std::size_t> nullTally;
    // The scan starts from minus infinity and skips a tally only when the best so far is strictly
    // greater, so equal sums go to the later source: sums of 5 for sources "a" and "b" report b's
    // count and hours.
    auto emit = [&] {
        // Sources in the order SQL groups them: NULL first, then by bytes. Per day the source with
        // the greatest sum wins; on a tie the later one.
        std::sort(tallies.begin(), tallies.begin() + static_cast<std::ptrdiff_t>(used),
                  [](const Tally &a, const Tally &b) {
                      return a.null != b.null ? a.null : a.source < b.source;
                  });
        SeriesPoint point;
        point.day = day;
        point.v = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < used; ++i) {
            const Tally &tally = tallies[i];
            // A sum that is not a number is NULL in SQL, which reads as 0.
            double value = std::isnan(tally.sum) ? 0 : tally.sum;
            if (point.v > value)
                continue;
            point.v = value;
            point.n = tally.count;
            if (withHours)
                point.h = tally.hours.count();
        }
        points.push_back(std::move(point));
        // Only the per-day lookups are cleared; the tallies keep their memory for the next day.
        used = 0;
        tallyOf.clear();
        nullTally.reset();
    };
    while (row(stmt)) {
        std::optional<std::string_view> rowDay = stmt.optionalText(0);
        // Rows without a day belong to no point.
        if (!rowDay)
            continue;
        // Rows arrive ordered by day, so a new day text means the current day is complete.
        if (used > 0 && *rowDay != day)
            emit();
        if (used == 0)
            day = *rowDay;
        std::optional<std::string_view> name = stmt.optionalText(1);
        const bool null = !name;
        std::string_view source = name.value_or("");
        std::size_t at = used;
        if (null) {
            at = nullTally.value_or(used);
            nullTally = at;
        } else if (auto known = tallyOf.find(source); known != tallyOf.end()) {
            at = known->second;
        } else {
            tallyOf.emplace(source, at);
        }
        // A new source takes slot used, appending a slot only once all existing ones are in use;
        // its fields are reset because the slot may hold an earlier day's tally.
        if (at == used) {
            if (used == tallies.size())
                tallies.emplace_back();
            Tally &fresh = tallies[used++];
            fresh.null = null;
            fresh.source = source;
            fresh.sum = 0;
            fresh.count = 0;
            fresh.hours.clear();
        }
        Tally &tally = tallies[at];
        // Column 2 is value_num for sums and the literal 1 for stood and count.
        tally.sum += stmt.real(2);
        tally.count += 1;
        if (withHours)
            tally.hours.add(sqlHour(stmt.optionalText(3).value_or("")));
    }
    // The last day has no following day to close it.
    if (used > 0)
        emit();
    return points;
}

std::vector<SeriesPoint> HealthStore::durationSeries(const std::string &key,
                                                     const std::string &bound)
{
    // No ORDER BY is needed: the nested maps group rows by day and source and hand the days back
    // in order.
    auto stmt = prepare("SELECT start_day, source_name, start_date, end_date FROM records\n"
                        "WHERE type=? AND start_day >= ?");
    stmt.bind(1, key);
    stmt.bind(2, bound);
    struct Tally
    {
        double minutes = 0;
        std::int64_t count = 0;
    };
    std::map<std::string, std::map<std::string, Tally>> byDay;
    const auto &stamps = AppleFormat::stampParser();
    while (row(stmt)) {
        // Rows without a day or either stamp, with stamps that do not parse, or that end no later
        // than they start add nothing.
        if (stmt.isNull(0) || stmt.isNull(2) || stmt.isNull(3))
            continue;
        std::optional<double> start = stamps.parse(stmt.text(2));
        std::optional<double> end = stamps.parse(stmt.text(3));
        if (!start || !end || *end <= *start)
            continue;
        Tally &tally = byDay[std::string(stmt.text(0))][std::string(stmt.text(1))];
        tally.minutes += (*end - *start) / 60;
        tally.count += 1;
    }
    std::vector<SeriesPoint> points;
    for (const auto &[day, sources] : byDay) {
        const Tally *chosen = nullptr;
        // A source is displaced only by strictly more minutes, so on a tie the source with the
        // smaller name wins, the reverse of perSourceMax.
        for (const auto &[source, tally] : sources)
            if (chosen == nullptr || tally.minutes > chosen->minutes)
                chosen = &tally;
        SeriesPoint point;
        point.day = day;
        point.v = chosen->minutes;
        point.n = chosen->count;
        points.push_back(std::move(point));
    }
    return points;
}

std::vector<SeriesPoint> HealthStore::meanSeries(const std::string &key, bool energy,
                                                 const std::string &bound,
                                                 std::optional<WearTable> *wear)
{
    // With `wear` the same pass over the key's rows (heart rate) also counts its wear hours, which
    // take the rows without a number as well.
    std::string sql = "SELECT start_day, value_num, start_date";
    // Only energy needs end_date, as column 3, to weight its samples.
    sql += energy ? ", end_date FROM records\n" : " FROM records\n";
    sql += wear != nullptr ? "WHERE type=? AND start_day >= ?\n"
                           : "WHERE type=? AND start_day >= ? AND value_num IS NOT NULL\n";
    sql += "ORDER BY start_day";
    auto stmt = prepare(sql);
    stmt.bind(1, key);
    stmt.bind(2, bound);
    std::vector<SeriesPoint> points;
    std::string day;
    std::vector<double> samples;
    HourSet hours;
    WearCollector wearHours;
    double sum = 0, energySum = 0, weightSum = 0;
    // Every field of a day comes from the samples gathered since the last emit, which then starts
    // the next day empty.
    auto emit = [&] {
        SeriesPoint point;
        point.day = day;
        // Energy levels are averaged as powers, weighted by duration: 60 and 70 for one second
        // each give powers 1e6 and 1e7, their mean 5.5e6, and 10 * log10(5.5e6), about 67.4. Other
        // metrics use the plain mean, computed here before the quantiles reorder samples.
        point.v =
            energy && weightSum > 0 ? 10 * std::log10(energySum / weightSum) : meanOf(samples, sum);
        // The 10th and 90th percentiles become lo and hi.
        point.lo = selectQuantile(samples, 0.1);
        point.hi = selectQuantile(samples, 0.9);
        point.n = static_cast<std::int64_t>(samples.size());
        point.h = hours.count();
        points.push_back(std::move(point));
        samples.clear();
        hours.clear();
        sum = energySum = weightSum = 0;
    };
    const auto &stamps = AppleFormat::stampParser();
    while (row(stmt)) {
        std::optional<std::string_view> rowDay = stmt.optionalText(0);
        if (!rowDay)
            continue;
        std::string_view start = stmt.optionalText(2).value_or("");
        // NULL reads as 0: only a 0 needs the second look.
        double sample = stmt.real(1);
        // Wear sees every heart-rate row, numbered or not, before a row without a number is
        // dropped from the samples.
        if (wear != nullptr) {
            wearHours.add(*rowDay, start);
            if (sample == 0 && stmt.isNull(1))
                continue;
        }
        // A change of day closes the day before; nothing is emitted before the first day has
        // samples.
        if (*rowDay != day) {
            if (!samples.empty())
                emit();
            day = *rowDay;
        }
        samples.push_back(sample);
        sum += sample;
        // The hour as SQL's own hour counts read it, when the stamp reaches that far.
        std::size_t hourCharacters = 0;
        // Only a full two-character hour counts, so a shorter stamp adds no hour here, unlike
        // perSourceMax, which adds whatever sqlHour returns.
        if (std::string_view hour = text::sqlSubstr(start, 11, 2, &hourCharacters);
            hourCharacters == 2)
            hours.add(hour);
        if (energy) {
            // A NULL stamp reads as the empty text, which does not parse.
            double weight = 1;
            if (std::optional<double> t0 = stamps.parse(start))
                if (std::optional<double> t1 = stamps.parse(stmt.text(3)); t1 && *t1 > *t0)
                    weight = *t1 - *t0;
            energySum += std::pow(10.0, sample / 10) * weight;
            weightSum += weight;
        }
    }
    if (!samples.empty())
        emit();
    // finish must follow the last add, which the loop above has made.
    if (wear != nullptr)
        *wear = wearHours.finish();
    return points;
}

std::vector<SeriesPoint> HealthStore::workoutSeries(const std::string &from)
{
    // SQL already sums minutes and counts rows per day and activity type; an empty from adds no
    // day filter and so binds nothing.
    auto stmt = prepare(
        std::string("SELECT start_day, activity_type, SUM(duration_min), COUNT(*) FROM workouts\n"
                    "WHERE start_day IS NOT NULL") +
        (from.empty() ? "" : " AND start_day >= ?") + " GROUP BY 1, 2 ORDER BY 1");
    if (!from.empty())
        stmt.bind(1, from);
    std::map<std::string, SeriesPoint> byDay;
    while (row(stmt)) {
        if (stmt.isNull(0))
            continue;
        std::string day(stmt.text(0));
        // A NULL type is filed as "Other" and adds into the same part as a type with that literal
        // name.
        std::string type = stmt.isNull(1) ? "Other" : std::string(stmt.text(1));
        double minutes = stmt.real(2);
        SeriesPoint &point = byDay[day];
        point.day = day;
        if (!point.parts)
            point.parts.emplace();
        // The day's value and count are totals over all its types; parts keeps the minutes of each
        // type.
        point.v += minutes;
        point.n += stmt.integer(3);
        (*point.parts)[type] += minutes;
    }
    return sortedByDay(std::move(byDay));
}

std::vector<SeriesPoint> HealthStore::routeSeries()
{
    auto stmt = prepare("SELECT start_time, distance_m FROM routes WHERE start_time IS NOT NULL");
    std::map<std::string, SeriesPoint> byDay;
    while (row(stmt)) {
        std::string_view start = stmt.text(0);
        std::optional<double> instant = parseIsoTime(start);
        // A route is filed under the local day of its parsed start time; a start that does not
        // parse falls back to text::dayOf of the raw text.
        std::string day = instant ? localDayOf(*instant) : std::string(text::dayOf(start));
        SeriesPoint &point = byDay[day];
        point.day = day;
        // Metres become kilometres; n counts routes.
        point.v += stmt.real(1) / 1000;
        point.n += 1;
    }
    return sortedByDay(std::move(byDay));
}

std::vector<SeriesPoint> HealthStore::inlineSeries(std::string_view sql)
{
    // The query must give day, value and count as columns 0, 1 and 4; columns 2 and 3 are not
    // read, and rows come out in the query's order.
    auto stmt = prepare(sql);
    std::vector<SeriesPoint> points;
    while (row(stmt)) {
        if (stmt.isNull(0))
            continue;
        SeriesPoint point;
        point.day = stmt.text(0);
        point.v = stmt.real(1);
        point.n = stmt.integer(4);
        points.push_back(std::move(point));
    }
    return points;
}

std::vector<std::vector<SleepSegment>>
HealthStore::sessions(const std::vector<SleepSegment> &sorted, double gap)
{
    std::vector<std::vector<SleepSegment>> out;
    // Each session's segments are copied into a vector of their own; sorted must be ordered by
    // start for the ranges to hold.
    for (const auto &[first, last] : sessionRanges(sorted, gap))
        out.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(first),
                         sorted.begin() + static_cast<std::ptrdiff_t>(last));
    return out;
}

HealthStore::SleepResult HealthStore::sleepSeries()
{
    // Every sleep record is read, whatever its day; the series bound does not apply.
    auto stmt = prepare("SELECT source_name, start_date, end_date, value FROM records\n"
                        "WHERE type='SleepAnalysis'");
    std::map<std::string, std::vector<Piece>, std::less<>> bySource;
    const auto &stamps = AppleFormat::stampParser();
    while (row(stmt)) {
        std::optional<double> start = stamps.parse(stmt.optionalText(1).value_or(""));
        std::optional<double> end = stamps.parse(stmt.optionalText(2).value_or(""));
        // Records with missing or unparseable stamps or no positive length are skipped, as are
        // values with no stage.
        if (!start || !end || *end <= *start)
            continue;
        std::string_view stage = sleepStage(stmt.optionalText(3).value_or(""));
        if (stage.empty())
            continue;
        std::string_view source = stmt.optionalText(0).value_or("");
        // Looking up by view first means the source name is copied only for a new source.
        auto it = bySource.find(source);
        if (it == bySource.end())
            it = bySource.emplace(std::string(source), std::vector<Piece>()).first;
        it->second.push_back({*start, *end, stage});
    }

    AccTable nights, naps;
    for (auto &[source, pieces] : bySource) {
        // Stable, so pieces starting at the same moment keep their row order.
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Piece &a, const Piece &b) { return a.start < b.start; });
        // Pieces starting more than an hour after the session's latest end open a new session; e
        // is the latest end among the session's pieces.
        for (const auto &[first, last] : sessionRanges(pieces, 3600)) {
            const double s = pieces[first].start;
            double e = s;
            for (std::size_t i = first; i < last; ++i)
                e = std::max(e, pieces[i].end);
            const int startHour = localHour(s);
            const int midHour = localHour((s + e) / 2);
            // A session is a nap when its midpoint falls in local hours 9 to 20, or when it starts
            // at noon or later and ends on the same local day. 14:00 to 15:00 is a nap, while
            // 23:00 to 07:00 has its midpoint at 03 and ends the next day, so it is a night.
            const bool nap = (midHour >= 9 && midHour <= 20) ||
                             (startHour >= 12 && localDayOf(s) == localDayOf(e));
            // A night is filed under the evening on which its first segment began.
            Acc &acc = nap ? naps[localDayOf(s)][source] : nights[nightOf(s)][source];
            for (std::size_t i = first; i < last; ++i)
                add(acc, pieces[i]);
        }
    }

    // Segments are put in order by start first and get their texts after: moving whole segments
    // through the sort costs more than all the rest. A nap segment (without a night here) keeps
    // the night of its own start.
    struct Placed
    {
        double start;
        double end;
        std::string_view stage;
        const std::string *night;
    };
    std::vector<Placed> placed;
    SleepResult result;
    for (const auto &[night, sources] : nights) {
        const Acc &chosen = best(sources);
        // A night needs at least 60 minutes of score from its best source, and its value is given
        // in hours.
        if (chosen.score() < 60)
            continue;
        SeriesPoint point;
        point.day = night;
        point.v = chosen.score() / 60;
        point.n = chosen.n;
        result.points.push_back(std::move(point));
        for (const Piece &piece : chosen.segs)
            if ((piece.stage != "inbed") == (chosen.asleep > 0))
                placed.push_back({piece.start, piece.end, piece.stage, &night});
    }
    // Night segments sit before this index and nap segments after it.
    const std::size_t nightSegments = placed.size();
    for (const auto &[day, sources] : naps) {
        const Acc &chosen = best(sources);
        // Any positive score makes a nap, reported in minutes rather than hours.
        if (chosen.score() <= 0)
            continue;
        SeriesPoint point;
        point.day = day;
        point.v = chosen.score();
        point.n = chosen.n;
        result.naps.push_back(std::move(point));
        for (const Piece &piece : chosen.segs)
            if (chosen.asleep <= 0 || piece.stage != "inbed")
                placed.push_back({piece.start, piece.end, piece.stage, nullptr});
    }
    // Night and nap segments each come mostly in order already: then merging the two is the
    // stable sort.
    auto byStart = [](const Placed &a, const Placed &b) { return a.start < b.start; };
    auto napStart = placed.begin() + static_cast<std::ptrdiff_t>(nightSegments);
    if (std::is_sorted(placed.begin(), napStart, byStart) &&
        std::is_sorted(napStart, placed.end(), byStart))
        std::inplace_merge(placed.begin(), napStart, placed.end(), byStart);
    else
        std::stable_sort(placed.begin(), placed.end(), byStart);
    result.segments.reserve(placed.size());
    for (const Placed &p : placed) {
        // A night pointer refers to a key of nights, which lives until return; nap segments get
        // the night of their own start and true as their fifth field.
        if (p.night != nullptr)
            result.segments.push_back(
                {*p.night, p.start, p.end, std::string(p.stage), std::nullopt});
        else
            result.segments.push_back(
                {nightOf(p.start), p.start, p.end, std::string(p.stage), true});
    }
    return result;
}

std::map<std::string, double> HealthStore::ringGoals(const std::string &column)
{
    // The column comes from the fixed goal table, never from outside.
    auto stmt =
        prepare("SELECT date, " + column + " FROM activity_summary WHERE " + column + " > 0");
    // Only positive goals are read; a date met twice keeps the last value read.
    std::map<std::string, double> goals;
    while (row(stmt))
        if (!stmt.isNull(0))
            goals[std::string(stmt.text(0))] = stmt.real(1);
    return goals;
}

std::optional<HealthStore::WearTable> HealthStore::wearByDay(const std::string &from)
{
    // Reads the same rows that meanSeries reads when it collects wear: all heart-rate rows from
    // from on, in day order. Both passes therefore give the same table.
    auto stmt = prepare("SELECT start_day, start_date FROM records\n"
                        "WHERE type='HeartRate' AND start_day >= ?\n"
                        "ORDER BY start_day");
    stmt.bind(1, from);
    WearCollector wear;
    // Rows without a day are skipped, and a NULL stamp reads as the empty text, as it does in
    // meanSeries.
    while (row(stmt))
        if (std::optional<std::string_view> day = stmt.optionalText(0))
            wear.add(*day, stmt.optionalText(1).value_or(""));
    return wear.finish();
}

std::vector<SeriesEvent> HealthStore::events(const std::string &key, const MetricInfo::Entry &info,
                                             const std::vector<SeriesPoint> &points)
{
    std::vector<SeriesEvent> out;
    // ecg lists its latest 500 recordings, newest first, with the duration as value and the
    // classification as note when present.
    if (key == "ecg") {
        auto stmt = prepare("SELECT recorded_at, duration_s, classification FROM ecg\n"
                            "ORDER BY recorded_at DESC LIMIT 500");
        while (row(stmt)) {
            SeriesEvent event{std::string(stmt.text(0)), stmt.optionalReal(1), std::nullopt};
            if (!stmt.isNull(2))
                event.note = stmt.text(2);
            out.push_back(std::move(event));
        }
    } else if (info.agg == Agg::duration) {
        // A duration metric lists its latest 500 records, newest first; the value is the length in
        // minutes when both stamps parse and is left empty otherwise.
        auto stmt = prepare("SELECT start_date, end_date, value_num FROM records\n"
                            "WHERE type=? ORDER BY start_date DESC LIMIT 500");
        stmt.bind(1, key);
        const auto &stamps = AppleFormat::stampParser();
        while (row(stmt)) {
            SeriesEvent event{std::string(stmt.text(0)), std::nullopt, std::nullopt};
            std::optional<double> start = stamps.parse(stmt.text(0));
            std::optional<double> end = stamps.parse(stmt.text(1));
            if (start && end)
                event.v = (*end - *start) / 60;
            out.push_back(std::move(event));
        }
    } else {
        // Any other list metric gives one event per point, newest day first.
        for (auto p = points.rbegin(); p != points.rend(); ++p)
            out.push_back({p->day, p->v, std::nullopt});
    }
    return out;
}

} // namespace cindervale
